/** The otter's shadow on its seat. */
export const PET_SHADOW = 'drop-shadow(0 8px 14px rgba(52, 34, 18, 0.24))';

/** A box [left, top, right, bottom] in the 1024 x 1024 frame the poses are painted in. */
export type FrameBox = readonly number[];

export interface OtterClip {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
  /** Where the picture's square lies in the clip: whole px, so it is drawn exactly where it would be unclipped. */
  readonly pictureLeft: number;
  readonly pictureTop: number;
}

/**
 * The box the otter's picture is clipped to and its shadow cast from, for a
 * picture square of `size` px at (`left`, `top`): everything its still and
 * its loop (if it has one) draw, and the picture's smoothing around it. The
 * picture is a square, mostly empty; the shadow is blurred again whenever
 * the film beneath it or the loop moves, so it is worked out over this box,
 * not the whole square.
 */
export function clipOtter(still: FrameBox, loop: FrameBox | undefined, place: { readonly left: number; readonly top: number; readonly size: number }): OtterClip {
  const [l, t, r, b] = loop ? still.map((v, i) => (i < 2 ? Math.min(v, loop[i]) : Math.max(v, loop[i]))) : still;
  const k = place.size / 1024;
  // Scaled down, the picture's edge pixels smooth into their neighbours: a
  // few frame units of its own, and a pixel of the window's.
  const edge = Math.ceil(8 * k) + 2;
  const x0 = Math.floor(l * k) - edge;
  const y0 = Math.floor(t * k) - edge;
  const x1 = Math.ceil(r * k) + edge;
  const y1 = Math.ceil(b * k) + edge;
  return { left: place.left + x0, top: place.top + y0, width: x1 - x0, height: y1 - y0, pictureLeft: -x0, pictureTop: -y0 };
}
