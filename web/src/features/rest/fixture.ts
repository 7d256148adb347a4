// A development snapshot shaped for the rest nook's tests.

import fixed from '../../bridge/mockSnapshot.json';
import type { Snapshot } from '../../bridge/snapshot';

// A snapshot being shaped by hand: any member may be replaced.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Loose = Record<string, any>;

export interface RestFixture {
  /** Local wall-clock time of the snapshot, e.g. [21, 30]. */
  readonly at?: readonly [number, number];
  readonly profile?: string;
  readonly streakMin?: number;
  /** Minutes since the care was last recorded; null for never recorded. */
  readonly waterMin?: number | null;
  readonly eyesMin?: number | null;
  /** An enabled context view with these fields; none when left out. */
  readonly ctx?: Loose;
  readonly extra?: (s: Loose) => void;
}

function item(min: number | null | undefined) {
  return min === null || min === undefined
    ? { enabled: true, percent: 100, intervalMin: 30, lastConfirmedAt: null, elapsedMs: 0, recorded: false }
    : { enabled: true, percent: 50, intervalMin: 30, lastConfirmedAt: 0, elapsedMs: min * 60_000, recorded: true };
}

export function restSnap(f: RestFixture = {}): Snapshot {
  const s = structuredClone(fixed) as unknown as Loose;
  const [h, m] = f.at ?? [10, 0];
  s.now = new Date(2025, 2, 12, h, m, 0).getTime();
  s.settings.profile = f.profile ?? 'office';
  s.rhythm = { ...s.rhythm, currentStreakMs: (f.streakMin ?? 0) * 60_000 };
  s.care.items = { water: item(f.waterMin), eyes: item(f.eyesMin), movement: item(null) };
  s.ai.ambientCache = { ...s.ai.ambientCache, restMicroAction: null };
  s.ai.contextView = f.ctx
    ? {
        ...s.ai.contextView,
        enabled: true,
        timingCue: 'steady',
        mobileMode: false,
        afterSunset: false,
        ...f.ctx,
        vector: { visualLoad: 0, cognitiveLoad: 0, bodyLoad: 0, windowOpenness: 0, rhythmDrift: 0, ...(f.ctx.vector ?? {}) },
      }
    : { ...s.ai.contextView, enabled: false };
  s.away = null;
  s.travel = { ...s.travel, active: null };
  f.extra?.(s);
  return s as unknown as Snapshot;
}
