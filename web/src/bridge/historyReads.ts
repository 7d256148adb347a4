// The care history as a page holds it: the frames carry only a window of
// the care events (the days of the current week, later days, and the events
// the undo, charge, celebration and away marks name), with the number of
// stored events and a revision that every change of the stored events
// raises. Anything older a page reads when it needs it, by three read-only
// commands. This file is the one description of those answers: their
// shapes, the pure functions that compute them from the whole event list
// (the development mode answers with them), and what a page shows from the
// window and an answer.

import type { CareEvent, CareType, Snapshot } from './snapshot';
import { dayKey, weekKey } from './dayKeys';

/** The records flap's filters, as `read_records` takes them. */
export const RECORD_FILTERS = ['all', 'water', 'eyes', 'movement'] as const;
export type RecordFilter = (typeof RECORD_FILTERS)[number];

/** How many records the flap lists: the newest of the filter. */
export const RECORDS_SHOWN = 60;

/** The refusal of a day key that is not a calendar date. */
export const DAY_KEY_REFUSAL = '日期格式应为 YYYY-MM-DD';

/** `read_day_events` {dayKey}: every stored event of that logical day, in stored order. */
export interface DayEventsAnswer {
  readonly dayKey: string;
  readonly historyRevision: number;
  readonly events: readonly CareEvent[];
}

/** `read_records` {filter}: the filter's total and its newest events, newest first. */
export interface RecordsAnswer {
  readonly filter: RecordFilter;
  readonly historyRevision: number;
  readonly total: number;
  readonly events: readonly CareEvent[];
}

/** `read_record` {eventId}: the event with its revisions, or null when none is stored. */
export interface RecordAnswer {
  readonly historyRevision: number;
  readonly event: CareEvent | null;
}

export interface HistoryReadArgs {
  readonly read_day_events: { readonly dayKey: string };
  readonly read_records: { readonly filter: RecordFilter };
  readonly read_record: { readonly eventId: string };
}

export interface HistoryReadAnswers {
  readonly read_day_events: DayEventsAnswer;
  readonly read_records: RecordsAnswer;
  readonly read_record: RecordAnswer;
}

export type HistoryReadCommand = keyof HistoryReadArgs;

// ---- the answers, from the whole stored list ----

