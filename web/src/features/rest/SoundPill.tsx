import { Icon } from '../../ui/Icon';

export interface SoundPillState {
  readonly soundOn: boolean;
  readonly soundUnavailable: boolean;
  readonly onToggle: () => void;
}

/** The room's sound on or off; it says so plainly when the web view cannot play it. */
export function SoundPill({ soundOn, soundUnavailable, onToggle }: SoundPillState) {
  if (soundUnavailable) {
    return (
      <button type="button" className="rest-pill rest-pill--sound" disabled>
        <Icon name="volume" />
        声音暂时用不了
      </button>
    );
  }
  return (
    <button type="button" className="rest-pill rest-pill--sound" aria-pressed={soundOn} onClick={onToggle}>
      <Icon name="volume" />
      {soundOn ? '声音开' : '声音关'}
    </button>
  );
}
