// Particle layouts of the rest scene drawings. Each comes from fixed
// arithmetic on its index, so the scatter looks random but is the same on
// every render and every machine. Delays are negative so a drawing opens with
// its weather already under way.

export interface RainStreak {
  readonly x: number;
  readonly y: number;
  readonly length: number;
  readonly width: number;
  readonly duration: number;
  readonly delay: number;
}

export function rainStreaks(count = 34): RainStreak[] {
  return Array.from({ length: count }, (_, i) => ({
    x: 120 + ((i * 73) % 700),
    y: -40 + ((i * 41) % 680),
    length: 18 + (i % 5) * 9,
    width: i % 3 === 0 ? 1.7 : 1.1,
    duration: 0.85 + (i % 4) * 0.18,
    delay: -(i * 0.11),
  }));
}

export interface Leaf {
  readonly x: number;
  readonly y: number;
  readonly turn: number;
  readonly duration: number;
  readonly delay: number;
}

export function forestLeaves(count = 14): Leaf[] {
  return Array.from({ length: count }, (_, i) => ({
    x: 160 + ((i * 127) % 880),
    y: 90 + ((i * 71) % 360),
    turn: (i * 37) % 180,
    duration: 8 + (i % 5),
    delay: -(i * 0.7),
  }));
}

export interface WaveLine {
  readonly y: number;
  readonly x: number;
  readonly width: number;
  readonly duration: number;
}

const WAVE_DURATIONS = [9, 11, 8] as const;

export function seaWaves(count = 8): WaveLine[] {
  return Array.from({ length: count }, (_, i) => ({
    y: 404 + 27 * i,
    x: -80 + (i % 2) * 40,
    width: i === 0 ? 2.2 : i < 4 ? 3 : 4.5,
    duration: WAVE_DURATIONS[i % 3],
  }));
}

/** A row of gentle humps, 140 units each, from x across the whole drawing. */
export function wavePath(x: number, y: number, rise = 7): string {
  let d = `M${x} ${y}`;
  for (let at = x; at < 1200 + 140; at += 140) d += ` q35 ${-rise} 70 0 t70 0`;
  return d;
}

export interface Star {
  readonly x: number;
  readonly y: number;
  readonly r: number;
  readonly opacity: number;
}

export function fireStars(count = 46): Star[] {
  return Array.from({ length: count }, (_, i) => ({
    x: (i * 263) % 1200,
    y: (i * 157) % 430,
    r: 1.2 + (i % 3) * 0.7,
    opacity: 0.3 + (i % 4) * 0.14,
  }));
}

export interface Spark {
  readonly x: number;
  readonly y: number;
  readonly r: number;
  readonly delay: number;
}

/** Relative to the fire's base. */
export function fireSparks(count = 9): Spark[] {
  return Array.from({ length: count }, (_, i) => ({
    x: -20 + ((i * 13) % 50),
    y: -30 - (i % 4) * 12,
    r: 1.4 + (i % 3) * 0.6,
    delay: -(i * 0.35),
  }));
}

export interface Snowflake {
  readonly x: number;
  readonly y: number;
  readonly r: number;
  readonly duration: number;
  readonly delay: number;
}

export function snowflakes(count = 42): Snowflake[] {
  return Array.from({ length: count }, (_, i) => ({
    x: 140 + ((i * 47) % 620),
    y: (i * 31) % 560,
    r: 1.5 + (i % 4) * 0.8,
    duration: 7 + (i % 6),
    delay: -(i * 0.5),
  }));
}

/** Start offsets of the steam wisps over a cup, in seconds. */
export const steamDelays = [0, 0.7, 1.4] as const;
