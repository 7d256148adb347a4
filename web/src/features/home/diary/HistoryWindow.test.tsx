// @vitest-environment jsdom
// The diary at a history larger than the window the frames carry: the
// page holds only this week's records, and everything older it reads.
import { fireEvent, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { dayEventsAnswer, recordAnswer, recordsAnswer } from '../../../bridge/historyReads';
import type { Snapshot } from '../../../bridge/snapshot';
import { at, book, byWholeText, evt, mount, sent, settle, snapWith, title, useDiaryTestEnv, type DiaryBridge, type Loose } from './test_fixture';

useDiaryTestEnv();

const day = (d: number, h: number, m = 0) => new Date(2025, 2, d, h, m).getTime();

// Forty days of two records each before today (Wednesday 12 March), none on
// Saturday the 8th, and one today: 79 records, five of them in the window.
function history() {
  const events = [];
  for (let d = -28; d <= 11; d += 1) {
    if (d === 8) continue;
    events.push(evt(`e${d}-am`, day(d, 9), { note: `第${d}天早` }), evt(`e${d}-pm`, day(d, 15), { types: ['eyes'], amountMl: null }));
  }
  events.push(evt('today', at(12, 9)));
  return events;
}

/** Answers held back until `open`, so a test can look at the page while a read is on its way. */
function gate() {
  const waiting: (() => void)[] = [];
  return {
    hold: <T,>(value: () => T) => new Promise<T>((resolve) => waiting.push(() => resolve(value()))),
    open: () => waiting.splice(0).forEach((f) => f()),
    get waiting() {
      return waiting.length;
    },
  };
}

const log = () => within(book()).queryByRole('region', { name: /照顾手记/ });
const lines = () => Array.from(log()?.querySelectorAll('li') ?? []).map((li) => li.textContent);
const emptyDay = () => within(book()).queryByText('安静度过的一天，没有特意留下照顾记录。');
const leaf = () => book().querySelector('.diary-leaf');

async function mountHeld(snap: Snapshot, param = 'book:home') {
  const g = gate();
  let bridge: DiaryBridge | null = null;
  const held = (a: Loose) => g.hold(() => dayEventsAnswer(bridge!.history.events, a.dayKey, bridge!.history.cutoff, bridge!.history.revision));
  bridge = await mount(snap, { read_day_events: held }, param);
  return { bridge, g };
}

// What the browser's transport says when the program cannot be reached.
const TRANSPORT_WORDS = /Failed to fetch|无法连接后端/;

/** Mounts with the reads of `command` numbered in `failing` (from 1) failing as an unreachable program does, the others answering from the history. */
async function mountFailing(snap: Snapshot, command: 'read_day_events' | 'read_records' | 'read_record', param: string, failing: readonly number[] = [1]) {
  let bridge: DiaryBridge | null = null;
  const answer = (a: Loose) => {
    // The first reads go out while the page mounts, before the bridge is in hand.
    const h = bridge?.history ?? { events: snap.events, cutoff: snap.settings.work?.dayCutoffHour ?? 0, revision: 1 };
    if (command === 'read_day_events') return dayEventsAnswer(h.events, a.dayKey, h.cutoff, h.revision);
    if (command === 'read_records') return recordsAnswer(h.events, a.filter, h.revision);
    return recordAnswer(h.events, a.eventId, h.revision);
  };
  let n = 0;
  const read = vi.fn((a: Loose) => {
    n += 1;
    return failing.includes(n) ? Promise.reject(new Error('无法连接后端：Failed to fetch')) : answer(a);
  });
  bridge = await mount(snap, { [command]: read }, param);
  return { bridge, [command]: read } as { bridge: DiaryBridge } & Record<typeof command, typeof read>;
}

async function turnBack(times: number) {
  for (let i = 0; i < times; i += 1) {
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    await settle(860);
  }
}

describe('the day pages at a history larger than the window', () => {
  it("this week's days need no read; an older day is read and the leaf waits for its page", async () => {
    const { bridge, g } = await mountHeld(snapWith((s) => (s.events = history())));
    expect(bridge.calls.find((c) => c.cmd === 'get_snapshot')).toBeTruthy();
    await turnBack(2);
    expect(title()).toContain('3 月 10 日');
    expect(lines()).toEqual(['09:00喝了一杯 300 ml 温水（第10天早）', '15:00往窗外远处望了一会儿']);
    expect(sent(bridge, 'read_day_events')).toEqual([]);

    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    await settle(2000);
    expect(sent(bridge, 'read_day_events')).toEqual([{ dayKey: '2025-03-09' }]);
    // Still Monday's page under a leaf that has not settled.
    expect(title()).toContain('3 月 10 日');
    expect(leaf()).not.toBeNull();
    g.open();
    await settle();
    expect(title()).toContain('3 月 9 日');
    expect(lines()).toEqual(['09:00喝了一杯 300 ml 温水（第9天早）', '15:00往窗外远处望了一会儿']);
    expect(byWholeText('那天照顾 2 次', book())).not.toBeNull();
    await settle(469);
    expect(leaf()).not.toBeNull();
    await settle(1);
    expect(leaf()).toBeNull();

    // An empty day says so only once its answer is in.
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    await settle(860);
    expect(emptyDay()).toBeNull();
    g.open();
    await settle(860);
    expect(title()).toContain('3 月 8 日');
    expect(emptyDay()).not.toBeNull();

    // A day read before turns at once, and forward to this week needs no read.
    await settle(0);
    fireEvent.click(within(book()).getByRole('button', { name: '翻到后一天' }));
    await settle(860);
    expect(title()).toContain('3 月 9 日');
    fireEvent.click(within(book()).getByRole('button', { name: '翻到后一天' }));
    await settle(860);
    expect(title()).toContain('3 月 10 日');
    expect(sent(bridge, 'read_day_events')).toHaveLength(2);
  });

  it('a failed read leaves the page where it was with its own line and 重试, which turns the page once the read answers', async () => {
    const { read_day_events, bridge } = await mountFailing(snapWith((s) => (s.events = history())), 'read_day_events', 'book:home');
    await turnBack(3);
    expect(title()).toContain('3 月 10 日');
    expect(leaf()).toBeNull();
    const alert = within(book()).getByRole('alert');
    expect(alert.textContent).toContain('3月9日那一页这会儿没能翻开');
    expect(document.body.textContent).not.toMatch(TRANSPORT_WORDS);

    fireEvent.click(within(alert).getByRole('button', { name: '重试' }));
    await settle(860);
    expect(read_day_events).toHaveBeenCalledTimes(2);
    expect(sent(bridge, 'read_day_events')).toEqual([{ dayKey: '2025-03-09' }, { dayKey: '2025-03-09' }]);
    expect(title()).toContain('3 月 9 日');
    expect(lines()).toEqual(['09:00喝了一杯 300 ml 温水（第9天早）', '15:00往窗外远处望了一会儿']);
    expect(within(book()).queryByRole('alert')).toBeNull();
  });

  it('an open older page reads again when the history changes: a record deleted elsewhere leaves once the read says so', async () => {
    const { bridge, g } = await mountHeld(snapWith((s) => (s.events = history())));
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    await settle(860);
    await turnBack(2);
    g.open();
    await settle(860);
    expect(title()).toContain('3 月 9 日');
    expect(lines()).toHaveLength(2);

    bridge.publish(snapWith((s) => (s.events = history().filter((e) => e.id !== 'e9-am'))));
    await settle();
    expect(sent(bridge, 'read_day_events')).toEqual([{ dayKey: '2025-03-09' }, { dayKey: '2025-03-09' }]);
    expect(lines()).toHaveLength(2);
    g.open();
    await settle();
    expect(lines()).toEqual(['15:00往窗外远处望了一会儿']);
  });

  it('a day boundary that starts a new week keeps the open page until its read answers', async () => {
    const sunday = day(16, 23, 59);
    vi.setSystemTime(sunday);
    const events = [evt('sun', day(16, 9)), evt('sun2', day(16, 20), { types: ['movement'], amountMl: null })];
    const { bridge, g } = await mountHeld(
      snapWith((s) => {
        s.now = sunday;
        s.events = events;
        s.reflections = [];
      }),
    );
    expect(title()).toContain('3 月 16 日');
    expect(lines()).toHaveLength(2);

    vi.setSystemTime(day(17, 0, 1));
    bridge.publish(
      snapWith((s) => {
        s.now = day(17, 0, 1);
        s.events = events;
        s.reflections = [];
      }),
    );
    await settle();
    // The frame no longer holds Sunday; the page keeps it and asks.
    expect(sent(bridge, 'read_day_events')).toEqual([{ dayKey: '2025-03-16' }]);
    expect(lines()).toHaveLength(2);
    g.open();
    await settle();
    expect(lines()).toEqual(['09:00喝了一杯 300 ml 温水', '20:00起身伸展了肩颈']);
    expect(within(book()).getByRole('button', { name: '翻回今天' })).toBeTruthy();
  });
});

describe('the records flap at a history larger than the window', () => {
  const flap = () => within(book()).getByRole('region', { name: '完整记录与导出' });
  const strips = () => within(flap()).queryAllByRole('button', { name: /喝水|远眺|活动|离开/ }).filter((b) => b.classList.contains('records-strip'));

  /** What the flap's list area holds: its strips (by date), the loading bars, the empty text, or a record's panel. */
  const area = () => {
    const f = flap();
    if (within(f).queryByRole('region', { name: '记录详情与更正' })) return 'panel';
    if (f.querySelector('.inline-state--loading[aria-busy="true"]')) return 'loading';
    if (within(f).queryByText('还没有这一类的纸条。喝口水、看看远处或走动一下，这里就会慢慢厚起来。')) return 'empty';
    return strips().map((s) => s.querySelector('.records-strip__when')?.textContent);
  };

  /** Mounts with the records reads held back until the gate opens. */
  async function mountFlapHeld(events: ReturnType<typeof history>, param: string) {
    const g = gate();
    let bridge: DiaryBridge | null = null;
    bridge = await mount(
      snapWith((s) => (s.events = events)),
      {
        read_records: (a: Loose) => g.hold(() => recordsAnswer(bridge!.history.events, a.filter, bridge!.history.revision)),
        read_record: (a: Loose) => g.hold(() => recordAnswer(bridge!.history.events, a.eventId, bridge!.history.revision)),
      },
      param,
    );
    return { bridge, g };
  }

  it('lists the 60 newest of every record and counts them all', async () => {
    const bridge = await mount(snapWith((s) => (s.events = history())), {}, 'book:records');
    expect(byWholeText('共 79 条真实记录', flap())).not.toBeNull();
    expect(strips()).toHaveLength(60);
    expect(strips()[0].textContent).toContain('3月12日 09:00');
    expect(strips()[59].textContent).toContain('2月9日 15:00');

    fireEvent.click(within(flap()).getByRole('button', { name: '远眺' }));
    await settle();
    expect(strips()).toHaveLength(39);
    expect(sent(bridge, 'read_records')).toEqual([{ filter: 'all' }, { filter: 'eyes' }]);
  });

  it.each([
    ['the list', 'book:records', 'read_records', '记录纸条这会儿没能读出来', () => expect(strips()).toHaveLength(60)],
    [
      'an old record opened by its route',
      'book:record:e-28-am',
      'read_record',
      '这条记录这会儿没能读出来',
      () => expect(within(flap()).getByRole('region', { name: '记录详情与更正' }).textContent).toContain('“第-28天早”'),
    ],
  ] as const)('a failed read of %s shows the flap\'s own line and 重试 in place, and 重试 brings the answer', async (_, param, command, words, answered) => {
    const older = history().filter((e) => e.startTime < day(10, 0));
    const { bridge } = await mountFailing(snapWith((s) => (s.events = older)), command, param);
    await settle();
    const alert = within(flap()).getByRole('alert');
    expect(alert.textContent).toBe(`${words}重试`);
    expect(area()).toEqual([]);
    expect(document.body.textContent).not.toMatch(TRANSPORT_WORDS);

    fireEvent.click(within(alert).getByRole('button', { name: '重试' }));
    await settle();
    expect(sent(bridge, command)).toHaveLength(2);
    expect(within(flap()).queryByRole('alert')).toBeNull();
    answered();
  });

  it("a first list read that fails keeps the week's strips drawn from the window, with the line and 重试 below them", async () => {
    const { bridge } = await mountFailing(snapWith((s) => (s.events = history())), 'read_records', 'book:records');
    await settle();
    expect(area()).toEqual(['3月12日 09:00', '3月11日 15:00', '3月11日 09:00 · “第11天早”', '3月10日 15:00', '3月10日 09:00 · “第10天早”']);
    const alert = within(flap()).getByRole('alert');
    expect(alert.textContent).toBe('记录纸条这会儿没能读出来重试');
    expect(alert.compareDocumentPosition(within(flap()).getByRole('list', { name: '关怀记录纸条' }))).toBe(Node.DOCUMENT_POSITION_PRECEDING);

    fireEvent.click(within(alert).getByRole('button', { name: '重试' }));
    await settle();
    expect(sent(bridge, 'read_records')).toHaveLength(2);
    expect(within(flap()).queryByRole('alert')).toBeNull();
    expect(strips()).toHaveLength(60);
  });

  it('a list read again after a change that fails keeps the list it shows, with the line and 重试 below it', async () => {
    const { bridge } = await mountFailing(snapWith((s) => (s.events = history())), 'read_records', 'book:records', [2]);
    await settle();
    expect(strips()).toHaveLength(60);

    bridge.publish(snapWith((s) => (s.events = history().filter((e) => e.id !== 'e11-am'))));
    await settle();
    expect(strips()).toHaveLength(60);
    expect(strips()[2].textContent).toContain('“第11天早”');
    const alert = within(flap()).getByRole('alert');
    expect(alert.textContent).toBe('记录纸条这会儿没能读出来重试');
    expect(alert.compareDocumentPosition(within(flap()).getByRole('list', { name: '关怀记录纸条' }))).toBe(Node.DOCUMENT_POSITION_PRECEDING);

    fireEvent.click(within(alert).getByRole('button', { name: '重试' }));
    await settle();
    expect(sent(bridge, 'read_records')).toHaveLength(3);
    expect(within(flap()).queryByRole('alert')).toBeNull();
    expect(strips()[2].textContent).not.toContain('“第11天早”');
  });

  it("draws at once what the window holds of a filter, else the loading bars, never the empty text before an answer", async () => {
    const { bridge, g } = await mountFlapHeld(history(), 'book:records');
    // This week's five records, newest first, while every record is being read.
    expect(area()).toEqual(['3月12日 09:00', '3月11日 15:00', '3月11日 09:00 · “第11天早”', '3月10日 15:00', '3月10日 09:00 · “第10天早”']);
    expect(sent(bridge, 'read_records')).toEqual([{ filter: 'all' }]);
    g.open();
    await settle();
    expect(strips()).toHaveLength(60);

    // A filter with records this week: the window's at once, then the answer.
    fireEvent.click(within(flap()).getByRole('button', { name: '远眺' }));
    expect(area()).toEqual(['3月11日 15:00', '3月10日 15:00']);
    g.open();
    await settle();
    expect(strips()).toHaveLength(39);

    // A filter the window holds none of while records exist: loading, and
    // the empty text only once the answer says so.
    fireEvent.click(within(flap()).getByRole('button', { name: '活动' }));
    expect(area()).toBe('loading');
    await settle(2000);
    expect(area()).toBe('loading');
    g.open();
    await settle();
    expect(area()).toBe('empty');
  });

  it('with nothing recorded this week the flap opens on the loading bars, then the answer', async () => {
    const older = history().filter((e) => e.startTime < day(10, 0));
    const { g } = await mountFlapHeld(older, 'book:records');
    expect(byWholeText(`共 ${older.length} 条真实记录`, flap())).not.toBeNull();
    expect(area()).toBe('loading');
    g.open();
    await settle();
    expect(strips()).toHaveLength(60);
    expect(strips()[0].textContent).toContain('3月9日 15:00');
  });

  it('with nothing recorded at all the flap says so at once', async () => {
    const { bridge } = await mountFlapHeld([], 'book:records');
    expect(byWholeText('共 0 条真实记录', flap())).not.toBeNull();
    expect(area()).toBe('empty');
    expect(sent(bridge, 'read_records')).toEqual([{ filter: 'all' }]);
  });

  it.each([
    ['in the window', 'e11-am', 'panel', 0],
    ['out of the window', 'e-20-am', 'loading', 1],
  ])('a record opened by its route %s: its panel or the loading bars in the first frame, then its panel', async (_, id, first, reads) => {
    const { bridge, g } = await mountFlapHeld(history(), `book:record:${id}`);
    expect(area()).toBe(first);
    expect(sent(bridge, 'read_record')).toHaveLength(reads);
    g.open();
    await settle();
    expect(area()).toBe('panel');
    expect(within(flap()).getByRole('region', { name: '记录详情与更正' }).textContent).toContain(id === 'e11-am' ? '“第11天早”' : '“第-20天早”');
  });

  it('a record opened by its route that is gone shows the list once its read says so', async () => {
    const { g } = await mountFlapHeld(history(), 'book:record:no-such');
    expect(area()).toBe('loading');
    g.open();
    await settle();
    g.open();
    await settle();
    expect(strips()).toHaveLength(60);
  });

  it('opens an old record by its route, and the record leaves the panel once deleted elsewhere', async () => {
    const g = gate();
    let bridge: DiaryBridge | null = null;
    bridge = await mount(
      snapWith((s) => (s.events = history())),
      { read_record: (a: Loose) => g.hold(() => recordAnswer(bridge!.history.events, a.eventId, bridge!.history.revision)) },
      'book:record:e-20-am',
    );
    expect(within(flap()).queryByRole('region', { name: '记录详情与更正' })).toBeNull();
    g.open();
    await settle();
    const panel = within(flap()).getByRole('region', { name: '记录详情与更正' });
    expect(panel.textContent).toContain('“第-20天早”');
    expect(sent(bridge, 'read_record')).toEqual([{ eventId: 'e-20-am' }]);

    bridge.publish(snapWith((s) => (s.events = history().filter((e) => e.id !== 'e-20-am'))));
    await settle();
    // Asked again; until it answers the panel keeps the record.
    expect(sent(bridge, 'read_record')).toHaveLength(2);
    expect(within(flap()).queryByRole('region', { name: '记录详情与更正' })).not.toBeNull();
    g.open();
    await settle();
    expect(within(flap()).queryByRole('region', { name: '记录详情与更正' })).toBeNull();
    expect(byWholeText('共 78 条真实记录', flap())).not.toBeNull();
  });

  it('a back-fill into a day older than the window shows in the open list', async () => {
    const bridge = await mount(snapWith((s) => (s.events = history())), {}, 'book:records');
    fireEvent.click(within(flap()).getByRole('button', { name: '活动' }));
    await settle();
    expect(within(flap()).getByText('还没有这一类的纸条。喝口水、看看远处或走动一下，这里就会慢慢厚起来。')).toBeTruthy();
    bridge.publish(snapWith((s) => (s.events = [...history(), evt('late', day(1, 8), { types: ['movement'], amountMl: null, backfill: true })])));
    await settle();
    expect(strips().map((s) => s.textContent)).toEqual(['活动3月1日 08:00手动记录']);
  });
});

describe('the weekly page at a history larger than the window', () => {
  it('asks for its review again when the history changes, though the window did not', async () => {
    const bridge = await mount(snapWith((s) => (s.events = history())), {}, 'book:review');
    fireEvent.click(within(book()).getByRole('button', { name: '← 上周' }));
    await settle();
    expect(sent(bridge, 'weekly_review').at(-1)).toEqual({ weekStart: '2025-03-03' });
    const asked = sent(bridge, 'weekly_review').length;

    // A back-fill into last week: the window is the same length, the revision moved.
    const before = bridge.history.revision;
    bridge.publish(snapWith((s) => (s.events = [...history(), evt('late', day(4, 8), { backfill: true })])));
    await settle();
    expect(bridge.history.revision).toBe(before + 1);
    expect(sent(bridge, 'weekly_review')).toHaveLength(asked + 1);
    expect(sent(bridge, 'weekly_review').at(-1)).toEqual({ weekStart: '2025-03-03' });

    // The same history again asks for nothing.
    bridge.publish(snapWith((s) => (s.events = [...history(), evt('late', day(4, 8), { backfill: true })])));
    await settle();
    expect(sent(bridge, 'weekly_review')).toHaveLength(asked + 1);
  });
});
