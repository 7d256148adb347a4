import woodlandDay from '../assets/home/woodland.webp';
import woodlandDayFitted from '../assets/home/woodland-1200.webp';
import woodlandNight from '../assets/home/woodland-night.webp';
import woodlandNightFitted from '../assets/home/woodland-night-1200.webp';
import restNook from '../assets/home/rest-nook.webp';
import restNookLit from '../assets/home/rest-nook-lit.webp';
import notebook from '../assets/home/notebook.webp';
import waterCup from '../assets/home/water-cup.webp';
import rainNook from '../assets/home/rain-nook.webp';
import careClearing from '../assets/home/care-clearing.webp';
import displayRoom from '../assets/home/display-room.webp';
import pieceBoxes from './pieceBoxes.json';

export type HealingScene = 'home' | 'rain' | 'care' | string;

export interface HealingBackgroundProps {
  readonly scene: HealingScene;
  readonly showCup?: boolean;
  readonly showNotebook?: boolean;
  readonly showRestNook?: boolean;
  readonly className?: string;
}

/**
 * When the stage is wider than 1200 px (it covers the window at 3 : 2, so a
 * window wider than 1200 or taller than 800 px) or the screen has more than
 * one pixel per CSS pixel, the clearing is drawn from its full 1536 x 1024
 * picture; otherwise from the 1200 x 800 one. A picture is decoded at its
 * own size, so the default window holds 3.7 MB of pixels for a layer, not 6.
 * The browser picks again when the window is resized or maximised.
 */
export const FULL_FRAME_MEDIA = '(min-width: 1201px), (min-height: 801px), (min-resolution: 1.01dppx)';

/**
 * One full-frame layer of the clearing; every layer is drawn in the same
 * 1536 x 1024 frame. `fitted` is the same picture at 1200 x 800.
 */
function Layer({ src, fitted, className, hidden }: { readonly src: string; readonly fitted?: string; readonly className: string; readonly hidden?: boolean }) {
  const img = (
    <img
      className={`healing-bg__layer ${className}`}
      src={fitted ?? src}
      alt=""
      aria-hidden="true"
      draggable={false}
      decoding="async"
      style={hidden ? { visibility: 'hidden' } : undefined}
    />
  );
  if (!fitted) return img;
  return (
    <picture>
      <source media={FULL_FRAME_MEDIA} srcSet={src} />
      {img}
    </picture>
  );
}

/**
 * Where the see-through pieces sit in the 1536 x 1024 frame. Each picture is
 * cut to its box (its painted pixels and a 2 px margin), so only that much is
 * decoded, not a whole frame of transparency. The art script cuts the
 * pictures by the same boxes (pieceBoxes.json).
 */
export const PIECE_BOXES = pieceBoxes;

type PieceBox = (typeof PIECE_BOXES)[keyof typeof PIECE_BOXES];

/**
 * A piece drawn in the frame's own coordinates: the frame covers the stage
 * like the full-frame layers (slice = cover, centred), and the picture is
 * scaled with it without being snapped to whole pixels, so it lands on
 * exactly the pixels it did when it was a full-frame picture.
 */
function Piece({ src, box, className, hidden }: { readonly src: string; readonly box: PieceBox; readonly className: string; readonly hidden?: boolean }) {
  return (
    <svg
      className={`healing-bg__layer ${className}`}
      viewBox="0 0 1536 1024"
      preserveAspectRatio="xMidYMid slice"
      aria-hidden="true"
      focusable="false"
      style={hidden ? { visibility: 'hidden' } : undefined}
    >
      <image href={src} x={box.x} y={box.y} width={box.width} height={box.height} preserveAspectRatio="none" />
    </svg>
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
      <Layer src={woodlandDay} fitted={woodlandDayFitted} className="healing-bg__day" />
      <Layer src={woodlandNight} fitted={woodlandNightFitted} className="healing-bg__night" />
      {showRestNook && (
        <>
          <Piece src={restNook} box={PIECE_BOXES.nook} className="healing-bg__nook" />
          <Piece src={restNookLit} box={PIECE_BOXES.nookLit} className="healing-bg__nook-lit" />
          <span className="healing-bg__halo" />
        </>
      )}
      {showNotebook && <Piece src={notebook} box={PIECE_BOXES.notebook} className="healing-bg__notebook" />}
      <Piece src={waterCup} box={PIECE_BOXES.cup} className="healing-bg__cup" hidden={!showCup} />
    </div>
  );
}
