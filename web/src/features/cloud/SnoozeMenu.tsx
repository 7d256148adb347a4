import { Unbroken } from '../../ui/Unbroken';

export interface SnoozeMenuProps {
  readonly disabled: boolean;
  onSnooze(minutes: 10 | 30 | 60): void;
  onMeeting(): void;
  onMute(): void;
  onBack(): void;
}

const choices: readonly { readonly minutes: 10 | 30 | 60; readonly label: string }[] = [
  { minutes: 10, label: '10 分钟' },
  { minutes: 30, label: '30 分钟' },
  { minutes: 60, label: '1 小时' },
];

/** "Later" in the bubble: how long to wait, or a quiet mode instead. */
export function SnoozeMenu({ disabled, onSnooze, onMeeting, onMute, onBack }: SnoozeMenuProps) {
  return (
    <div className="cloud-snooze" role="group" aria-label="稍后多久">
      <div className="cloud-snooze__times">
        {choices.map((c) => (
          <button key={c.minutes} type="button" className="cloud-btn cloud-btn--chip" disabled={disabled} onClick={() => onSnooze(c.minutes)}>
            <Unbroken text={c.label} />
          </button>
        ))}
      </div>
      <div className="cloud-snooze__quiet">
        <button type="button" className="cloud-link" disabled={disabled} onClick={onMeeting}>
          会议勿扰 1h
        </button>
        <button type="button" className="cloud-link" disabled={disabled} onClick={onMute}>
          今天不再提醒
        </button>
        <button type="button" className="cloud-link" disabled={disabled} onClick={onBack}>
          返回
        </button>
      </div>
    </div>
  );
}
