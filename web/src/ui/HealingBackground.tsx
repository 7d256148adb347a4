import woodlandDay from '../assets/home/woodland.webp';
import woodlandNight from '../assets/home/woodland-night.webp';
import restNook from '../assets/home/rest-nook.webp';
import restNookLit from '../assets/home/rest-nook-lit.webp';
import notebook from '../assets/home/notebook.webp';
import waterCup from '../assets/home/water-cup.webp';
import rainNook from '../assets/home/rain-nook.webp';
import careClearing from '../assets/home/care-clearing.webp';
import displayRoom from '../assets/home/display-room.webp';

export type HealingScene = 'home' | 'rain' | 'care' | string;

export interface HealingBackgroundProps {
  readonly scene: HealingScene;
  readonly showCup?: boolean;
  readonly showNotebook?: boolean;
  readonly showRestNook?: boolean;
  readonly className?: string;
}

/** One full-frame layer of the clearing; every layer is drawn in the same 1536 x 1024 frame. */
function Layer({ src, className, hidden }: { readonly src: string; readonly className: string; readonly hidden?: boolean }) {
  return (
    <img
      className={`healing-bg__layer ${className}`}
      src={src}
      alt=""
      aria-hidden="true"
      draggable={false}
      decoding="async"
      style={hidden ? { visibility: 'hidden' } : undefined}
    />
  );
}

/**
 * The painted backdrop of a stage. The home clearing is built of layers whose
 * night versions fade in with the time of day (the document's
 * data-time-of-day); the other scenes are one picture each.
 */
export function HealingBackground({ scene, showCup = true, showNotebook = true, showRestNook = true, className }: HealingBackgroundProps) {
  const cls = ['healing-bg', `healing-bg--${scene === 'home' ? 'home' : 'single'}`, className ?? ''].filter(Boolean).join(' ');
  if (scene !== 'home') {
    const src = scene === 'rain' ? rainNook : scene === 'care' ? careClearing : displayRoom;
    return (
      <div className={cls} aria-hidden="true">
        <Layer src={src} className="healing-bg__single" />
      </div>
    );
  }
  return (
    <div className={cls} aria-hidden="true">
      <Layer src={woodlandDay} className="healing-bg__day" />
      <Layer src={woodlandNight} className="healing-bg__night" />
      {showRestNook && (
        <>
          <Layer src={restNook} className="healing-bg__nook" />
          <Layer src={restNookLit} className="healing-bg__nook-lit" />
          <span className="healing-bg__halo" />
        </>
      )}
      {showNotebook && <Layer src={notebook} className="healing-bg__notebook" />}
      <Layer src={waterCup} className="healing-bg__cup" hidden={!showCup} />
    </div>
  );
}
