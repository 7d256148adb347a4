import { describe, expect, it } from 'vitest';
import type { TripReceiptView } from '../../bridge/snapshot';
import { bookPages, pageOfReceipt, sortedForBook } from './book_model';
import {
  checkOrigin,
  initialOrigin,
  looksForeign,
  overlayFor,
  rangeOf,
  remainingWords,
  souvenirKind,
  souvenirStory,
  SOUVENIR_PLACEHOLDER,
  stripPercent,
  tripTiming,
  whisper,
  type WhisperInput,
} from './model';

const MIN = 60_000;

describe('the trip clock', () => {
  it.each([
    [0, '马上就回到木桥边啦'],
    [-5_000, '马上就回到木桥边啦'],
    [59_000, '不到 1 分钟'],
    [60_000, '还有约 1 分钟'],
    [60_001, '还有约 2 分钟'],
    [59 * MIN, '还有约 59 分钟'],
    [60 * MIN, '还有约 1 小时'],
    [61 * MIN, '还有约 1 小时 1 分'],
    [125 * MIN - 1, '还有约 2 小时 5 分'],
  ])('%i ms left reads "%s"', (ms, words) => {
    expect(remainingWords(ms)).toBe(words);
  });

  it('turns for home at 70 % of the way and is back at endsAt', () => {
    const trip = { startedAt: 0, endsAt: 100_000 };
    expect(tripTiming(trip, 69_000)).toMatchObject({ state: 'outbound', returning: false, arrived: false });
    expect(tripTiming(trip, 70_000)).toMatchObject({ state: 'returning', returning: true, arrived: false });
    expect(tripTiming(trip, 100_000)).toMatchObject({ state: 'arrived', returning: false, arrived: true, progress: 1 });
    expect(tripTiming(null, 5)).toMatchObject({ state: null, arrived: false });
  });

  it('a zero-length trip is not a division by zero, and the strip stays off both ends until arrival', () => {
    expect(tripTiming({ startedAt: 10, endsAt: 10 }, 9).progress).toBe(0);
    const strip = (now: number) => stripPercent(tripTiming({ startedAt: 0, endsAt: 1000 }, now));
    expect([strip(-50), strip(0), strip(500), strip(990), strip(1000)]).toEqual([6, 6, 50, 94, 100]);
  });
});

describe('what the pet whispers', () => {
  const base: WhisperInput = {
    timing: tripTiming(null, 0),
    hasHome: true,
    changingOrigin: false,
    todayVitality: 20,
    firstTrip: false,
    homeLabel: '家',
    rangeLabel: '全城探索',
    stageName: '成长期',
  };
  const trip = { startedAt: 0, endsAt: 1000 };

  it('picks the first line that applies', () => {
    const cases: [Partial<WhisperInput>, string][] = [
      [{ timing: tripTiming(trip, 1000) }, '我顺着木桥回来啦'],
      [{ timing: tripTiming(trip, 200) }, '刚背着小包沿着林间小路出发啦'],
      [{ timing: tripTiming(trip, 500) }, '已经走出一大截路啦'],
      [{ timing: tripTiming(trip, 800) }, '正揣着路边拾到的小物迎面顺着小路往回赶呢'],
      [{ hasHome: false }, '把你想出发的城市贴在行李牌上'],
      [{ changingOrigin: true }, '把你想出发的城市贴在行李牌上'],
      [{ firstTrip: true, todayVitality: 3 }, '记一次喝水或远眺攒够 4 点今日活力，我就从家出发去全城探索～'],
      [{ firstTrip: false, todayVitality: 11 }, '日常出发需要 12 点今日活力，照顾自己几次攒够了就去全城探索～'],
      [{ firstTrip: true, todayVitality: 4 }, '我现在是成长期，点一下就能从家出发去全城探索～'],
    ];
    for (const [patch, part] of cases) expect(whisper({ ...base, ...patch })).toContain(part);
  });
});

