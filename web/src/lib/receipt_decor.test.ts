import { describe, expect, it } from 'vitest';
import {
  chooseDailyDecor,
  chooseTripDecor,
  chooseWeeklyDecor,
  receiptBarcode,
  receiptHash,
  receiptPick,
  receiptThemeCollection,
  type DailyDecorInput,
  type TripDecorInput,
  type WeeklyDecorInput,
} from './receipt_decor';

/** FNV-1a 32 over UTF-16 code units, worked out with big integers. */
function bigFnv(text: string): number {
  let h = 2166136261n;
  for (let i = 0; i < text.length; i += 1) {
    h ^= BigInt(text.charCodeAt(i));
    h = (h * 16777619n) % 4294967296n;
  }
  return Number(h);
}

function bigBarcode(u0: number): number[] {
  let u = BigInt(u0);
  return Array.from({ length: 46 }, () => {
    u = (u * 1664525n + 1013904223n) % 4294967296n;
    const d = Number(u >> 24n) % 10;
    return d < 3 ? 1 : d < 7 ? 2 : d < 9 ? 3 : 4;
  });
}

const at = (h: number, m = 0) => new Date(2025, 2, 11, h, m).getTime();

function trip(over: Partial<TripDecorInput> & { name?: string; category?: string } = {}): TripDecorInput {
  const { name = '街角小店', category = 'other', ...rest } = over;
  return {
    no: 7,
    endsAt: at(14),
    visitNo: 1,
    distanceM: 5000,
    band: 1,
    place: { name, category, lat: 31.2304, lon: 121.4737 },
    weather: null,
    collectible: null,
    ...rest,
  };
}

/** The same trip at the first minute that is not a lucky draw. */
function unlucky(r: TripDecorInput): TripDecorInput {
  for (let m = 0; ; m += 1) {
    const c = { ...r, endsAt: r.endsAt + m * 1000 };
    if (receiptHash(`trip:${c.no}:${c.place?.name}:${c.endsAt}:${c.visitNo}`) % 9 !== 0) return c;
  }
}

function lucky(r: TripDecorInput): TripDecorInput {
  for (let m = 0; ; m += 1) {
    const c = { ...r, endsAt: r.endsAt + m * 1000 };
    if (receiptHash(`trip:${c.no}:${c.place?.name}:${c.endsAt}:${c.visitNo}`) % 9 === 0) return c;
  }
}

describe('receiptHash and the barcode', () => {
  it('hashes UTF-16 code units, not UTF-8 bytes, and matches a big-integer computation', () => {
    for (const text of ['', 'a', '西湖断桥', 'trip:12:外滩观景平台:1741680000000:2', '🌊 水岸']) {
      expect(receiptHash(text)).toBe(bigFnv(text));
    }
    expect(receiptHash('a')).toBe(0xe40c292c);
    const bytes = new TextEncoder().encode('西湖');
    let byteWise = 2166136261n;
    for (const b of bytes) byteWise = ((byteWise ^ BigInt(b)) * 16777619n) % 4294967296n;
    expect(receiptHash('西湖')).not.toBe(Number(byteWise));
  });

  it('picks with the plain sum past 2^32', () => {
    const list = ['a', 'b', 'c'];
    // 4294967298 mod 3 is 0; a sum wrapped to 32 bits would give 2 and "c".
    expect(receiptPick(list, 4294967295 + 3)).toBe('a');
  });

  it('gives 46 bars of 1 to 4 px, and a seed that hashes to 0 walks from 1337', () => {
    const zero = 'seed64694酵';
    expect(receiptHash(zero)).toBe(0);
    expect(receiptBarcode(zero)).toEqual(bigBarcode(1337));
    const bars = receiptBarcode('trip:3:31.2304:121.4737:1741680000000');
    expect(bars).toEqual(bigBarcode(bigFnv('trip:3:31.2304:121.4737:1741680000000')));
    expect(bars).toHaveLength(46);
  });
});