/** True for "YYYY-MM-DD" naming a day of the calendar (no 30 February). */
export function isDayKey(key: unknown): key is string {
  if (typeof key !== 'string') return false;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(key);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

export function isRecordFilter(value: unknown): value is RecordFilter {
  return (RECORD_FILTERS as readonly unknown[]).includes(value);
}

/** Every event of the logical day `key` (the cut-off hour applied), in stored order. */
export function dayEventsAnswer(events: readonly CareEvent[], key: string, cutoffHour: number, historyRevision: number): DayEventsAnswer {
  return { dayKey: key, historyRevision, events: events.filter((e) => dayKey(e.startTime, cutoffHour) === key) };
}

function matches(e: CareEvent, filter: RecordFilter): boolean {
  return filter === 'all' || e.types.includes(filter as CareType);
}

/**
 * The filter's total and its 60 newest events by start time, newest first;
 * of two that started at the same moment the one stored later comes first.
 */
export function recordsAnswer(events: readonly CareEvent[], filter: RecordFilter, historyRevision: number): RecordsAnswer {
  const hits: { e: CareEvent; at: number }[] = [];
  events.forEach((e, at) => {
    if (matches(e, filter)) hits.push({ e, at });
  });
  hits.sort((a, b) => b.e.startTime - a.e.startTime || b.at - a.at);
  return { filter, historyRevision, total: hits.length, events: hits.slice(0, RECORDS_SHOWN).map((h) => h.e) };
}

export function recordAnswer(events: readonly CareEvent[], eventId: string, historyRevision: number): RecordAnswer {
  return { historyRevision, event: events.find((e) => e.id === eventId) ?? null };
}

// ---- the window ----

/** The marks of the host state that name events the page must hold whatever their day. */
export type WindowMarks = Pick<Snapshot, 'undo' | 'charge' | 'celebration' | 'away'>;

export function markedEventIds(marks: WindowMarks): Set<string> {
  const ids = new Set<string>();
  for (const id of [marks.undo?.eventId, marks.charge?.eventId, marks.celebration?.eventId, marks.away?.inferredEventId]) {
    if (typeof id === 'string' && id !== '') ids.add(id);
  }
  return ids;
}

/** The window's first day: the Monday of the week of `now`, on logical days. */
export function windowStartKey(now: number, cutoffHour: number): string {
  return weekKey(now, cutoffHour);
}

/**
 * The events a frame carries, in stored order: those whose logical day is
 * on or after the week's Monday (later days too, when the clock went back),
 * and any the marks name.
 */
export function historyWindow(events: readonly CareEvent[], now: number, cutoffHour: number, marks: WindowMarks): CareEvent[] {
  const first = windowStartKey(now, cutoffHour);
  const named = markedEventIds(marks);
  return events.filter((e) => dayKey(e.startTime, cutoffHour) >= first || named.has(e.id));
}

// ---- what a page shows ----

/** The snapshot's care history figures; a whole snapshot (no window) counts its own list. */
export function eventsTotalOf(snap: Pick<Snapshot, 'events'> & { readonly eventsTotal?: number }): number {
  return typeof snap.eventsTotal === 'number' ? snap.eventsTotal : (snap.events?.length ?? 0);
}

export function historyRevisionOf(snap: { readonly historyRevision?: number } | null | undefined): number | null {
  return typeof snap?.historyRevision === 'number' ? snap.historyRevision : null;
}

/** True when the window holds every event of the logical day `key`. */
export function dayInWindow(key: string, now: number, cutoffHour: number): boolean {
  return key >= windowStartKey(now, cutoffHour);
}

/**
 * The events a day page lists for `key`: the window's when the window holds
 * that day, else the answer's when it is that day's; null while there is no
 * answer to show (the page then keeps what it showed).
 */
export function dayPageEvents(
  window: readonly CareEvent[],
  answer: DayEventsAnswer | null | undefined,
  key: string,
  now: number,
  cutoffHour: number,
): readonly CareEvent[] | null {
  if (dayInWindow(key, now, cutoffHour)) return window.filter((e) => dayKey(e.startTime, cutoffHour) === key);
  return answer && answer.dayKey === key ? answer.events : null;
}

/**
 * The strips a records list can draw from the window alone, before its read
 * answers: the filter's events of the window's days (not the older ones its
 * marks name), newest first as `recordsAnswer` orders them, so they are the
 * head of the answer to come.
 */
export function windowRecords(window: readonly CareEvent[], filter: RecordFilter, firstKey: string, cutoffHour: number): readonly CareEvent[] {
  return recordsAnswer(
    window.filter((e) => dayKey(e.startTime, cutoffHour) >= firstKey),
    filter,
    0,
  ).events;
}

/**
 * The record a panel shows for `id`: the window's copy (always current),
 * else the list answer's, else the one-record answer's; null when none of
 * them holds it (an answered null: the record is gone).
 */
export function shownRecord(
  id: string,
  window: readonly CareEvent[],
  list: RecordsAnswer | null | undefined,
  one: RecordAnswer | null | undefined,
): CareEvent | null {
  return window.find((e) => e.id === id) ?? list?.events.find((e) => e.id === id) ?? (one?.event?.id === id ? one.event : null);
}

// ---- a read checked against the frame it was read beside ----

export interface ReadExchange {
  readonly command: HistoryReadCommand;
  readonly args: Record<string, unknown>;
  readonly answer: unknown;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Where an answer and the snapshot a page held when it was given disagree,
 * as texts; none when the page shows the same whichever it draws from: the
 * same revision, the window's own copy of every event both hold, a day of
 * the window read as the window has it, and the records' total of every
 * event counted as the snapshot counts them.
 */
export function readDisagreements(snap: Snapshot, read: ReadExchange): string[] {
  const out: string[] = [];
  const answer = (read.answer ?? {}) as Record<string, unknown>;
  const name = `${read.command} ${JSON.stringify(read.args)}`;
  if (answer.historyRevision !== snap.historyRevision) {
    out.push(`${name}: revision ${String(answer.historyRevision)}, the frame's ${snap.historyRevision}`);
  }
  const cutoff = snap.settings.work?.dayCutoffHour ?? 0;
  const windowCopy = new Map(snap.events.map((e) => [e.id, e]));
  const checkCopies = (events: readonly CareEvent[]) => {
    for (const e of events) {
      const held = windowCopy.get(e.id);
      if (held && !same(held, e)) out.push(`${name}: ${e.id} differs from the window's copy`);
    }
  };
  if (read.command === 'read_day_events') {
    const a = answer as unknown as DayEventsAnswer;
    const key = String(read.args.dayKey);
    if (a.dayKey !== key) out.push(`${name}: answered for ${a.dayKey}`);
    const events = a.events ?? [];
    for (const e of events) if (dayKey(e.startTime, cutoff) !== key) out.push(`${name}: ${e.id} lies on ${dayKey(e.startTime, cutoff)}`);
    checkCopies(events);
    const fromWindow = dayPageEvents(snap.events, null, key, snap.now, cutoff);
    if (fromWindow !== null && !same(fromWindow, events)) out.push(`${name}: the window holds that day otherwise`);
  } else if (read.command === 'read_records') {
    const a = answer as unknown as RecordsAnswer;
    const events = a.events ?? [];
    if (a.filter !== read.args.filter) out.push(`${name}: answered for ${a.filter}`);
    if (read.args.filter === 'all' && a.total !== snap.eventsTotal) out.push(`${name}: total ${a.total}, eventsTotal ${snap.eventsTotal}`);
    if (events.length > RECORDS_SHOWN || events.length > a.total) out.push(`${name}: ${events.length} events of ${a.total}`);
    for (let i = 1; i < events.length; i += 1) {
      if (events[i].startTime > events[i - 1].startTime) out.push(`${name}: ${events[i].id} is newer than the one before it`);
    }
    checkCopies(events);
  } else {
    const a = answer as unknown as RecordAnswer;
    const id = String(read.args.eventId);
    if (a.event) {
      if (a.event.id !== id) out.push(`${name}: answered ${a.event.id}`);
      checkCopies([a.event]);
    } else if (windowCopy.has(id)) {
      out.push(`${name}: no record, but the window holds it`);
    }
  }
  return out;
}
