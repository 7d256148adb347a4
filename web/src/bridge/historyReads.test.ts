import { describe, expect, it } from 'vitest';
import {
  dayEventsAnswer,
  dayPageEvents,
  historyWindow,
  isDayKey,
  readDisagreements,
  recordAnswer,
  recordsAnswer,
  shownRecord,
  windowRecords,
  windowStartKey,
  type DayEventsAnswer,
} from './historyReads';
import type { CareEvent, CareType, Snapshot } from './snapshot';
import { careEvent } from './testCareEvent';

const at = (m: number, d: number, h: number, min = 0) => new Date(2025, m - 1, d, h, min).getTime();

const evt = (id: string, startTime: number, types: CareType[] = ['water']) => careEvent(id, startTime, { types });

const noMarks = { undo: null, charge: null, celebration: null, away: null };
const ids = (events: readonly CareEvent[]) => events.map((e) => e.id);

describe('the window', () => {
  // Wednesday 12 March 2025; the week began on Monday the 10th.
  const now = at(3, 12, 10);
  const events = [
    evt('sun-late', at(3, 9, 23)),
    evt('mon-early', at(3, 10, 2)), // before a cut-off of 3 it is still Sunday
    evt('mon', at(3, 10, 9)),
    evt('old', at(2, 1, 9)),
    evt('backfill-thu', at(3, 13, 8)), // a later day (the clock went back) stays in
    evt('today', at(3, 12, 9)),
  ];

  it.each([
    ['no cut-off', 0, ['mon-early', 'mon', 'backfill-thu', 'today']],
    ['a cut-off of 3 files the early Monday hours under Sunday', 3, ['mon', 'backfill-thu', 'today']],
  ])('holds the days from the week\'s Monday on, in stored order: %s', (_name, cutoff, want) => {
    expect(ids(historyWindow(events, now, cutoff, noMarks))).toEqual(want);
  });

  it('holds an older event that a mark names, wherever it is stored', () => {
    const marks = { ...noMarks, undo: { eventId: 'old' }, away: { inferredEventId: 'sun-late' } } as never;
    expect(ids(historyWindow(events, now, 0, marks))).toEqual(['sun-late', 'mon-early', 'mon', 'old', 'backfill-thu', 'today']);
  });

  it('on Sunday night before the cut-off the week is still the one that began last Monday', () => {
    const mondayOneAm = at(3, 17, 1);
    expect(ids(historyWindow(events, mondayOneAm, 3, noMarks))).toEqual(['mon', 'backfill-thu', 'today']);
    expect(ids(historyWindow(events, mondayOneAm, 0, noMarks))).toEqual([]);
  });
});

describe('the read answers', () => {
  it('a day: every event of the logical day with the cut-off, in stored order', () => {
    const events = [evt('b', at(3, 5, 20)), evt('a', at(3, 5, 9)), evt('next-early', at(3, 6, 2)), evt('other', at(3, 7, 9))];
    expect(ids(dayEventsAnswer(events, '2025-03-05', 0, 4).events)).toEqual(['b', 'a']);
    expect(dayEventsAnswer(events, '2025-03-05', 3, 4)).toMatchObject({ dayKey: '2025-03-05', historyRevision: 4 });
    expect(ids(dayEventsAnswer(events, '2025-03-05', 3, 4).events)).toEqual(['b', 'a', 'next-early']);
  });

  it('records: the 60 newest of the filter, newest first, the later stored first on a tie, with the total', () => {
    const events: CareEvent[] = [];
    for (let i = 0; i < 70; i += 1) events.push(evt(`w${i}`, at(1, 1, 8) + i * 60_000, i % 2 === 0 ? ['water'] : ['eyes']));
    const tieTime = at(2, 1, 8);
    events.push(evt('tie-first', tieTime, ['water', 'eyes']), evt('tie-second', tieTime, ['water']));

    const all = recordsAnswer(events, 'all', 9);
    expect(all).toMatchObject({ filter: 'all', total: 72, historyRevision: 9 });
    expect(all.events).toHaveLength(60);
    expect(ids(all.events).slice(0, 3)).toEqual(['tie-second', 'tie-first', 'w69']);
    expect(all.events[59].id).toBe('w12');

    const eyes = recordsAnswer(events, 'eyes', 9);
    expect(eyes.total).toBe(36);
    expect(ids(eyes.events).slice(0, 2)).toEqual(['tie-first', 'w69']);
    expect(recordsAnswer(events, 'movement', 9)).toEqual({ filter: 'movement', historyRevision: 9, total: 0, events: [] });
  });

  it('one record by id, or null', () => {
    const events = [evt('a', 1), evt('b', 2)];
    expect(recordAnswer(events, 'b', 3)).toEqual({ historyRevision: 3, event: events[1] });
    expect(recordAnswer(events, 'gone', 3)).toEqual({ historyRevision: 3, event: null });
  });

  it.each([
    ['2025-03-05', true],
    ['2024-02-29', true],
    ['2025-02-29', false],
    ['2025-3-5', false],
    ['2025-03-05T00', false],
    [20250305, false],
  ])('day key %s is %s', (key, ok) => {
    expect(isDayKey(key)).toBe(ok);
  });
});

