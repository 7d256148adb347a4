import { describe, expect, it } from 'vitest';
import {
  addDays,
  dayKey,
  dayKeyToTime,
  formatClock,
  formatDayKey,
  formatLooseDate,
  formatMinutes,
  formatMonthDay,
  formatMonthDayTime,
  formatSeconds,
  weekKey,
} from './time';

// A zone with clock changes, so day and week keys are checked where a day has
// 23 or 25 hours. Local times below are built with the Date constructor, which
// reads them in this zone. It is set before the tables below are built; each
// test file runs in a worker of its own, so no other file sees it.
process.env.TZ = 'America/New_York';

const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0, ms = 0) =>
  new Date(y, mo - 1, d, h, mi, s, ms).getTime();

describe('the zone under test', () => {
  it('has its clock changes where the tables expect them', () => {
    // 2024-03-10 is 23 hours long, 2024-11-03 25 hours.
    expect(at(2024, 3, 11) - at(2024, 3, 10)).toBe(23 * 3_600_000);
    expect(at(2024, 11, 4) - at(2024, 11, 3)).toBe(25 * 3_600_000);
  });
});

describe('dayKey', () => {
  const cases: [string, number, number | undefined, string][] = [
    ['02:30 with cutoff 4 is still yesterday', at(2024, 5, 15, 2, 30), 4, '2024-05-14'],
    ['a cutoff above 6 counts as 6', at(2024, 5, 15, 6, 30), 9, '2024-05-15'],
    ['a cutoff above 6 counts as 6 (before it)', at(2024, 5, 15, 5, 59), 9, '2024-05-14'],
    ['cutoff 2.6 counts as 3 (02:59)', at(2024, 5, 15, 2, 59), 2.6, '2024-05-14'],
    ['cutoff 2.6 counts as 3 (03:00)', at(2024, 5, 15, 3, 0), 2.6, '2024-05-15'],
    ['a negative cutoff counts as 0', at(2024, 5, 15, 0, 1), -3, '2024-05-15'],
    ['no cutoff: midnight starts the day', at(2024, 5, 15, 0, 0), undefined, '2024-05-15'],
    ['one millisecond before midnight', at(2024, 5, 14, 23, 59, 59, 999), 0, '2024-05-14'],
    ['the short day, late evening', at(2024, 3, 10, 23, 30), 0, '2024-03-10'],
    // The cutoff moves the instant back by whole hours, as the back end does,
    // so on the morning the clocks spring forward the day turns an hour later.
    ['spring-forward morning with cutoff 4 (04:30 local)', at(2024, 3, 10, 4, 30), 4, '2024-03-09'],
    ['spring-forward morning with cutoff 4 (05:00 local)', at(2024, 3, 10, 5, 0), 4, '2024-03-10'],
    ['fall-back morning with cutoff 4 (03:00 local)', at(2024, 11, 3, 3, 0), 4, '2024-11-03'],
    ['fall-back morning with cutoff 4 (02:59 local)', at(2024, 11, 3, 2, 59), 4, '2024-11-02'],
    ['the long day, late evening', at(2024, 11, 3, 23, 30), 0, '2024-11-03'],
    ['single-digit month and day are padded', at(2024, 1, 5, 12), 0, '2024-01-05'],
  ];
  it.each(cases)('%s', (_name, ms, cutoff, key) => {
    expect(dayKey(ms, cutoff)).toBe(key);
  });
});

describe('weekKey', () => {
  const cases: [string, number, number | undefined, string][] = [
    ['a Sunday at 23:00 belongs to the Monday six days before', at(2024, 5, 19, 23), 0, '2024-05-13'],
    ['a Monday at 01:00 with cutoff 2 belongs to the week before', at(2024, 5, 20, 1), 2, '2024-05-13'],
    ['a Monday at 02:00 with cutoff 2 starts its week', at(2024, 5, 20, 2), 2, '2024-05-20'],
    ['a week across the new year', at(2025, 1, 2, 10), 0, '2024-12-30'],
    ['the Sunday that ends a year', at(2023, 12, 31, 12), 0, '2023-12-25'],
    ['a new year that starts on a Monday', at(2024, 1, 1, 0, 0), 0, '2024-01-01'],
    ['new year morning with cutoff 6 is still last year', at(2024, 1, 1, 5), 6, '2023-12-25'],
    ['the week of the spring change', at(2024, 3, 13, 12), 0, '2024-03-11'],
    ['the spring-change Sunday', at(2024, 3, 10, 22), 0, '2024-03-04'],
    ['the week of the autumn change', at(2024, 11, 3, 23, 30), 0, '2024-10-28'],
    ['a leap day', at(2024, 2, 29, 9), 0, '2024-02-26'],
  ];
  it.each(cases)('%s', (_name, ms, cutoff, key) => {
    expect(weekKey(ms, cutoff)).toBe(key);
  });
});

