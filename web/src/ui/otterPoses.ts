import idleStill from '../assets/otter/otter-idle.png';
import readStill from '../assets/otter/otter-read.png';
import napStill from '../assets/otter/otter-nap.png';
import gazeStill from '../assets/otter/otter-gaze.png';
import drinkStill from '../assets/otter/otter-drink.png';
import stretchStill from '../assets/otter/otter-stretch.png';
import packStill from '../assets/otter/otter-pack.png';
import travelStill from '../assets/otter/otter-travel.png';
import travelAwayStill from '../assets/otter/otter-travel-away.png';
import travelHomeStill from '../assets/otter/otter-travel-home.png';
import returnStill from '../assets/otter/otter-return.png';
import welcomeStill from '../assets/otter/otter-welcome.png';
import eveningStill from '../assets/otter/otter-evening.png';
import peekStill from '../assets/otter/otter-peek.png';
import idleFitted from '../assets/otter/otter-idle-512.png';
import readFitted from '../assets/otter/otter-read-512.png';
import napFitted from '../assets/otter/otter-nap-512.png';
import gazeFitted from '../assets/otter/otter-gaze-512.png';
import drinkFitted from '../assets/otter/otter-drink-512.png';
import stretchFitted from '../assets/otter/otter-stretch-512.png';
import packFitted from '../assets/otter/otter-pack-512.png';
import travelFitted from '../assets/otter/otter-travel-512.png';
import travelAwayFitted from '../assets/otter/otter-travel-away-512.png';
import travelHomeFitted from '../assets/otter/otter-travel-home-512.png';
import returnFitted from '../assets/otter/otter-return-512.png';
import welcomeFitted from '../assets/otter/otter-welcome-512.png';
import eveningFitted from '../assets/otter/otter-evening-512.png';
import idleIcon from '../assets/otter/otter-idle-128.png';
import idleLoop from '../assets/otter/otter-idle-loop.webp';
import readLoop from '../assets/otter/otter-read-loop.webp';
import napLoop from '../assets/otter/otter-nap-loop.webp';
import gazeLoop from '../assets/otter/otter-gaze-loop.webp';
import drinkLoop from '../assets/otter/otter-drink-loop.webp';
import stretchLoop from '../assets/otter/otter-stretch-loop.webp';
import packLoop from '../assets/otter/otter-pack-loop.webp';
import travelLoop from '../assets/otter/otter-travel-loop.webp';
import travelAwayLoop from '../assets/otter/otter-travel-away-loop.webp';
import travelHomeLoop from '../assets/otter/otter-travel-home-loop.webp';
import returnLoop from '../assets/otter/otter-return-loop.webp';

/** The visible body in the 1024 x 1024 frame: left, top, right, bottom. */
export type PoseBounds = readonly [number, number, number, number];

export interface OtterPose {
  readonly still: string;
  /** The same still drawn at 512 x 512, the loops' size. */
  readonly fittedStill: string;
  /** The animated picture; none for poses drawn only as a still. */
  readonly loop: string | null;
  readonly bounds: PoseBounds;
  /** Length of a one-shot reaction in this pose; none for resting poses. */
  readonly durationMs: number | null;
  /** Where the feet stand on a stage, as fractions of its width and height. */
  readonly stageX: number;
  readonly baseline: number;
  /** Stage height the reference body fills. */
  readonly visibleHeight: number;
  /** Line-up so every pose's body is equally tall and centred. */
  readonly scale: number;
  /** Body centre in frame pixels. */
  readonly centerX: number;
}

/** Every picture is painted in this square frame. */
export const FRAME = 1024;
/** The feet line of every pose. */
export const FEET_Y = 912;
/** The idle body, from y 177 to the feet: what every pose is lined up against. */
export const REFERENCE_BODY = 735;

function pose(
  [still, fittedStill]: readonly [string, string],
  loop: string | null,
  bounds: PoseBounds,
  durationMs: number | null,
  scale: number,
  centerX: number,
): OtterPose {
  return { still, fittedStill, loop, bounds, durationMs, stageX: 0.54, baseline: 0.685, visibleHeight: 0.325, scale, centerX };
}

