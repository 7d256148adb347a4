// @vitest-environment jsdom
// The main window left open receives a snapshot every second; with someone
// at the desk its clock, publication count and day counters move each time.
// Those snapshots must draw nothing of the window again, while a change the
// window shows, or the clock crossing a time the window shows, still does.
import { Profiler } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { dayEventsAnswer, recordAnswer, recordsAnswer, type RecordFilter } from '../bridge/historyReads';
import fixed from '../bridge/mockSnapshot.json';
import type { Snapshot } from '../bridge/snapshot';
import { makeTestBridge, type TestBridge } from '../bridge/testBridge';
import { AppProvider } from '../state/AppProvider';
import { useHomeTestEnv } from '../features/home/test_env';
import { MainWindow } from './MainWindow';

// The home scene works out what the otter shows, and the rest nook what its
// scene is, once in every drawing, so the calls count the pages' drawings,
// whatever made them draw.
const drawings = vi.hoisted(() => ({ count: 0 }));
vi.mock('../features/home/model', async (actual) => {
  const model = await actual<typeof import('../features/home/model')>();
  return {
    ...model,
    resolvePetScene: (...args: Parameters<typeof model.resolvePetScene>) => {
      drawings.count += 1;
      return model.resolvePetScene(...args);
    },
  };
});
vi.mock('../features/rest/model', async (actual) => {
  const model = await actual<typeof import('../features/rest/model')>();
  return {
    ...model,
    restScene: (...args: Parameters<typeof model.restScene>) => {
      drawings.count += 1;
      return model.restScene(...args);
    },
  };
});

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Loose = Record<string, any>;

const at = (h: number, m: number, s = 0) => new Date(2025, 2, 12, h, m, s).getTime();

/** The development snapshot at home at `now`, with nothing pending. */
function homeSnap(now: number, extra: (s: Loose) => void = () => undefined): Loose {
  const s = structuredClone(fixed) as unknown as Loose;
  s.now = now;
  s.onboardingDone = true;
  s.travel = { ...s.travel, active: null };
  s.away = null;
  s.guide = null;
  s.pet = { ...s.pet, wishDate: '2000-01-01', life: { ...s.pet.life, lastReturnedTripId: null } };
  s.runtime = { ...s.runtime, snoozeUntil: null };
  // Shown in whole minutes: the ticks below stay inside the tenth.
  s.rhythm = { ...s.rhythm, currentStreakMs: 10 * 60_000 - 29_000 };
  s.historyRevision = 1;
  extra(s);
  s.eventsTotal = s.events.length;
  return s;
}

/**
 * `base` some seconds later, as the monitor publishes it with someone at the
 * desk: a fresh copy in which the clock, the count, the care timers, the
 * streak, the day's activity and the context figures moved.
 */
function later(base: Loose, seconds: number): Snapshot {
  const s = structuredClone(base);
  const ms = seconds * 1000;
  s.now = base.now + ms;
  s.version = base.version + seconds;
  s.runtime.lastCountedAt = s.now;
  for (const item of Object.values(s.care.items) as Loose[]) item.elapsedMs = (item.elapsedMs ?? 0) + ms;
  s.care.aggregate = (s.care.aggregate ?? 0) + seconds / 100;
  s.rhythm.currentStreakMs += ms;
  s.rhythm.weekActiveMs = (s.rhythm.weekActiveMs ?? 0) + ms;
  s.segments = [...s.segments, { id: `seg_${seconds}`, start: base.now, end: s.now, state: 'active', heldFrom: null }];
  s.activity = seconds % 2 === 0 ? 'active' : 'idle';
  s.ai.contextView = { ...(s.ai.contextView ?? {}), feedbackSamples: seconds };
  return s as unknown as Snapshot;
}

let bridge: TestBridge;
// The history the reads answer from: the events of the snapshot sent last.
let held: Loose;

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

// Commits of the whole window, whatever drew in them.
const commits = { count: 0 };

