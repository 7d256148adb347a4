export type MoodLevel = 'low' | 'ok' | 'good' | 'great';

/** The moods a reflection can carry, lowest first. */
export const moodLevels: readonly MoodLevel[] = ['low', 'ok', 'good', 'great'];

export const moodLabels: Readonly<Record<MoodLevel, string>> = {
  low: '有点低',
  ok: '还行',
  good: '不错',
  great: '很好',
};
