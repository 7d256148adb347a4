import { readStorage } from './storage';

export type TimeOfDay = 'day' | 'dusk' | 'night';

const WORDS: readonly TimeOfDay[] = ['day', 'dusk', 'night'];

function asTimeOfDay(value: string | null | undefined): TimeOfDay | null {
  return WORDS.find((w) => w === value) ?? null;
}

export interface TimeOfDayOverrides {
  /** The page address's query part ("?timeOfDay=dusk&…"). */
  readonly search?: string;
  /** The stored "tova:theme" value. */
  readonly stored?: string | null;
}

// Overrides first (the address beats the hand-set storage value, which beats
// the user's setting), then the clock: dusk runs 18:30–20:00, night
// 20:00–06:00 in local time.
export function resolveTimeOfDay(now: number, theme: string | null | undefined, overrides?: TimeOfDayOverrides): TimeOfDay {
  const search = overrides?.search ?? (typeof location === 'undefined' ? '' : location.search);
  const fromAddress = asTimeOfDay(new URLSearchParams(search).get('timeOfDay'));
  if (fromAddress) return fromAddress;
  const stored = overrides && 'stored' in overrides ? overrides.stored : readStorage('tova:theme');
  const fromStorage = asTimeOfDay(stored);
  if (fromStorage) return fromStorage;
  if (theme === 'day' || theme === 'night') return theme;
  const local = new Date(now);
  const m = local.getHours() * 60 + local.getMinutes();
  if (m >= 1110 && m < 1200) return 'dusk';
  if (m >= 1200 || m < 360) return 'night';
  return 'day';
}

/**
 * `resolveTimeOfDay` for a clock that moves every second: the time of day
 * changes only on whole minutes, so the answer is worked out again (the
 * address and the storage read again) only when the minute or the theme
 * changed.
 */
export function timeOfDayByMinute(resolve: typeof resolveTimeOfDay = resolveTimeOfDay): (now: number, theme: string | null | undefined) => TimeOfDay {
  let minute = Number.NaN;
  let lastTheme: string | null | undefined;
  let value: TimeOfDay = 'day';
  return (now, theme) => {
    const m = Math.floor(now / 60_000);
    if (m !== minute || theme !== lastTheme) {
      minute = m;
      lastTheme = theme;
      value = resolve(now, theme);
    }
    return value;
  };
}