async function mount(first: Loose, page: string | null = null, param: string | null = null) {
  vi.setSystemTime(first.now);
  held = first;
  bridge = makeTestBridge({
    get_snapshot: first,
    update_peek: null,
    take_pending_route: page === null ? null : { page, param },
    get_local_weather: null,
    read_records: (a: Loose) => recordsAnswer(held.events, a.filter as RecordFilter, held.historyRevision),
    read_record: (a: Loose) => recordAnswer(held.events, a.eventId as string, held.historyRevision),
    read_day_events: (a: Loose) => dayEventsAnswer(held.events, a.dayKey as string, 0, held.historyRevision),
    weekly_review: { days: [], careEvents: [], reflections: [] },
  });
  render(
    <Profiler id="main" onRender={() => (commits.count += 1)}>
      <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
        <MainWindow />
      </AppProvider>
    </Profiler>,
  );
  await settle();
}

/** Like `sendTicks`, counting the window's commits. */
async function commitsOver(base: Loose, seconds: readonly number[]): Promise<number> {
  const before = commits.count;
  held = base;
  for (const n of seconds) {
    vi.setSystemTime(base.now + n * 1000);
    act(() => bridge.emitSnapshot(later(base, n)));
  }
  await settle();
  return commits.count - before;
}

/** Sends `base` moved on by each of `seconds`, a second of the fake clock apart; returns how often the scene drew. */
async function sendTicks(base: Loose, seconds: readonly number[]): Promise<number> {
  const before = drawings.count;
  for (const n of seconds) {
    vi.setSystemTime(base.now + n * 1000);
    act(() => bridge.emitSnapshot(later(base, n)));
  }
  await settle();
  return drawings.count - before;
}

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);
const otter = () => document.querySelector('.otter-actor__img');
const quietButton = () => document.querySelector('.scene-menu--quiet .pebble') as HTMLElement;

// Each test sets the clock itself; the rest nook's first-visit card is seen.
useHomeTestEnv();
beforeEach(() => {
  localStorage.setItem('tova:restPrefs', JSON.stringify({ seen: true }));
});

describe('the main window with only the clock moving', () => {
  it('draws nothing again and keeps its pictures, until a member it shows changes', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base);
    const picture = otter();
    expect(picture).not.toBeNull();
    const stage = document.querySelector('.home-stage__bg');

    expect(await sendTicks(base, range(1, 20))).toBe(0);
    expect(otter()).toBe(picture);
    expect(document.querySelector('.home-stage__bg')).toBe(stage);

    // The cup's size is shown on the scene: that snapshot draws it.
    const bigger = homeSnap(base.now, (s) => (s.settings.care.water.cupMl = 300));
    expect(await sendTicks(bigger, [21])).toBeGreaterThan(0);
    expect(screen.getByRole('button', { name: '记录喝水，按我的杯子 300 毫升' })).toBeTruthy();
    expect(otter()).toBe(picture);
  });

  it.each([
    {
      what: 'a snooze running out',
      base: homeSnap(at(10, 0, 1), (s) => (s.runtime.snoozeUntil = at(10, 0, 30))),
      before: () => expect(quietButton().textContent).toContain('稍后至'),
      after: () => expect(quietButton().textContent).toBe('勿扰'),
    },
    {
      what: 'the end of the working day',
      base: homeSnap(at(17, 59, 41)),
      before: () => expect(document.querySelector('.print-btn--offwork')).toBeNull(),
      after: () => expect(document.querySelector('.print-btn--offwork')).not.toBeNull(),
    },
    {
      what: "the otter's next turn by the clock",
      base: homeSnap(at(7, 23, 41), (s) => (s.pet.life = { lastReturnedTripId: null })),
      before: () => expect(otter()!.getAttribute('data-pose')).toBe('idle'),
      after: () => expect(otter()!.getAttribute('data-pose')).toBe('nap'),
    },
  ])('draws again when the clock crosses $what', async ({ base, before, after }) => {
    await mount(base);
    before();
    expect(await sendTicks(base, range(1, 10))).toBe(0);
    before();
    expect(await sendTicks(base, range(11, 40))).toBeGreaterThan(0);
    await settle(400);
    after();
  });

  it('with a panel open reads every snapshot, and rests again once it closes', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base);
    fireEvent.click(screen.getByRole('button', { name: '记录喝水，按我的杯子 250 毫升' }));
    await settle(50);
    expect(screen.getByRole('dialog', { name: '杯旁邀请' })).toBeTruthy();
    expect(await sendTicks(base, range(1, 3))).toBeGreaterThan(0);

    fireEvent.keyDown(document, { key: 'Escape' });
    await settle(50);
    expect(screen.queryByRole('dialog', { name: '杯旁邀请' })).toBeNull();
    expect(await sendTicks(base, range(4, 10))).toBe(0);
  });

  it('a touch of the otter ends on its own time, with no snapshot to draw the scene again', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base);
    fireEvent.click(screen.getByRole('button', { name: '摸摸小水獭' }));
    await settle(50);
    fireEvent.click(screen.getByRole('button', { name: '揉揉脑袋' }));
    await settle(50);
    const title = () => document.querySelector('.speech-bubble__title')!.textContent;
    expect(title()).toContain('开心地眯起眼睛蹭了蹭你');
    await settle(3500);
    expect(title()).toContain('正捧着书陪你');
  });

  it('the rest nook draws nothing again either, until the order of its table changes', async () => {
    const base = homeSnap(at(10, 0, 1), (s) => (s.care.items.water = { ...s.care.items.water, recorded: true, elapsedMs: 49 * 60_000 + 50_000 }));
    await mount(base, 'rest');
    expect(document.querySelector('.rest-nook')).not.toBeNull();
    expect(await sendTicks(base, range(1, 5))).toBe(0);
    // Fifty minutes without water puts the cup first on the table.
    expect(await sendTicks(base, range(6, 20))).toBeGreaterThan(0);
  });
});

