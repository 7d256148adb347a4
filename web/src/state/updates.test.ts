import { describe, expect, it } from 'vitest';
import type { UpdateState } from '../bridge/events';
import { hasAvailableUpdate } from './updates';

const state = (fields: Partial<UpdateState>): UpdateState => ({
  status: 'available',
  currentVersion: '1.0.0',
  latestVersion: '1.1.0',
  force: false,
  ...fields,
});

describe('hasAvailableUpdate', () => {
  const cases: [string, UpdateState | null, string | null, boolean][] = [
    ['nothing known', null, null, false],
    ['available, nothing skipped', state({}), null, true],
    ['available, another version skipped', state({}), '1.0.5', true],
    ['available, this version skipped', state({}), '1.1.0', false],
    ['forced, this version skipped', state({ force: true }), '1.1.0', true],
    ['up to date', state({ status: 'upToDate' }), null, false],
    ['available without a version', state({ latestVersion: '' }), null, false],
    ['unconfigured', state({ status: 'unconfigured', force: true }), null, false],
  ];
  it.each(cases)('%s', (_label, info, dismissed, expected) => {
    expect(hasAvailableUpdate(info, dismissed)).toBe(expected);
  });
});
