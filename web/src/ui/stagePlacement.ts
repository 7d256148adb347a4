// Where a pose's picture stands on a stage: the home scene, and every page
// that shows the otter on its mat.

import { FEET_Y, FRAME, REFERENCE_BODY, otterPose } from './otterPoses';

function round(value: number, digits: number): number {
  const f = 10 ** digits;
  return Math.round(value * f) / f;
}

export interface PoseTransform {
  /** Horizontal shift in percent of the picture's width. */
  readonly shift: number;
  readonly scale: number;
  /** CSS transform and its origin: the feet line, half-way across. */
  readonly transform: string;
  readonly transformOrigin: string;
}

/** The feet line as a fraction of the frame, in percent: 89.0625 %. */
const FEET_ORIGIN = `50% ${(FEET_Y / FRAME) * 100}%`;

/**
 * Lines a pose's picture up with the others: its body is moved to the frame's
 * centre and scaled to the common height, around the feet so it keeps
 * standing on the same line. An unknown pose stays as it is.
 */
export function poseTransform(pose: string): PoseTransform {
  const entry = otterPose(pose);
  // Normalise -0 so an unshifted pose reads as a plain 0.
  const shift = round(((511.5 - entry.centerX) / FRAME) * 100, 3) + 0;
  const scale = round(entry.scale, 4);
  return {
    shift,
    scale,
    transform: `translateX(${shift}%) scale(${scale})`,
    transformOrigin: FEET_ORIGIN,
  };
}

export interface StageBox {
  /** Percent of the stage; the box is centred on left. */
  readonly left: number;
  readonly bottom: number;
  readonly height: number;
}

/**
 * The square box that holds the whole frame of a pose on a stage, scaled so
 * the reference body is visibleHeight of the stage tall with its feet on the
 * baseline.
 */
export function poseStageBox(pose: string): StageBox {
  const entry = otterPose(pose);
  const height = (entry.visibleHeight / (REFERENCE_BODY / FRAME)) * 100;
  const bottom = (1 - entry.baseline) * 100 - ((FRAME - FEET_Y) / FRAME) * height;
  return { left: round(entry.stageX * 100, 3), bottom: round(bottom, 3), height: round(height, 3) };
}

export interface TouchBox extends StageBox {
  /** Width over height of the visible body. */
  readonly aspect: number;
}

/** The area over the visible body that answers a touch. */
export function poseTouchBox(pose: string): TouchBox {
  const entry = otterPose(pose);
  const [left, top, right, bottom] = entry.bounds;
  return {
    left: round(entry.stageX * 100, 3),
    bottom: round((1 - entry.baseline) * 100, 3),
    height: round(entry.visibleHeight * 100, 3),
    aspect: (right - left) / (bottom - top),
  };
}