describe('the origin form', () => {
  it('starts from the saved home, then the user city, then Shanghai', () => {
    const home = { label: '公司', city: '苏州', region: null, country: null, lat: 31.299, lon: 120.586, source: 'ip' };
    expect(initialOrigin(home, '杭州')).toEqual({ name: '公司', city: '苏州', lat: '31.30', lon: '120.59', source: 'ip' });
    expect(initialOrigin(null, ' 杭州市 ')).toEqual({ name: '杭州', city: '杭州', lat: '30.27', lon: '120.15', source: 'manual' });
    expect(initialOrigin(null, '湖北武汉')).toMatchObject({ city: '武汉', lat: '30.59' });
    expect(initialOrigin(null, ' 厦门 ')).toEqual({ name: '家', city: '厦门', lat: '31.23', lon: '121.47', source: 'manual' });
    expect(initialOrigin(null, '')).toEqual({ name: '家', city: '上海', lat: '31.23', lon: '121.47', source: 'manual' });
  });

  it('a located place looks foreign by its country, or without one by where it lies', () => {
    expect(looksForeign({ country: 'US', lat: 31, lon: 121 })).toBe(true);
    expect(looksForeign({ country: ' China ', lat: 0, lon: 0 })).toBe(false);
    expect(looksForeign({ country: '中国', lat: 31, lon: 121 })).toBe(false);
    expect(looksForeign({ country: null, lat: 31, lon: 121 })).toBe(false);
    expect(looksForeign({ country: '', lat: 60, lon: 121 })).toBe(true);
    expect(looksForeign({ country: null, lat: 31, lon: 140 })).toBe(true);
  });

  it('refuses bad coordinates before a missing name, and trims what it sends', () => {
    const ok = { name: ' 家 ', city: ' 上海 ', lat: '31.23', lon: '121.47', source: 'manual' as const };
    expect(checkOrigin(ok)).toEqual({ ok: true, args: { label: '家', city: '上海', lat: 31.23, lon: 121.47, source: 'manual' } });
    const cases: [Partial<typeof ok>, string][] = [
      [{ lat: '' }, '需要一个有效的经纬度'],
      [{ lat: 'abc' }, '需要一个有效的经纬度'],
      [{ lat: '90.5' }, '需要一个有效的经纬度'],
      [{ lon: '-181' }, '需要一个有效的经纬度'],
      [{ lat: 'Infinity' }, '需要一个有效的经纬度'],
      [{ lat: '', name: '' }, '需要一个有效的经纬度'],
      [{ name: '' }, '先写一个出发地名称'],
      [{ city: '  ' }, '先写一个出发地名称'],
    ];
    for (const [bad, message] of cases) expect(checkOrigin({ ...ok, ...bad })).toEqual({ ok: false, message });
  });
});

function receipt(no: number, patch: Partial<TripReceiptView> = {}): TripReceiptView {
  return { no, tripId: `trip_${no}`, tornAt: null, ...patch } as TripReceiptView;
}

describe('the receipt overlay', () => {
  const closed = { active: false, tripId: null };
  it('shows the newest receipt once, only untorn and above the last number shown', () => {
    expect(overlayFor([], 0, closed)).toEqual({ lastShown: 0, show: null });
    expect(overlayFor([receipt(3), receipt(2)], 0, closed)).toMatchObject({ lastShown: 3, show: { no: 3 } });
    expect(overlayFor([receipt(3)], 3, closed)).toEqual({ lastShown: 3, show: null });
    expect(overlayFor([receipt(4, { tornAt: 5 })], 3, closed)).toEqual({ lastShown: 3, show: null });
  });

  it('leaves the receipt to the receipt window when it prints the same trip', () => {
    expect(overlayFor([receipt(4)], 3, { active: true, tripId: 'trip_4' })).toEqual({ lastShown: 4, show: null });
    expect(overlayFor([receipt(4)], 3, { active: true, tripId: 'trip_9' })).toMatchObject({ show: { no: 4 } });
  });
});

describe('the book and the souvenirs', () => {
  it('lays receipts out newest first, two to a page', () => {
    const sorted = sortedForBook([receipt(1), receipt(3), receipt(2)]);
    expect(sorted.map((r) => r.no)).toEqual([3, 2, 1]);
    expect([bookPages(0), bookPages(1), bookPages(2), bookPages(3)]).toEqual([1, 1, 1, 2]);
    expect([pageOfReceipt(sorted, 3), pageOfReceipt(sorted, 1), pageOfReceipt(sorted, 9), pageOfReceipt(sorted, null)]).toEqual([0, 1, 0, 0]);
  });

  it('draws a souvenir by its family and hides the placeholder story', () => {
    expect(['water', 'green', 'high', 'old', 'museum', 'ticket'].map(souvenirKind)).toEqual([
      'stone',
      'pinecone',
      'pinecone',
      'postcard',
      'postcard',
      'travel',
    ]);
    expect([souvenirStory(SOUVENIR_PLACEHOLDER), souvenirStory(''), souvenirStory('一片叶子。')]).toEqual([null, null, '一片叶子。']);
  });

  it('holds the stage to the five ranges', () => {
    expect([rangeOf(-1).label, rangeOf(2).label, rangeOf(9).label]).toEqual(['本地漫步', '省内周边', '全球漫游']);
  });
});
