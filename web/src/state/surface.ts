import { windowLabel, type WindowLabel } from '../bridge/window_label';

export type Surface = WindowLabel;

export interface SurfaceChoice {
  readonly surface: Surface;
  /** A bubble opened by hand with "#cloud?silent=1" plays no sound. */
  readonly silent: boolean;
}

// `hash` is `location.hash`; only the fragment decides the surface.
export function surfaceFromHash(hash: string): SurfaceChoice {
  const surface = windowLabel(hash);
  return { surface, silent: hash.includes('silent=1') };
}