export const otterPoses = {
  idle: pose([idleStill, idleFitted], idleLoop, [296, 177, 728, 912], null, 1, 511.5),
  read: pose([readStill, readFitted], readLoop, [292, 213, 733, 912], null, 362 / 374, 530.5),
  nap: pose([napStill, napFitted], napLoop, [196, 533, 827, 912], null, 0.92, 515),
  gaze: pose([gazeStill, gazeFitted], gazeLoop, [298, 177, 725, 912], null, 362 / 358, 510.5),
  drink: pose([drinkStill, drinkFitted], drinkLoop, [317, 177, 708, 912], 5166, 362 / 368, 524.5),
  stretch: pose([stretchStill, stretchFitted], stretchLoop, [203, 177, 820, 912], 5166, 362 / 359, 513.5),
  pack: pose([packStill, packFitted], packLoop, [236, 212, 788, 912], null, 362 / 343, 514),
  travel: pose([travelStill, travelFitted], travelLoop, [233, 177, 791, 912], null, 1, 512),
  travelAway: pose([travelAwayStill, travelAwayFitted], travelAwayLoop, [298, 177, 726, 912], null, 1, 512),
  travelHome: pose([travelHomeStill, travelHomeFitted], travelHomeLoop, [282, 177, 741, 912], null, 1, 512),
  return: pose([returnStill, returnFitted], returnLoop, [220, 178, 804, 912], 5208, 362 / 363, 511.5),
  welcome: pose([welcomeStill, welcomeFitted], null, [294, 177, 730, 912], null, 362 / 347, 509.5),
  evening: pose([eveningStill, eveningFitted], null, [304, 177, 721, 912], null, 362 / 376, 514),
} as const satisfies Record<string, OtterPose>;

export type OtterPoseName = keyof typeof otterPoses;

/** The peeking otter of the cloud bubble: a still of its own, never placed on a stage. */
export const otterPeekPicture: string = peekStill;

export function isOtterPose(pose: string): pose is OtterPoseName {
  return Object.prototype.hasOwnProperty.call(otterPoses, pose);
}

/** The table entry of a pose; a name the table does not know is treated as idle. */
export function otterPose(pose: string): OtterPose {
  return isOtterPose(pose) ? otterPoses[pose] : otterPoses.idle;
}

/**
 * The picture of a pose: the still when asked for or when the pose has no
 * loop, else the loop. "peek" has only its still; an unknown pose shows idle.
 */
export function posePicture(pose: string, still = false): string {
  if (pose === 'peek') return peekStill;
  const entry = otterPose(pose);
  return still || entry.loop === null ? entry.still : entry.loop;
}

/** The idle otter drawn small (128 x 128), for icons: the home button, a panel's head. */
export const otterIconPicture: string = idleIcon;

/** A picture as an img takes it: `src`, and where there is a choice of sizes, `srcSet` and `sizes`. */
export interface PoseSources {
  readonly src: string;
  readonly srcSet?: string;
  readonly sizes?: string;
}

/**
 * The slot a stage's still is chosen for. The stage covers the window at
 * 3 : 2 and its otter frame is 45 % of the stage's height: 362 px in the
 * default 1200 x 800 window, so there the 512 px still is enough; a window
 * wider than 1200 or taller than 800 px (the same windows that draw the
 * clearing from its full frame) or a high-density screen takes the full
 * 1024 px still. The browser chooses again when the window is resized.
 */
export const STAGE_STILL_SIZES = '(min-width: 1201px) 1024px, (min-height: 801px) 1024px, 512px';

/**
 * The picture of a pose on a stage, as `posePicture` chooses it; a still comes
 * with its 512 px copy, so a small stage decodes a quarter of the pixels.
 */
export function poseSources(pose: string, still = false): PoseSources {
  const src = posePicture(pose, still);
  const entry = otterPose(pose);
  if (pose === 'peek' || src !== entry.still) return { src };
  return { src, srcSet: `${entry.fittedStill} 512w, ${entry.still} 1024w`, sizes: STAGE_STILL_SIZES };
}
