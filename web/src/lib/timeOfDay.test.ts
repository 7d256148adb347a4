import { describe, expect, it, vi } from 'vitest';
import { resolveTimeOfDay, timeOfDayByMinute, type TimeOfDay } from './timeOfDay';

// Local wall-clock times, whatever zone the tests run in.
const at = (h: number, m: number, s: number, ms = 0) => new Date(2025, 2, 12, h, m, s, ms).getTime();
const none = { search: '', stored: null };

describe('resolveTimeOfDay by the clock (theme auto, no overrides)', () => {
  const cases: [string, number, TimeOfDay][] = [
    ['18:29:59.999', at(18, 29, 59, 999), 'day'],
    ['18:30:00', at(18, 30, 0), 'dusk'],
    ['19:59:59', at(19, 59, 59), 'dusk'],
    ['20:00:00', at(20, 0, 0), 'night'],
    ['23:59:59', at(23, 59, 59), 'night'],
    ['00:00:00', at(0, 0, 0), 'night'],
    ['05:59:59', at(5, 59, 59), 'night'],
    ['06:00:00', at(6, 0, 0), 'day'],
    ['12:00:00', at(12, 0, 0), 'day'],
  ];
  it.each(cases)('%s is %s', (_label, now, expected) => {
    expect(resolveTimeOfDay(now, 'auto', none)).toBe(expected);
  });
});

describe('resolveTimeOfDay overrides', () => {
  const cases: [string, { theme: string | null; search: string; stored: string | null; now: number }, TimeOfDay][] = [
    ['theme day at 23:00 stays day', { theme: 'day', search: '', stored: null, now: at(23, 0, 0) }, 'day'],
    ['theme night at noon is night', { theme: 'night', search: '', stored: null, now: at(12, 0, 0) }, 'night'],
    ['theme dusk is not a setting value and falls through', { theme: 'dusk', search: '', stored: null, now: at(12, 0, 0) }, 'day'],
    ['unknown theme falls through to the clock', { theme: 'sepia', search: '', stored: null, now: at(21, 0, 0) }, 'night'],
    ['stored tova:theme beats the setting', { theme: 'day', search: '', stored: 'night', now: at(12, 0, 0) }, 'night'],
    ['stored dusk is accepted', { theme: 'auto', search: '', stored: 'dusk', now: at(12, 0, 0) }, 'dusk'],
    ['an unknown stored word is ignored', { theme: 'night', search: '', stored: 'noon', now: at(12, 0, 0) }, 'night'],
    ['the address beats storage and setting', { theme: 'night', search: '?token=a&timeOfDay=dusk', stored: 'day', now: at(12, 0, 0) }, 'dusk'],
    ['an unknown address value is ignored', { theme: 'auto', search: '?timeOfDay=evening', stored: null, now: at(12, 0, 0) }, 'day'],
  ];
  it.each(cases)('%s', (_label, { theme, search, stored, now }, expected) => {
    expect(resolveTimeOfDay(now, theme, { search, stored })).toBe(expected);
  });
});

describe('timeOfDayByMinute', () => {
  it('works the answer out again only when the minute or the theme changes', () => {
    const resolve = vi.fn((now: number, theme: string | null | undefined) => resolveTimeOfDay(now, theme, none));
    const at_ = timeOfDayByMinute(resolve);
    // The clock ticking within 18:29 asks once.
    for (let s = 0; s < 60; s++) expect(at_(at(18, 29, s), 'auto')).toBe('day');
    expect(resolve).toHaveBeenCalledTimes(1);
    // The next minute is dusk, at once.
    expect(at_(at(18, 30, 0), 'auto')).toBe('dusk');
    expect(resolve).toHaveBeenCalledTimes(2);
    // A changed theme is followed within the same minute.
    expect(at_(at(18, 30, 1), 'night')).toBe('night');
    expect(at_(at(18, 30, 2), 'night')).toBe('night');
    expect(resolve).toHaveBeenCalledTimes(3);
  });
});