describe('what a page shows', () => {
  const now = at(3, 12, 10);
  const window = [evt('mon', at(3, 10, 9)), evt('today', at(3, 12, 9))];
  const oldAnswer: DayEventsAnswer = { dayKey: '2025-03-01', historyRevision: 2, events: [evt('old', at(3, 1, 9))] };

  it('a day of the week from the window, an older day only from its own answer', () => {
    expect(ids(dayPageEvents(window, null, '2025-03-10', now, 0)!)).toEqual(['mon']);
    expect(dayPageEvents(window, null, '2025-03-11', now, 0)).toEqual([]);
    expect(ids(dayPageEvents(window, oldAnswer, '2025-03-01', now, 0)!)).toEqual(['old']);
    // No answer, or another day's: nothing to show yet, which is not an empty day.
    expect(dayPageEvents(window, null, '2025-03-01', now, 0)).toBeNull();
    expect(dayPageEvents(window, oldAnswer, '2025-03-02', now, 0)).toBeNull();
    expect(dayPageEvents(window, { ...oldAnswer, dayKey: '2025-03-02', events: [] }, '2025-03-02', now, 0)).toEqual([]);
  });

  it.each(['all', 'water', 'eyes', 'movement'] as const)(
    'before the records answer, the window draws the head of the %s answer: its days only, newest first',
    (filter) => {
      const events = [
        evt('old', at(2, 1, 9), ['water', 'eyes']),
        evt('mon', at(3, 10, 9), ['eyes']),
        evt('tie-a', at(3, 11, 8)),
        evt('tie-b', at(3, 11, 8), ['water', 'movement']),
        evt('today', at(3, 12, 9)),
      ];
      // The undo mark brings the old record into the window; it is not the head of any list.
      const held = historyWindow(events, now, 0, { ...noMarks, undo: { eventId: 'old' } } as never);
      const drawn = windowRecords(held, filter, windowStartKey(now, 0), 0);
      const answer = recordsAnswer(events, filter, 1).events;
      expect(ids(drawn)).not.toContain('old');
      expect(ids(answer.slice(0, drawn.length))).toEqual(ids(drawn));
    },
  );

  it('a record from the window, else the list, else its own answer', () => {
    const listed = evt('listed', at(2, 2, 9));
    const alone = evt('alone', at(1, 2, 9));
    const list = { filter: 'all' as const, historyRevision: 1, total: 3, events: [listed] };
    expect(shownRecord('today', window, list, null)?.id).toBe('today');
    expect(shownRecord('listed', window, list, null)).toBe(listed);
    expect(shownRecord('alone', window, list, { historyRevision: 1, event: alone })).toBe(alone);
    expect(shownRecord('alone', window, list, { historyRevision: 1, event: null })).toBeNull();
    expect(shownRecord('alone', window, list, { historyRevision: 1, event: listed })).toBeNull();
  });
});

describe('a read against the frame beside it', () => {
  const now = at(3, 12, 10);
  const whole = [evt('old', at(3, 1, 9)), evt('mon', at(3, 10, 9)), evt('today', at(3, 12, 9), ['eyes']), evt('old2', at(3, 1, 20))];
  const frame = {
    now,
    settings: { work: { dayCutoffHour: 0 } },
    events: historyWindow(whole, now, 0, noMarks),
    eventsTotal: whole.length,
    historyRevision: 5,
  } as unknown as Snapshot;
  const honest = [
    { command: 'read_day_events' as const, args: { dayKey: '2025-03-01' }, answer: dayEventsAnswer(whole, '2025-03-01', 0, 5) },
    { command: 'read_day_events' as const, args: { dayKey: '2025-03-10' }, answer: dayEventsAnswer(whole, '2025-03-10', 0, 5) },
    { command: 'read_records' as const, args: { filter: 'all' }, answer: recordsAnswer(whole, 'all', 5) },
    { command: 'read_records' as const, args: { filter: 'eyes' }, answer: recordsAnswer(whole, 'eyes', 5) },
    { command: 'read_record' as const, args: { eventId: 'mon' }, answer: recordAnswer(whole, 'mon', 5) },
    { command: 'read_record' as const, args: { eventId: 'gone' }, answer: recordAnswer(whole, 'gone', 5) },
  ];

  it('finds nothing in answers made from the history the window came from', () => {
    expect(honest.flatMap((r) => readDisagreements(frame, r))).toEqual([]);
  });

  it.each([
    ['an older revision', honest[0], { ...honest[0].answer, historyRevision: 4 }, 'revision 4'],
    ['a day of the window told otherwise', honest[1], { ...honest[1].answer, events: [] }, 'the window holds that day otherwise'],
    ['an event of another day', honest[0], { ...honest[0].answer, events: [whole[1]] }, 'lies on 2025-03-10'],
    ['a total that is not the frame\'s', honest[2], { ...recordsAnswer(whole, 'all', 5), total: 3 }, 'total 3, eventsTotal 4'],
    ['records out of order', honest[2], { ...recordsAnswer(whole, 'all', 5), events: [whole[0], whole[2]] }, 'newer than the one before'],
    ['a stale copy of a windowed record', honest[4], { historyRevision: 5, event: { ...whole[1], note: '旧' } }, "differs from the window's copy"],
    ['no record where the window has one', honest[4], { historyRevision: 5, event: null }, 'the window holds it'],
  ])('finds %s', (_name, read, answer, text) => {
    expect(readDisagreements(frame, { ...read, answer }).join('\n')).toContain(text);
  });
});