describe('the away sheet with only the clock moving', () => {
  const watch = () => document.querySelector('.away-page')?.textContent ?? '';

  it('draws nothing while no away runs, and a change of the sign still draws it', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'away');
    expect(document.querySelector('.away-page')).not.toBeNull();
    expect(await commitsOver(base, range(1, 20))).toBe(0);

    const running = homeSnap(base.now, (s) => (s.away = { ...fixed.away, id: 'away_2', start: base.now - 10_000, end: null }));
    expect(await commitsOver(running, [21])).toBeGreaterThan(0);
    expect(watch()).toContain('31 秒');
  });

  it('while an away runs, draws each second so its watch moves', async () => {
    const base = homeSnap(at(10, 0, 1), (s) => (s.away = { ...fixed.away, start: s.now - 5_000, end: null }));
    await mount(base, 'away');
    expect(watch()).toContain('5 秒');
    expect(await commitsOver(base, range(1, 3))).toBeGreaterThanOrEqual(3);
    expect(watch()).toContain('8 秒');
  });
});

/**
 * `base` some seconds later with nobody at the desk: only the clock and the
 * publication count moved, and every other member is the object the page
 * already holds, as after a delta of the clock's members.
 */
function clockOnly(base: Loose, seconds: number): Snapshot {
  return { ...base, now: base.now + seconds * 1000, version: base.version + seconds } as unknown as Snapshot;
}

/** Like `commitsOver`, with only the clock moving. */
async function clockCommits(base: Loose, seconds: readonly number[]): Promise<number> {
  const before = commits.count;
  held = base;
  for (const n of seconds) {
    vi.setSystemTime(base.now + n * 1000);
    act(() => bridge.emitSnapshot(clockOnly(base, n)));
  }
  await settle();
  return commits.count - before;
}

describe('the settings sheet with only the clock moving', () => {
  const head = () => document.querySelector('.settings-page')?.textContent ?? '';

  it.each([
    { what: 'the overview', section: null },
    { what: 'an editing section', section: 'reminders' },
  ])('$what draws nothing again, and a change of the settings still draws it', async ({ section }) => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'settings', section);
    expect(document.querySelector('.settings-page')).not.toBeNull();
    expect(await clockCommits(base, range(1, 20))).toBe(0);

    const renamed = homeSnap(base.now, (s) => (s.settings.nickname = '小河狸'));
    expect(await clockCommits(renamed, [21])).toBeGreaterThan(0);
  });

  it("the overview's tray line follows a snooze running out", async () => {
    const base = homeSnap(at(10, 0, 1), (s) => {
      s.runtime.snoozeUntil = at(10, 0, 30);
      s.settings.desktop.trayShowStatus = true;
    });
    await mount(base, 'settings');
    expect(head()).toContain('稍后提醒');
    expect(await clockCommits(base, range(1, 10))).toBe(0);
    expect(await clockCommits(base, range(11, 40))).toBeGreaterThan(0);
    expect(head()).not.toContain('稍后提醒');
  });
});

