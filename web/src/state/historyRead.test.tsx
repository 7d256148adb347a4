// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { RecordsAnswer } from '../bridge/historyReads';
import { AppContext, type AppContextValue } from './appContext';
import { ReadCache, useHistoryRead, type HistoryRead, type Revision } from './historyRead';

afterEach(cleanup);

/** Reads answered by hand, in any order. */
function pendingReads() {
  const calls: { key: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const ask = (key: string) => new Promise<unknown>((resolve, reject) => calls.push({ key, resolve, reject }));
  return { calls, ask };
}

const flush = () => act(async () => undefined);

describe('the read cache', () => {
  it('reads once per key and revision, keeps the last answer while the next is on its way', async () => {
    const reads = pendingReads();
    const cache = new ReadCache<{ historyRevision: number; n: number }>(reads.ask as never);
    const a = cache.ensure('d1', 1);
    const b = cache.ensure('d1', 1);
    expect(reads.calls).toHaveLength(1);
    expect(cache.peek('d1')).toBeNull();
    reads.calls[0].resolve({ historyRevision: 1, n: 1 });
    expect(await a).toEqual({ historyRevision: 1, n: 1 });
    expect(await b).toBe(await a);
    expect(cache.current('d1', 1)).toBe(true);
    await cache.ensure('d1', 1);
    expect(reads.calls).toHaveLength(1);

    // The revision moved: read again, the old answer stays in view meanwhile.
    expect(cache.current('d1', 2)).toBe(false);
    const c = cache.ensure('d1', 2);
    expect(reads.calls).toHaveLength(2);
    expect(cache.peek('d1')).toEqual({ historyRevision: 1, n: 1 });
    reads.calls[1].resolve({ historyRevision: 2, n: 2 });
    await c;
    expect(cache.peek('d1')).toEqual({ historyRevision: 2, n: 2 });
  });

  it('takes an answer the back end gave at the revision the page reaches later as current', async () => {
    const reads = pendingReads();
    const cache = new ReadCache<{ historyRevision: number }>(reads.ask as never);
    const a = cache.ensure('d1', 4);
    reads.calls[0].resolve({ historyRevision: 5 });
    await a;
    expect(cache.current('d1', 4)).toBe(true);
    expect(cache.current('d1', 5)).toBe(true);
    expect(cache.current('d1', 6)).toBe(false);
  });

  it('keeps the later read when answers cross, and holds nothing from a failure', async () => {
    const reads = pendingReads();
    const cache = new ReadCache<{ historyRevision: number; n: number }>(reads.ask as never);
    const listener = vi.fn();
    cache.subscribe(listener);
    const first = cache.ensure('d1', 1);
    const second = cache.ensure('d1', 2);
    reads.calls[1].resolve({ historyRevision: 2, n: 2 });
    await second;
    reads.calls[0].resolve({ historyRevision: 1, n: 1 });
    await first;
    expect(cache.peek('d1')).toEqual({ historyRevision: 2, n: 2 });
    expect(listener).toHaveBeenCalledTimes(1);

    const failed = cache.ensure('d2', 2);
    reads.calls[2].reject('无法连接后端');
    await expect(failed).rejects.toBe('无法连接后端');
    expect(cache.peek('d2')).toBeNull();
    void cache.ensure('d2', 2);
    expect(reads.calls).toHaveLength(4);
  });
});

describe('useHistoryRead', () => {
  function harness() {
    const reads = pendingReads();
    const invoke = vi.fn((cmd: CommandName, args?: CommandArgs) => reads.ask(`${cmd} ${JSON.stringify(args)}`));
    const seen: HistoryRead<RecordsAnswer>[] = [];
    function Reader({ filter, revision }: { filter: 'all' | 'water' | null; revision: Revision }) {
      seen.push(useHistoryRead('read_records', filter === null ? null : { filter }, revision));
      return null;
    }
    const value = { invoke } as unknown as AppContextValue;
    const ui = (filter: 'all' | 'water' | null, revision: Revision) => (
      <AppContext.Provider value={value}>
        <Reader filter={filter} revision={revision} />
      </AppContext.Provider>
    );
    return { reads, invoke, seen, ui, last: () => seen[seen.length - 1] };
  }
  const answer = (filter: string, revision: number, total: number) => ({ filter, historyRevision: revision, total, events: [] });

  it('tells no answer from an empty one, and reads again only when the revision or the arguments move', async () => {
    const h = harness();
    const { rerender } = render(h.ui('all', 1));
    await flush();
    expect(h.last()).toMatchObject({ answer: null, reading: true });
    h.reads.calls[0].resolve(answer('all', 1, 0));
    await flush();
    expect(h.last()).toMatchObject({ answer: { total: 0, events: [] }, answerKey: 'read_records {"filter":"all"}', reading: false });

    rerender(h.ui('all', 1));
    await flush();
    expect(h.invoke).toHaveBeenCalledTimes(1);

    rerender(h.ui('all', 2));
    await flush();
    expect(h.invoke).toHaveBeenCalledTimes(2);
    expect(h.last()).toMatchObject({ answer: { historyRevision: 1 }, reading: true });
    h.reads.calls[1].resolve(answer('all', 2, 3));
    await flush();
    expect(h.last().answer?.total).toBe(3);

    // New arguments: the last answer stays until theirs arrives.
    rerender(h.ui('water', 2));
    await flush();
    expect(h.last()).toMatchObject({ answer: { filter: 'all', total: 3 }, reading: true });
    h.reads.calls[2].resolve(answer('water', 2, 1));
    await flush();
    expect(h.last()).toMatchObject({ answer: { filter: 'water', total: 1 }, answerKey: 'read_records {"filter":"water"}' });

    // Nothing to read: nothing asked, the answer kept.
    rerender(h.ui(null, 3));
    await flush();
    expect(h.invoke).toHaveBeenCalledTimes(3);
    expect(h.last().answer?.filter).toBe('water');
  });

  it('drops an answer overtaken by a newer read; a failure keeps the answer, says only that it failed, and a retry reads again', async () => {
    const h = harness();
    const { rerender } = render(h.ui('all', 1));
    await flush();
    rerender(h.ui('all', 2));
    await flush();
    h.reads.calls[1].resolve(answer('all', 2, 2));
    h.reads.calls[0].resolve(answer('all', 1, 1));
    await flush();
    expect(h.last().answer?.total).toBe(2);

    rerender(h.ui('all', 3));
    await flush();
    h.reads.calls[2].reject(new Error('无法连接后端：Failed to fetch'));
    await flush();
    expect(h.last()).toMatchObject({ answer: { total: 2 }, reading: false, failed: true });
    expect(JSON.stringify(h.last())).not.toContain('Failed to fetch');

    // Nothing is asked again by itself; the retry asks the same key at the same revision.
    rerender(h.ui('all', 3));
    await flush();
    expect(h.invoke).toHaveBeenCalledTimes(3);
    act(() => h.last().retry());
    await flush();
    expect(h.invoke).toHaveBeenCalledTimes(4);
    expect(h.reads.calls[3].key).toBe('read_records {"filter":"all"}');
    expect(h.last()).toMatchObject({ reading: true, failed: false });
    h.reads.calls[3].resolve(answer('all', 3, 4));
    await flush();
    expect(h.last()).toMatchObject({ answer: { total: 4 }, reading: false, failed: false });

    // A failure belongs to its arguments: other arguments do not show it.
    rerender(h.ui('water', 4));
    await flush();
    h.reads.calls[4].reject(new Error('无法连接后端：Failed to fetch'));
    await flush();
    expect(h.last().failed).toBe(true);
    rerender(h.ui('all', 4));
    await flush();
    expect(h.last()).toMatchObject({ reading: true, failed: false });
  });
});
