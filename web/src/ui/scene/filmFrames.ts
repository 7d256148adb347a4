import type { RestScene } from './placement';

/** The size of the frame the scene films are made at. */
export const FILM_FRAME = { width: 960, height: 640 } as const;

/**
 * The part of each scene that moves, in pixels of the film frame: the rain on
 * the window and the cup's steam, the waves, the falling leaves, the flames,
 * the cup's steam, the snow on the window. Each film holds only this part;
 * the rest of the scene is its picture. [left, top, width, height], even
 * numbers (the films' colours are kept at half resolution).
 */
export const filmFrames: Readonly<Record<RestScene, readonly [number, number, number, number]>> = {
  rain: [108, 40, 548, 492],
  forest: [112, 56, 680, 414],
  sea: [0, 308, 960, 192],
  fire: [396, 340, 108, 212],
  cafe: [520, 256, 80, 156],
  snow: [112, 52, 516, 456],
};