describe('addDays and dayKeyToTime', () => {
  const cases: [string, number, string][] = [
    ['2024-03-09', 1, '2024-03-10'],
    ['2024-03-10', 1, '2024-03-11'],
    ['2024-11-03', 1, '2024-11-04'],
    ['2024-11-04', -1, '2024-11-03'],
    ['2024-12-31', 1, '2025-01-01'],
    ['2025-01-01', -1, '2024-12-31'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2023-02-28', 1, '2023-03-01'],
    ['2024-03-01', -30, '2024-01-31'],
    ['2024-05-15', 0, '2024-05-15'],
    ['2024-05', 0, '2024-05-01'],
    ['2024', 0, '2024-01-01'],
  ];
  it.each(cases)('%s plus %i days is %s', (key, n, expected) => {
    expect(addDays(key, n)).toBe(expected);
  });

  it('counts a day with a clock change as one day', () => {
    let key = '2024-03-01';
    for (let i = 0; i < 300; i += 1) key = addDays(key, 1);
    expect(key).toBe('2024-12-26');
  });

  it('gives local midnight, also on both clock-change days', () => {
    for (const key of ['2024-05-15', '2024-03-10', '2024-11-03', '2024-03-11']) {
      const t = new Date(dayKeyToTime(key));
      expect([t.getHours(), t.getMinutes()]).toEqual([0, 0]);
      expect(dayKey(t.getTime())).toBe(key);
    }
    expect(dayKeyToTime('2024-11-04') - dayKeyToTime('2024-11-03')).toBe(25 * 3_600_000);
  });
});

describe('formatters', () => {
  it('writes clock, month-day and loose dates without or with zeros as each asks', () => {
    const t = at(2024, 3, 7, 9, 5);
    expect(formatClock(t)).toBe('09:05');
    expect(formatClock(at(2024, 3, 7, 0, 0))).toBe('00:00');
    expect(formatMonthDay(t)).toBe('3月7日');
    expect(formatMonthDayTime(t)).toBe('3月7日 09:05');
    expect(formatLooseDate(t)).toBe('2024-3-7');
    expect(formatLooseDate(at(2024, 12, 25, 23, 59))).toBe('2024-12-25');
    expect(formatDayKey('2024-03-07')).toBe('3月7日');
    expect(formatDayKey('2024-11-30')).toBe('11月30日');
  });

  const minutes: [number, string][] = [
    [0, '0 分钟'],
    [29_999, '0 分钟'],
    [30_000, '1 分钟'],
    [59 * 60_000, '59 分钟'],
    [59.5 * 60_000, '1 小时'],
    [90 * 60_000, '1 小时 30 分钟'],
    [120 * 60_000, '2 小时'],
    [125 * 60_000, '2 小时 5 分钟'],
  ];
  it.each(minutes)('formatMinutes(%i) is %s', (ms, text) => {
    expect(formatMinutes(ms)).toBe(text);
  });

  const seconds: [number, string][] = [
    [-5_000, '0 秒'],
    [0, '0 秒'],
    [59_999, '59 秒'],
    [60_000, '1 分钟'],
    [119_999, '1 分钟'],
    [3_599_999, '59 分钟'],
    [3_600_000, '1 小时'],
    [5_430_000, '1 小时 30 分钟'],
  ];
  it.each(seconds)('formatSeconds(%i) is %s', (ms, text) => {
    expect(formatSeconds(ms)).toBe(text);
  });
});
