import { describe, expect, it } from 'vitest';
import type { PageRoute } from '../bridge/snapshot';
import { mapLegacyPage } from './legacyRoutes';

describe('mapLegacyPage', () => {
  const cases: [PageRoute, PageRoute | null][] = [
    [{ page: 'journal' }, { page: 'life', param: 'book:home' }],
    [{ page: 'today', param: 'x' }, { page: 'life', param: 'book:home' }],
    [{ page: 'review' }, { page: 'life', param: 'book:review' }],
    [{ page: 'growth' }, { page: 'life', param: 'book:growth' }],
    [{ page: 'care' }, { page: 'life', param: 'book:records' }],
    [{ page: 'records' }, { page: 'life', param: 'book:records' }],
    [{ page: 'rhythm' }, { page: 'life', param: 'book:records' }],
    [{ page: 'recovery' }, { page: 'life', param: 'book:records' }],
    [{ page: 'record', param: 'evt_42' }, { page: 'life', param: 'book:record:evt_42' }],
    [{ page: 'record' }, { page: 'life', param: 'book:records' }],
    [{ page: 'record', param: null }, { page: 'life', param: 'book:records' }],
    [{ page: 'record', param: '' }, { page: 'life', param: 'book:records' }],
    [{ page: 'action', param: 'eyes' }, { page: 'life', param: 'action:eyes' }],
    [{ page: 'action' }, { page: 'life', param: 'action:water' }],
    // current names are not legacy
    [{ page: 'life', param: 'book:home' }, null],
    [{ page: 'rest' }, null],
    [{ page: 'travel' }, null],
    [{ page: 'away' }, null],
    [{ page: 'settings', param: 'about' }, null],
    [{ page: 'Journal' }, null],
  ];
  it.each(cases)('%j becomes %j', (route, mapped) => {
    expect(mapLegacyPage(route)).toEqual(mapped);
  });
});
