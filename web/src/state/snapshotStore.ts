import { shareUnchanged } from '../bridge/bridge';
import type { Snapshot } from '../bridge/snapshot';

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
   */
  set(next: Snapshot): void {
    const shared = shareUnchanged(this.snap, next);
    if (shared === this.snap) return;
    this.snap = shared;
    for (const listener of [...this.listeners]) listener();
  }
}