describe('chooseTripDecor', () => {
  it.each([
    ['trip No. 1, even in the rain', trip({ no: 1, weather: '小雨 12°C' }), '初程彩蛋 · 第 0001 号纪念金票', '✨ 初程金票'],
    ['trip No. 10', trip({ no: 10 }), '逢五纪念 · 第 0010 号鎏金票', '✨ 第 10 趟纪念'],
    ['31,250 m away', unlucky(trip({ distanceM: 31250 })), '远途漫游 · 跨出 31.3 公里', '✨ 远行金票'],
    ['31,250 m away on a lucky draw', lucky(trip({ distanceM: 31250 })), '远途漫游 · 跨出 31.3 公里', '✨ 远行金票'],
    ['band 4', unlucky(trip({ band: 4, distanceM: 8000 })), '远途漫游 · 跨出 8.0 公里', '✨ 远行金票'],
    ['a lucky draw', lucky(trip()), '隐藏彩蛋 · 偶遇限量拾光金票', '✨ 稀有彩蛋'],
  ])('%s is gilded', (_, r, reason, badge) => {
    const d = chooseTripDecor(r, 'auto');
    expect(d.theme.id).toBe('gilded');
    expect([d.triggerReason, d.surpriseBadge, d.isSurprise, d.fortuneLabel]).toEqual([reason, badge, true, '彩蛋小水獭附言']);
  });

  it.each([
    ['rain at the place', { weather: '阵雨 9°C' }, 'rainy', '天气触发 · 阵雨 9°C限定版'],
    ['a late return', { endsAt: at(22) }, 'nightlamp', '深夜归来 · 星夜提灯专列'],
    ['a bridge in the city at 18:00', { name: '外白渡桥', category: 'city', endsAt: at(18) }, 'sunset', '黄昏归来 · 暮色晚霞限定'],
    ['a second visit to a park', { category: 'green', visitNo: 2 }, 'oldtown', '旧地重游 · 第 2 次电车票'],
    ['a bridge at noon', { name: '外白渡桥', category: 'city', endsAt: at(12) }, 'waterfront', '水岸目的地 · 清波蓝调票'],
    ['a bamboo grove', { name: '竹林小径' }, 'botanical', '绿意目的地 · 植物标本笺'],
    ['windy weather', { weather: '大风 20°C' }, 'cloudpeak', '高处望远 · 云端航空票'],
    ['a bookshop', { name: '街角书店' }, 'gallery', '展馆目的地 · 美术馆票根'],
    ['an old lane', { name: '南锣小巷' }, 'oldtown', '旧城目的地 · 复古电车票'],
  ])('%s', (_, over, theme, reason) => {
    const d = chooseTripDecor(unlucky(trip(over as Partial<TripDecorInput>)), null);
    expect([d.theme.id, d.triggerReason, d.isSurprise]).toEqual([theme, reason, theme === 'rainy']);
  });

  it('short walks split by the hash, longer ones draw from four themes', () => {
    const near = unlucky(trip({ distanceM: 900 }));
    const d = chooseTripDecor(near, 'auto');
    const h = receiptHash(`trip:${near.no}:${near.place?.name}:${near.endsAt}:${near.visitNo}`);
    expect(d.theme.id).toBe(h % 2 === 0 ? 'linen' : 'sunset');
    const far = chooseTripDecor(unlucky(trip({ distanceM: 9000 })), 'auto');
    expect(['oldtown', 'linen', 'sunset', 'cloudpeak']).toContain(far.theme.id);
    expect(far.triggerReason).toBe(`城市漫游 · ${far.theme.editionLabel}`);
  });

  it('notes the collectible, and a revisit', () => {
    const c = { name: '圆石子' };
    expect(chooseTripDecor(trip({ collectible: c }), null).totalNote).toBe('带回 1 个收藏品 · 圆石子');
    expect(chooseTripDecor(trip({ collectible: c, visitNo: 3 }), null).totalNote).toBe('再访拾得 · 圆石子');
    expect(chooseTripDecor(trip(), null).totalNote).toBe('带回一段安静经历');
  });
});

const day: DailyDecorInput = {
  date: '2025-03-10',
  generatedAt: at(9),
  careCount: 2,
  waterCount: 2,
  waterMl: 500,
  eyesCount: 0,
  movementCount: 0,
  activeMs: 3 * 3_600_000,
  longestActiveMs: 40 * 60_000,
  restCount: 0,
};

