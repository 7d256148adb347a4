import type { Snapshot } from '../bridge/snapshot';

/** The members only the clock moves: the publication count and the time. */
const CLOCK_MEMBERS: ReadonlySet<string> = new Set(['version', 'now']);

/**
 * True when `next` differs from `prev` in the named members alone.
 * Snapshots keep their unchanged members as the same objects, so every other
 * member compares by identity; a member that changed is a new object.
 */
export function differsOnlyIn(prev: Snapshot, next: Snapshot, members: ReadonlySet<string>): boolean {
  if (prev === next) return true;
  const a = prev as unknown as Record<string, unknown>;
  const b = next as unknown as Record<string, unknown>;
  const keys = Object.keys(b);
  if (keys.length !== Object.keys(a).length) return false;
  for (const key of keys) {
    if (!members.has(key) && a[key] !== b[key]) return false;
  }
  return true;
}

/** True when `next` differs from `prev` in the clock's members alone. */
export function onlyClockMoved(prev: Snapshot, next: Snapshot): boolean {
  return differsOnlyIn(prev, next, CLOCK_MEMBERS);
}
