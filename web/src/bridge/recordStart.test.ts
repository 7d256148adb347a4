import { describe, expect, it } from 'vitest';
import { revisedStartTooFarAhead, revisedTimes } from './recordStart';

const NOW = 1_741_773_600_000;
const MIN = 60_000;

describe('a revision is judged only where it moves the start', () => {
  // A record stamped two hours ahead, five minutes long.
  const stored = NOW + 120 * MIN;
  it.each([
    ['start left ahead', stored, stored + 5 * MIN, false, [stored, stored + 5 * MIN]],
    ['start left ahead, end moved', stored, stored + 9 * MIN, false, [stored, stored + 9 * MIN]],
    ['start moved a millisecond, still ahead', stored - 1, stored + 5 * MIN, true, null],
    ['start moved within the lead', NOW + 30_000, NOW + 30_000 + 5 * MIN, false, [NOW, NOW + 5 * MIN]],
    ['start moved a whole minute ahead', NOW + MIN, NOW + MIN, false, [NOW, NOW]],
    ['start moved before now', NOW - 10 * MIN, NOW - 5 * MIN, false, [NOW - 10 * MIN, NOW - 5 * MIN]],
  ] as const)('%s', (_name, start, end, refused, kept) => {
    expect(revisedStartTooFarAhead(stored, start, NOW)).toBe(refused);
    if (kept) {
      const { startTime, endTime } = revisedTimes(stored, start, end, NOW);
      expect([startTime, endTime]).toEqual(kept);
    }
  });
});
