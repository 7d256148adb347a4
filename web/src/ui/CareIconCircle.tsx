import waterPng from '../assets/care/water.png';
import gazePng from '../assets/care/gaze.png';
import movementPng from '../assets/care/movement.png';
import type { CareType } from '../bridge/snapshot';

export const careIconPictures: Readonly<Record<CareType, string>> = {
  water: waterPng,
  eyes: gazePng,
  movement: movementPng,
};

export interface CareIconCircleProps {
  readonly type: CareType;
  /** Pixels; 40 unless given. */
  readonly size?: number;
  readonly className?: string;
}

/** A care kind's picture in a round badge of its colour; the words beside it
 * name the kind, so the badge itself is hidden from assistive technology. */
export function CareIconCircle({ type, size = 40, className }: CareIconCircleProps) {
  return (
    <span
      className={`care-icon-circle care-icon-circle--${type}${className ? ` ${className}` : ''}`}
      style={{ width: size, height: size }}
      aria-hidden="true"
    >
      <img src={careIconPictures[type]} alt="" width={Math.round(size * 0.62)} height={Math.round(size * 0.62)} draggable={false} />
    </span>
  );
}
