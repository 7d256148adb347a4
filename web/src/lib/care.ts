import type { CareType } from '../bridge/snapshot';

/** The fixed order of the care kinds: every list, loop and table follows it. */
export const careTypes: readonly CareType[] = ['water', 'eyes', 'movement'];

export const careLabels: Readonly<Record<CareType, string>> = {
  water: '喝水',
  eyes: '远眺',
  movement: '活动',
};

export function isCareType(value: unknown): value is CareType {
  return value === 'water' || value === 'eyes' || value === 'movement';
}
