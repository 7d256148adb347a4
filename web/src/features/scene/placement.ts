import { FEET_Y, FRAME, REFERENCE_BODY, otterPose, type OtterPoseName } from '../../ui/otterPoses';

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

// ---- rest scenes ----

export const restScenes = ['rain', 'forest', 'sea', 'fire', 'cafe', 'snow'] as const;
export type RestScene = (typeof restScenes)[number];

export function isRestScene(scene: string): scene is RestScene {
  return (restScenes as readonly string[]).includes(scene);
}

/** Where the otter sits in a scene, as fractions of the scene art. */
export interface RestSeat {
  readonly x: number;
  readonly bottom: number;
  readonly height: number;
  /** Curled up the otter is lower than sitting; nap uses this height. */
  readonly napHeight: number;
  readonly pose: OtterPoseName;
}

/** The scene art is painted at this size. */
export const SCENE_ART_WIDTH = 1536;
export const SCENE_ART_HEIGHT = 1024;

/** The seat when the rest nook shows the plain room without a scene. */
export const roomSeat: RestSeat = { x: 0.625, bottom: 0.345, height: 0.215, napHeight: 0.14, pose: 'read' };

export interface SeatPlacement {
  readonly left: number;
  readonly top: number;
  /** Side of the square pose picture. */
  readonly size: number;
  /** The touch area over the body. */
  readonly touch: { readonly left: number; readonly top: number; readonly width: number; readonly height: number };
}

/**
 * Sits a pose on a seat inside an art frame of w x h pixels: the visible body
 * is the seat's height of the art tall (napHeight when curled up), centred on
 * the seat's x and standing on its bottom line.
 */
export function seatPlacement(seat: RestSeat, pose: string, w: number, h: number): SeatPlacement {
  const [bl, bt, br, bb] = otterPose(pose).bounds;
  const k = pose === 'nap' ? seat.napHeight : seat.height;
  const bodyFraction = (bb - bt) / FRAME;
  const footMargin = (FRAME - bb) / FRAME;
  const size = (k / bodyFraction) * h;
  const seatX = seat.x * w;
  const seatLine = (1 - seat.bottom) * h;
  const touchWidth = (size * (br - bl)) / FRAME;
  const touchHeight = k * h;
  return {
    left: seatX - size / 2,
    top: seatLine - size * (1 - footMargin),
    size,
    touch: { left: seatX - touchWidth / 2, top: seatLine - touchHeight, width: touchWidth, height: touchHeight },
  };
}

// ---- cover fitting of the scene art ----

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface CoverFit {
  readonly art: Size;
  readonly box: Size;
}

/** The scene art scaled to cover a box of w x h; none while the box has no area yet. */
export function coverSize(w: number, h: number): CoverFit | null {
  if (!(w > 0) || !(h > 0)) return null;
  const v = Math.max(w / SCENE_ART_WIDTH, h / SCENE_ART_HEIGHT);
  return {
    art: { width: Math.round(SCENE_ART_WIDTH * v), height: Math.round(SCENE_ART_HEIGHT * v) },
    box: { width: Math.round(w), height: Math.round(h) },
  };
}

export type RestFocus = 'center' | 'right';

export interface ArtFrame {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

/** Boxes wider than this crop so much height that the seat could leave the view. */
const WIDE_BOX = 2.4;

/**
 * Places the cover-fitted art in its box: centred (or flush right for the
 * "right" focus), and in a very wide box with the seat's vertical middle at
 * the box's middle so the otter stays in view.
 */
export function artFrame(fit: CoverFit, seat: RestSeat, focus: RestFocus): ArtFrame {
  const { art, box } = fit;
  const left = focus === 'right' ? box.width - art.width : Math.round((box.width - art.width) / 2);
  let top = Math.round((box.height - art.height) / 2);
  if (box.width / box.height > WIDE_BOX) {
    const seatMiddle = 1 - seat.bottom - seat.height / 2;
    top = Math.round(box.height / 2 - seatMiddle * art.height);
  }
  return { left, top, width: art.width, height: art.height };
}
