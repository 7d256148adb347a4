import { describe, expect, it } from 'vitest';
import type { Snapshot } from '../bridge/snapshot';
import { SnapshotStore } from './snapshotStore';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Loose = Record<string, any>;

const history = () => Array.from({ length: 50 }, (_, i) => ({ id: `evt_${i}`, at: i * 1000, types: ['water'] }));

/** A history list that counts how often its items are read. */
function counted(list: readonly unknown[]): { list: unknown[]; reads: () => number } {
  let n = 0;
  const proxy = new Proxy([...list], {
    get(target, key, receiver) {
      if (typeof key === 'string' && /^\d+$/.test(key)) n += 1;
      return Reflect.get(target, key, receiver);
    },
  });
  return { list: proxy, reads: () => n };
}

/** The page's side of the desktop shell: members not sent are the objects that arrived before. */
const delta = (before: Loose, changed: Loose): Snapshot => ({ ...before, ...changed }) as Snapshot;

describe('the snapshot store', () => {
  it('keeps its own objects for members that arrive as the objects of the snapshot before, without comparing them again', () => {
    const store = new SnapshotStore();
    let told = 0;
    store.subscribe(() => (told += 1));
    // The command's answer first, then the event stream's own copy of it.
    const answer: Loose = { now: 1, events: history(), water: { todayMl: 0 } };
    store.set(answer as Snapshot);
    const events = counted(history());
    const stream: Loose = { now: 1, events: events.list, water: { todayMl: 0 } };
    store.set(stream as Snapshot);
    expect(told).toBe(1);
    expect(store.get()).toBe(answer);

    const readsAfterFirst = events.reads();
    let last = stream;
    for (let now = 2; now <= 6; now += 1) {
      last = delta(last, { now });
      store.set(last as Snapshot);
    }
    expect(events.reads()).toBe(readsAfterFirst);
    expect(told).toBe(6);
    expect(store.get()!.events).toBe(answer.events);
    expect(store.get()!.now).toBe(6);

    // A changed member still arrives; an equal copy of one keeps the old object.
    const water = { todayMl: 250 };
    store.set(delta(last, { water, events: history() }));
    expect(store.get()!.water).toEqual(water);
    expect(store.get()!.events).toBe(answer.events);
  });

  it('tells no one of a snapshot equal to the one it holds, and takes members added or dropped', () => {
    const store = new SnapshotStore();
    let told = 0;
    store.subscribe(() => (told += 1));
    const first: Loose = { now: 1, guide: null, events: history() };
    store.set(first as Snapshot);
    store.set(structuredClone(first) as Snapshot);
    expect(told).toBe(1);
    expect(store.get()).toBe(first);

    store.set({ now: 1, guide: null, events: first.events, away: { id: 'a' } } as unknown as Snapshot);
    expect(told).toBe(2);
    expect((store.get() as unknown as Loose).away).toEqual({ id: 'a' });
    store.set({ now: 1, events: first.events } as unknown as Snapshot);
    expect(told).toBe(3);
    expect(Object.keys(store.get()!)).toEqual(['now', 'events']);
  });
});
