import { FRAME, otterPose, type OtterPoseName } from '../otterPoses';

// Placing a pose on a stage is shared with the home scene; it lives with the pose table.
export { poseStageBox, poseTouchBox, poseTransform, type PoseTransform, type StageBox, type TouchBox } from '../stagePlacement';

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
