// The diary tests' snapshot and mount: a Wednesday morning at home with one
// reflection today, nothing else recorded.
import { act, render, screen, within } from '@testing-library/react';
import { vi } from 'vitest';
import { dayEventsAnswer, historyWindow, recordAnswer, recordsAnswer, type RecordFilter } from '../../../bridge/historyReads';
import fixed from '../../../bridge/mockSnapshot.json';
import type { CareEvent, Snapshot } from '../../../bridge/snapshot';
import { makeTestBridge, type TestBridge } from '../../../bridge/testBridge';
import { careEvent } from '../../../bridge/testCareEvent';
import { AppProvider } from '../../../state/AppProvider';
import { HomeScene } from '../HomeScene';
import { useHomeTestEnv } from '../test_env';
import { wholeText } from '../../../ui/testWholeText';

// Wednesday 12 March 2025, 10:00 local time.
export const NOW = new Date(2025, 2, 12, 10, 0, 0).getTime();
export const at = (d: number, h: number, m = 0) => new Date(2025, 2, d, h, m).getTime();

export type Fields = Record<string, unknown>;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Loose = Record<string, any>;

/** A glass of 300 ml unless `extra` says otherwise. */
export const evt = (id: string, startTime: number, extra: Partial<CareEvent> = {}) => careEvent(id, startTime, { amountMl: 300, ...extra });

export function snapWith(extra: (s: Loose) => void = () => undefined): Snapshot {
  const s = structuredClone(fixed) as unknown as Loose;
  s.now = NOW;
  s.settings.nickname = '阿獭';
  s.settings.work.dayCutoffHour = 0;
  s.settings.work.offworkHour = 18;
  s.settings.access.reducedMotion = false;
  s.travel = { ...s.travel, active: null, receipts: [] };
  s.away = null;
  s.guide = null;
  s.pet = { ...s.pet, wish: '', wishDate: '2000-01-01', wishAnswered: null, life: { ...s.pet.life, lastReturnedTripId: null } };
  s.events = [];
  s.reflections = [{ id: 'r1', date: '2025-03-12', text: '今天还不错', mood: 'good', createdAt: NOW, updatedAt: NOW }];
  s.goals = [];
  s.goalNudges = [];
  s.displayCollectionId = null;
  s.ai = { ...s.ai, ready: false, suggestions: [] };
  s.totals = { ...s.totals, energy: 100, stage: 0, stageName: '幼年' };
  extra(s);
  return s as unknown as Snapshot;
}

export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

/** The stored history behind the frames a diary test sends. */
interface History {
  events: readonly CareEvent[];
  revision: number;
  cutoff: number;
}

export interface DiaryBridge extends TestBridge {
  /** Stores `snap.events` as the whole history (a new revision when it changed) and sends its frame. */
  publish(snap: Snapshot): void;
  readonly history: History;
}

/** The frame a page receives when the back end stores `snap.events`: their window, their number and the revision. */
export function frameOf(snap: Snapshot, revision: number): Snapshot {
  const cutoff = snap.settings.work?.dayCutoffHour ?? 0;
  const out: Loose = {};
  for (const [key, value] of Object.entries(snap)) {
    if (key === 'eventsTotal' || key === 'historyRevision') continue;
    out[key] = value;
    if (key === 'events') {
      out.events = historyWindow(snap.events, snap.now, cutoff, snap);
      out.eventsTotal = snap.events.length;
      out.historyRevision = revision;
    }
  }
  return out as unknown as Snapshot;
}

/**
 * Mounts the home scene over a back end that stores `snap.events` as the
 * whole history: the page receives only its window, and the three history
 * reads answer from the whole list, unless `answers` says otherwise.
 */
export async function mount(snap: Snapshot, answers: Record<string, unknown> = {}, param: string | null = 'book:home'): Promise<DiaryBridge> {
  const history: History = { events: snap.events, revision: 1, cutoff: snap.settings.work?.dayCutoffHour ?? 0 };
  const reads = {
    read_day_events: (a: Fields) => dayEventsAnswer(history.events, a.dayKey as string, history.cutoff, history.revision),
    read_records: (a: Fields) => recordsAnswer(history.events, a.filter as RecordFilter, history.revision),
    read_record: (a: Fields) => recordAnswer(history.events, a.eventId as string, history.revision),
  };
  const base = makeTestBridge({
    get_snapshot: frameOf(snap, history.revision),
    update_peek: null,
    take_pending_route: null,
    get_local_weather: null,
    weekly_review: { days: [], careEvents: [], reflections: [] },
    ...reads,
    ...answers,
  });
  const bridge: DiaryBridge = Object.assign(base, {
    history,
    publish(next: Snapshot) {
      if (JSON.stringify(next.events) !== JSON.stringify(history.events)) history.revision += 1;
      history.events = next.events;
      history.cutoff = next.settings.work?.dayCutoffHour ?? 0;
      base.emitSnapshot(frameOf(next, history.revision));
    },
  });
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <HomeScene param={param} />
    </AppProvider>,
  );
  await settle();
  return bridge;
}

/** The innermost element holding `text` whole: a number kept beside its unit is drawn in pieces. */
export function byWholeText(text: string, root: HTMLElement = document.body): HTMLElement | null {
  return within(root).queryAllByText(wholeText(text))[0] ?? null;
}

export const sent = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Fields);
export const book = () => screen.getByRole('dialog', { name: '共用小册' });
export const title = () => book().querySelector('.diary-title')!.textContent;
export const bubble = () => document.querySelector('.speech-bubble')?.textContent ?? '';
export const banner = () => document.querySelector('.scene-celebration__banner')?.textContent ?? '';

/** The home scene's test set-up with the fake clock at NOW. */
export function useDiaryTestEnv(): void {
  useHomeTestEnv(NOW);
}