const week: WeeklyDecorInput = {
  weekStart: '2025-03-03',
  weekEnd: '2025-03-09',
  careCount: 8,
  waterMl: 2000,
  waterGoalDays: 1,
  eyesCount: 1,
  movementCount: 1,
  activeMs: 20 * 3_600_000,
  longestActiveMs: 60 * 60_000,
  restCount: 2,
  tripsPlaces: [],
};

describe('preferences', () => {
  it('a gilded preference makes every kind gilded with its badge; an unknown one is auto', () => {
    const t = chooseTripDecor(unlucky(trip({ name: '竹林' })), 'gilded');
    const d = chooseDailyDecor(day, false, 'gilded', 'office');
    const w = chooseWeeklyDecor(week, 'gilded');
    expect([t.theme.id, t.surpriseBadge, t.fortuneLabel, t.triggerReason]).toEqual(['gilded', '鎏金纪念版', '彩蛋小水獭附言', '自选主题 · 拾光鎏金']);
    expect([d.theme.id, d.surpriseBadge, d.fortuneLabel]).toEqual(['gilded', '鎏金纪念版', '彩蛋小签']);
    expect([w.theme.id, w.surpriseBadge, w.fortuneLabel]).toEqual(['gilded', '鎏金周刊', '彩蛋周签']);
    const rainy = chooseTripDecor(unlucky(trip()), 'rainy');
    expect([rainy.theme.id, rainy.isSurprise, rainy.surpriseBadge]).toEqual(['rainy', false, null]);
    const r = unlucky(trip({ name: '竹林' }));
    expect(chooseTripDecor(r, 'sparkly')).toEqual(chooseTripDecor(r, 'auto'));
  });
});

describe('chooseDailyDecor', () => {
  it('a yesterday without care but 9 hours at the computer is a night lamp with a linen title', () => {
    const d = chooseDailyDecor({ ...day, careCount: 0, waterCount: 0, waterMl: 0, activeMs: 9 * 3_600_000 }, false, 'auto', null);
    expect([d.theme.id, d.triggerReason, d.subtitle]).toEqual(['nightlamp', '专注辛苦 · 暖灯慰劳票', '安静的一天']);
    expect(['昨天，也辛苦了。', '昨天留了一页温柔的白。', '昨天没记账，日子也照样过着。']).toContain(d.title);
  });

  it.each([
    ['a full day', { careCount: 7, waterCount: 3, eyesCount: 2, movementCount: 2, restCount: 2 }, false, 'gilded', '满格照顾 · 饮水/望远/活动/休息全齐'],
    ['a late off-work', { generatedAt: at(22) }, true, 'nightlamp', '深夜收工 · 星夜提灯版'],
    ['a long stretch', { longestActiveMs: 96 * 60_000 }, false, 'nightlamp', '长时专注 · 暖灯守候票'],
    ['lots of water', { waterMl: 1500 }, false, 'waterfront', '水润满满 · 喝下 1500 ml 水'],
    ['cups without amounts', { waterCount: 4, careCount: 4, waterMl: 0 }, false, 'waterfront', '水润满满 · 喝下 4 杯 水'],
    ['all three', { careCount: 3, waterCount: 1, eyesCount: 1, movementCount: 1 }, false, 'botanical', '三项均衡 · 植物标本笺'],
    ['an evening off-work', { generatedAt: at(18) }, true, 'sunset', '傍晚收工 · 暮色晚霞版'],
    ['eyes and moving ahead of water', { careCount: 3, waterCount: 1, eyesCount: 2 }, false, 'cloudpeak', '望远舒展 · 晴空航空票'],
    ['an empty off-work', { careCount: 0, waterCount: 0 }, true, 'linen', '轻松留白 · 极简棉纸笺'],
  ])('%s', (_, over, off, theme, reason) => {
    const d = chooseDailyDecor({ ...day, ...over }, off as boolean, 'auto', 'office');
    expect([d.theme.id, d.triggerReason]).toEqual([theme, reason]);
  });

  it('a minimal, student or night-owl off-work receipt keeps its own words whatever the theme', () => {
    for (const pref of ['auto', 'gilded', 'rainy']) {
      const d = chooseDailyDecor(day, true, pref, 'minimal');
      expect([d.title, d.subtitle, d.sealTop, d.sealBottom]).toEqual(['今日用机与关怀汇总', '下班了，记得放松眼睛与肩颈', '今日', '今日账单']);
    }
    const s = chooseDailyDecor(day, true, 'auto', 'student');
    expect([s.title, s.sealBottom]).toEqual(['今日学习收尾 · 辛苦了', '今日收尾']);
    const o = chooseDailyDecor(day, true, 'auto', 'office');
    expect(o.title?.startsWith('今日收工 · ')).toBe(true);
    expect([o.kickerSuffix, o.footerRight, o.noteEn]).toEqual([`今日收工 · ${o.theme.name}`, '今日已收工 · 安心去过自己的生活', 'OFF-WORK NOTE']);
  });
});