describe('the books that list the history, with only the clock moving', () => {
  const newRecord = (s: Loose) => {
    const id = 'evt_clock_test';
    s.events = [...s.events, { ...s.events[0], id, startTime: s.now - 60_000, endTime: s.now - 60_000, createdAt: s.now - 60_000, amountMl: 180 }];
    s.historyRevision = 2;
  };

  it.each([
    { what: "the diary's day page", param: 'book:home', shown: '.diary-book--home' },
    { what: 'the weekly page', param: 'book:review', shown: '.diary-book--weekly' },
    { what: 'the keepsakes', param: 'book:collection', shown: '.diary-book--collection' },
    { what: 'the records flap', param: 'book:records', shown: '.records__strips' },
    { what: 'the ticket book', param: 'book:tickets', shown: '.ticket-book' },
  ])('$what draws nothing again, and a new record still draws it', async ({ param, shown }) => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'life', param);
    expect(document.querySelector(shown)).not.toBeNull();
    expect(await clockCommits(base, range(1, 20))).toBe(0);

    const changed = homeSnap(base.now, newRecord);
    expect(await clockCommits(changed, [21])).toBeGreaterThan(0);
    expect(document.querySelector(shown)).not.toBeNull();
  });

  it('the records flap lists a new record as it arrives', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'life', 'book:records');
    const strips = () => document.querySelectorAll('.records-strip').length;
    const before = strips();
    expect(await clockCommits(base, range(1, 5))).toBe(0);
    await clockCommits(homeSnap(base.now, newRecord), [6]);
    expect(strips()).toBe(before + 1);
    expect(screen.getByRole('button', { name: /喝水 · 180 ml/ })).toBeTruthy();
  });

  it("the diary's day page turns to the new day at the day's cut-off", async () => {
    // The development settings end the day at 04:00.
    const base = homeSnap(at(3, 59, 50));
    await mount(base, 'life', 'book:home');
    expect(await clockCommits(base, range(1, 5))).toBe(0);
    expect(await clockCommits(base, range(6, 15))).toBeGreaterThan(0);
  });

  it("the back-fill's quick times follow the clock by the minute", async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'life', 'book:records');
    fireEvent.click(screen.getByRole('button', { name: '补记一笔' }));
    await settle(50);
    const halfHour = () => screen.getByRole('button', { name: '半小时前' });
    fireEvent.click(halfHour());
    await settle(50);
    expect(halfHour().getAttribute('aria-pressed')).toBe('true');
    // Within the minute nothing draws; across it the chip is no longer the time chosen.
    expect(await clockCommits(base, range(1, 30))).toBe(0);
    expect(await clockCommits(base, range(31, 70))).toBeGreaterThan(0);
    expect(halfHour().getAttribute('aria-pressed')).toBe('false');
  });
});

describe('the travel page with only the clock moving', () => {
  it('draws nothing again with no trip under way', async () => {
    const base = homeSnap(at(10, 0, 1));
    await mount(base, 'travel');
    expect(document.querySelector('.travel-page')).not.toBeNull();
    expect(await clockCommits(base, range(1, 20))).toBe(0);
    // The page's own tick has stopped too.
    const before = commits.count;
    await settle(5000);
    expect(commits.count).toBe(before);
  });

  it('moves the road each second while a trip is under way', async () => {
    const start = at(10, 0, 1);
    const trip = { ...fixed.travel.active, status: 'outbound', startedAt: start - 60_000, endsAt: start + 3_600_000 };
    const base = homeSnap(start, (s) => (s.travel = { ...s.travel, active: trip }));
    await mount(base, 'travel');
    expect(await clockCommits(base, range(1, 3))).toBeGreaterThanOrEqual(3);
  });
});
