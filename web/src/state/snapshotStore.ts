import { shareUnchanged } from '../bridge/bridge';
import type { Snapshot } from '../bridge/snapshot';

type Members = Record<string, unknown>;

/**
 * The window's newest snapshot, outside React. A snapshot arrives every
 * second, and with someone at the desk its clock and day counters move each
 * time while nearly everything a page shows stays the same; so the snapshot
 * is not a piece of app context (every reader would draw again) but a store
 * that each part reads a slice of, drawing again only when its slice
 * changed (`useSnapSelector`).
 */
export class SnapshotStore {
  private snap: Snapshot | null = null;
  // The snapshot as it last arrived, before sharing.
  private arrived: Members | null = null;
  private readonly listeners = new Set<() => void>();

  readonly get = (): Snapshot | null => this.snap;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /**
   * Takes a new snapshot, keeping the objects of the one before wherever they
   * are equal; an unchanged snapshot keeps the old one and tells no one.
   *
   * The desktop shell sends only the members that changed and the page keeps
   * the others as the very objects that arrived before. Those were settled
   * when they arrived, so they are not compared again: when the first
   * snapshot came as a command's answer and the event stream's copy came
   * after it, the store holds the answer's objects, and comparing the
   * stream's unchanged members against them would walk the whole history
   * every second.
   */
  set(next: Snapshot): void {
    const before = this.arrived;
    this.arrived = next as unknown as Members;
    const shared = before && this.snap ? this.shareMembers(this.snap as unknown as Members, before, next as unknown as Members) : shareUnchanged(this.snap, next);
    if (shared === this.snap) return;
    this.snap = shared;
    for (const listener of [...this.listeners]) listener();
  }

  private shareMembers(current: Members, before: Members, next: Members): Snapshot {
    const keys = Object.keys(next);
    let same = keys.length === Object.keys(current).length;
    const out: Members = {};
    for (const key of keys) {
      const known = Object.prototype.hasOwnProperty.call(current, key);
      const value = known && next[key] === before[key] ? current[key] : known ? shareUnchanged(current[key], next[key]) : next[key];
      if (!known || value !== current[key]) same = false;
      out[key] = value;
    }
    return (same ? current : out) as unknown as Snapshot;
  }
}