describe('chooseWeeklyDecor', () => {
  it.each([
    ['an empty week', { careCount: 0, waterMl: 0, eyesCount: 0, movementCount: 0 }, 'linen', '松弛留白周 · 极简棉纸周刊'],
    ['three places', { tripsPlaces: ['a', 'b', 'c'] }, 'gilded', '足迹丰盛 · 本周到过 3 处风景'],
    ['five water days', { waterGoalDays: 5 }, 'gilded', '饮水高光 · 本周达标 5 天'],
    ['twenty cares', { careCount: 20 }, 'gilded', '满载关怀 · 本周照顾自己 20 次'],
    ['two places', { tripsPlaces: ['a', 'b'] }, 'oldtown', '漫游周刊 · 去了 2 处真实风景'],
    ['a long week', { activeMs: 126_000_000 }, 'nightlamp', '长跑一周 · 暖灯慰劳周刊'],
    ['a watery week', { waterMl: 6000 }, 'waterfront', '水润一周 · 共饮 6000 ml'],
    ['balanced', { eyesCount: 3, movementCount: 3 }, 'botanical', '均衡生长 · 植物手账周刊'],
    ['many breaks', { restCount: 10 }, 'cloudpeak', '懂得停顿 · 离屏休息 10 次'],
  ])('%s', (_, over, theme, reason) => {
    const d = chooseWeeklyDecor({ ...week, ...over }, 'auto');
    expect([d.theme.id, d.triggerReason]).toEqual([theme, reason]);
    expect(d.subtitle).toBe('2025-03-03 至 2025-03-09');
  });
});

describe('receiptThemeCollection', () => {
  it('counts trip receipts per theme', () => {
    const receipts = [trip({ no: 1 }), trip({ no: 5 }), unlucky(trip({ name: '竹林' }))];
    const c = receiptThemeCollection(receipts, 'auto');
    expect(c).toEqual({ counts: { gilded: 2, botanical: 1 }, unlockedCount: 2, totalCount: 10 });
    expect(receiptThemeCollection(receipts, 'rainy').counts).toEqual({ rainy: 3 });
    expect(receiptThemeCollection([], 'rainy')).toEqual({ counts: {}, unlockedCount: 0, totalCount: 10 });
  });

  it('counts each receipt under the theme its paper is printed in', () => {
    const receipts = [
      trip({ no: 1 }),
      trip({ no: 10 }),
      trip({ no: 12, distanceM: 40000 }),
      trip({ no: 13, weather: '小雨' }),
      trip({ no: 14, endsAt: at(22) }),
      trip({ no: 16, endsAt: at(18), category: 'water' }),
      trip({ no: 17, visitNo: 3, category: 'old' }),
      trip({ no: 18, name: '西湖断桥' }),
      trip({ no: 19, name: '竹林小径' }),
      trip({ no: 21, name: '望江楼', weather: '微风' }),
      trip({ no: 22, name: '美术馆' }),
      trip({ no: 23, name: '老城巷' }),
      trip({ no: 24, distanceM: 800 }),
      trip({ no: 26, place: null }),
      lucky(trip({ no: 27 })),
    ];
    for (const preference of ['auto', null, 'sunset', 'no-such-theme']) {
      const counts: Record<string, number> = {};
      for (const r of receipts) {
        const id = chooseTripDecor(r, preference).theme.id;
        counts[id] = (counts[id] ?? 0) + 1;
      }
      expect(receiptThemeCollection(receipts, preference).counts, String(preference)).toEqual(counts);
    }
  });
});
