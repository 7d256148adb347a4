// The travel page's rules, kept apart from the page so they can be read and
// tested on their own: the ranges the growth stages unlock, the city stamps,
// the trip clock, what the pet whispers, the origin form's start values and
// checks, and when a freshly printed receipt is laid over the page.

import type { HomeView, TripReceiptView, TripView } from '../../bridge/snapshot';
import { formatClock } from '../../lib/time';

export interface StageRange {
  readonly stage: number;
  readonly stageName: string;
  readonly scope: string;
  readonly label: string;
  readonly radius: string;
  readonly description: string;
}

export const stageRanges: readonly StageRange[] = [
  { stage: 0, stageName: '幼年', scope: 'local', label: '本地漫步', radius: '约 25 km 内', description: '家附近的公园、水岸与安静街角' },
  { stage: 1, stageName: '成长期', scope: 'city', label: '全城探索', radius: '约 100 km 内', description: '跨区风光、近郊湖泊与旧街古镇' },
  { stage: 2, stageName: '少年期', scope: 'province', label: '省内周边', radius: '约 600 km 内', description: '周边城市的山河、展馆与远郊风景' },
  { stage: 3, stageName: '青年期', scope: 'nation', label: '全国远游', radius: '中国全境', description: '跨越山海去往全国各地的真实风景' },
  { stage: 4, stageName: '成熟期', scope: 'global', label: '全球漫游', radius: '国内 + 世界地标', description: '活力充沛时可飞往世界经典地标' },
];

/** The range of a growth stage; stages outside 0..4 are held to the nearest end. */
export function rangeOf(stage: number): StageRange {
  const i = Number.isFinite(stage) ? Math.min(4, Math.max(0, Math.trunc(stage))) : 0;
  return stageRanges[i];
}

export interface CityStamp {
  readonly city: string;
  readonly lat: string;
  readonly lon: string;
}

export const cityStamps: readonly CityStamp[] = [
  { city: '上海', lat: '31.23', lon: '121.47' },
  { city: '北京', lat: '39.90', lon: '116.40' },
  { city: '广州', lat: '23.13', lon: '113.26' },
  { city: '深圳', lat: '22.54', lon: '114.06' },
  { city: '杭州', lat: '30.27', lon: '120.15' },
  { city: '成都', lat: '30.57', lon: '104.07' },
  { city: '南京', lat: '32.06', lon: '118.80' },
  { city: '武汉', lat: '30.59', lon: '114.31' },
];

export const FIRST_TRIP_VITALITY = 4;
export const TRIP_VITALITY = 12;
export const WORLD_VITALITY = 56;
/** Past this share of the trip the pet is on its way back. */
export const RETURNING_AT = 0.7;
export const PRINTING_MS = 2700;
export const TEAR_MS = 460;
export const CLOCK_MS = 1000;

export type TransitState = 'outbound' | 'returning' | 'arrived';

export const transitWords: Readonly<Record<TransitState, { badge: string; hint: string; word: string; pose: string }>> = {
  outbound: { badge: 'ON THE WAY', hint: '背着小包，沿着林间小路往前走', word: '正在旅途中', pose: 'travelAway' },
  returning: { badge: 'HEADING HOME', hint: '揣着路边拾到的小物，迎面走回来啦', word: '正往回赶路', pose: 'travelHome' },
  arrived: { badge: 'ARRIVED', hint: '歇一歇，就把今天的小票打给你看', word: '回到木桥边了', pose: 'return' },
};

export function sourceWord(source: string | null | undefined): string {
  if (source === 'system') return '当前位置';
  if (source === 'ip') return '网络大致位置';
  return '手动设定';
}

export const SOUVENIR_PLACEHOLDER = '按那个地方画的小物，不声称是实物样本。';

export interface TripTiming {
  readonly arrived: boolean;
  readonly remaining: number;
  /** 0..1 of the way. */
  readonly progress: number;
  readonly outbound: boolean;
  readonly returning: boolean;
  readonly state: TransitState | null;
}

export function tripTiming(active: Pick<TripView, 'startedAt' | 'endsAt'> | null, now: number): TripTiming {
  if (!active) return { arrived: false, remaining: 0, progress: 0, outbound: false, returning: false, state: null };
  const arrived = now >= active.endsAt;
  const raw = (now - active.startedAt) / Math.max(1, active.endsAt - active.startedAt);
  const progress = Math.min(1, Math.max(0, raw));
  const outbound = !arrived;
  const returning = outbound && progress >= RETURNING_AT;
  return {
    arrived,
    remaining: active.endsAt - now,
    progress,
    outbound,
    returning,
    state: arrived ? 'arrived' : returning ? 'returning' : 'outbound',
  };
}

/** How long until the pet is back, in the trip bar's words. */
export function remainingWords(ms: number): string {
  if (ms <= 0) return '马上就回到木桥边啦';
  if (ms < 60_000) return '不到 1 分钟';
  const m = Math.ceil(ms / 60_000);
  if (m < 60) return `还有约 ${m} 分钟`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest === 0 ? `还有约 ${h} 小时` : `还有约 ${h} 小时 ${rest} 分`;
}

/** How full the trip bar's strip is drawn, in percent. */
export function stripPercent(t: TripTiming): number {
  if (t.arrived) return 100;
  return Math.round(Math.min(0.94, Math.max(0.06, t.progress)) * 100);
}

export function returnClock(endsAt: number): string {
  return formatClock(endsAt);
}

/** A first trip costs less, so the first walk comes soon. */
export function vitalityNeed(receipts: readonly unknown[]): number {
  return receipts.length === 0 ? FIRST_TRIP_VITALITY : TRIP_VITALITY;
}

export interface WhisperInput {
  readonly timing: TripTiming;
  readonly hasHome: boolean;
  readonly changingOrigin: boolean;
  readonly todayVitality: number;
  readonly firstTrip: boolean;
  readonly homeLabel: string;
  readonly rangeLabel: string;
  readonly stageName: string;
}

export function whisper(w: WhisperInput): string {
  const t = w.timing;
  if (t.state !== null) {
    if (t.arrived) return '“我顺着木桥回来啦！挎包里揣着刚打出来的小票，快撕下来看看～”';
    if (t.progress < 0.3) return '“刚背着小包沿着林间小路出发啦，正迎着微风替你去逛逛呢，你安心忙手头的事吧！”';
    if (t.returning) return '“逛得心满意足，正揣着路边拾到的小物迎面顺着小路往回赶呢，马上就能见到你啦！”';
    return '“已经走出一大截路啦，路边的树影和微风都很舒服，回来给你带一张小票～”';
  }
  if (!w.hasHome || w.changingOrigin) return '“把你想出发的城市贴在行李牌上，我就顺着前面那座木桥替你去真实世界逛逛～”';
  const need = w.firstTrip ? FIRST_TRIP_VITALITY : TRIP_VITALITY;
  if (w.todayVitality < need) {
    return w.firstTrip
      ? `“小挎包都收拾好啦！记一次喝水或远眺攒够 4 点今日活力，我就从${w.homeLabel}出发去${w.rangeLabel}～”`
      : `“小挎包都收拾好啦！日常出发需要 12 点今日活力，照顾自己几次攒够了就去${w.rangeLabel}～”`;
  }
  return `“小挎包收拾妥当啦！我现在是${w.stageName}，点一下就能从${w.homeLabel}出发去${w.rangeLabel}～”`;
}

export type HomeSource = 'system' | 'ip' | 'manual';

export interface OriginDraft {
  readonly name: string;
  readonly city: string;
  readonly lat: string;
  readonly lon: string;
  readonly source: HomeSource;
}

function asSource(source: string | null | undefined): HomeSource {
  return source === 'system' || source === 'ip' ? source : 'manual';
}

export function fromStamp(stamp: CityStamp): OriginDraft {
  return { name: stamp.city, city: stamp.city, lat: stamp.lat, lon: stamp.lon, source: 'manual' };
}

/** The stamp a user city names: "杭州市" and "浙江杭州" both find 杭州. */
export function stampForCity(userCity: string | null | undefined): CityStamp | null {
  const city = (userCity ?? '').trim().replace(/市$/, '');
  if (!city) return null;
  return cityStamps.find((s) => city === s.city || city.includes(s.city)) ?? null;
}

/** The origin form's values when it opens. */
export function initialOrigin(home: HomeView | null, userCity: string | null | undefined): OriginDraft {
  if (home) {
    return { name: home.label, city: home.city, lat: home.lat.toFixed(2), lon: home.lon.toFixed(2), source: asSource(home.source) };
  }
  const stamp = stampForCity(userCity);
  if (stamp) return fromStamp(stamp);
  return { name: '家', city: (userCity ?? '').trim() || '上海', lat: '31.23', lon: '121.47', source: 'manual' };
}

export interface LocatedHome {
  readonly label: string;
  readonly city: string;
  readonly region?: string | null;
  readonly country?: string | null;
  readonly lat: number;
  readonly lon: number;
  readonly source: string;
}

const HOME_COUNTRIES = ['cn', 'china', '中国', '中华人民共和国'];

/** A located place abroad (or far outside China) hints that a proxy moved it. */
export function looksForeign(r: Pick<LocatedHome, 'country' | 'lat' | 'lon'>): boolean {
  const country = (r.country ?? '').trim().toLowerCase();
  if (country) return !HOME_COUNTRIES.includes(country);
  return r.lat < 18 || r.lat > 54 || r.lon < 73 || r.lon > 135;
}

export function fromLocated(r: LocatedHome): OriginDraft {
  return {
    name: r.label,
    city: r.city,
    lat: r.lat.toFixed(2),
    lon: r.lon.toFixed(2),
    source: r.source === 'system' ? 'system' : 'ip',
  };
}

/** A picked search result keeps a system or ip source, anything else is manual. */
export function fromSearch(r: LocatedHome): OriginDraft {
  return { name: r.label, city: r.city, lat: r.lat.toFixed(2), lon: r.lon.toFixed(2), source: asSource(r.source) };
}

/** "城市 · 省份" under a search result, empty parts left out. */
export function resultPlace(r: LocatedHome): string {
  return [r.city, r.region ?? ''].map((s) => (s ?? '').trim()).filter(Boolean).join(' · ');
}

export type OriginCheck =
  | { readonly ok: true; readonly args: { label: string; city: string; lat: number; lon: number; source: HomeSource } }
  | { readonly ok: false; readonly message: string };

/** The two checks made before the origin is sent: real coordinates, then a name. */
export function checkOrigin(d: OriginDraft): OriginCheck {
  const lat = d.lat.trim() === '' ? Number.NaN : Number(d.lat);
  const lon = d.lon.trim() === '' ? Number.NaN : Number(d.lon);
  if (!Number.isFinite(lat) || !Number.isFinite(lon) || Math.abs(lat) > 90 || Math.abs(lon) > 180) {
    return { ok: false, message: '需要一个有效的经纬度' };
  }
  const label = d.name.trim();
  const city = d.city.trim();
  if (!label || !city) return { ok: false, message: '先写一个出发地名称' };
  return { ok: true, args: { label, city, lat, lon, source: d.source } };
}

export interface OverlayDecision {
  /** The number to remember as shown. */
  readonly lastShown: number;
  /** The receipt to lay over the page, or none. */
  readonly show: TripReceiptView | null;
}

/**
 * What a new receipt list means for the page: the newest receipt is shown
 * once, when it is untorn and newer than the last one shown, unless the
 * receipt window is already printing that very trip.
 */
export function overlayFor(
  receipts: readonly TripReceiptView[],
  lastShown: number,
  receiptWindow: { readonly active: boolean; readonly tripId: string | null },
): OverlayDecision {
  const first = receipts[0];
  if (!first || first.tornAt !== null || first.no <= lastShown) return { lastShown, show: null };
  if (receiptWindow.active && receiptWindow.tripId === first.tripId) return { lastShown: first.no, show: null };
  return { lastShown: first.no, show: first };
}

export type SouvenirKind = 'stone' | 'pinecone' | 'postcard' | 'travel';

export function souvenirKind(family: string | null | undefined): SouvenirKind {
  switch (family) {
    case 'water':
      return 'stone';
    case 'green':
    case 'high':
      return 'pinecone';
    case 'old':
    case 'museum':
      return 'postcard';
    default:
      return 'travel';
  }
}

/** The story a souvenir card tells, when it has one of its own. */
export function souvenirStory(text: string | null | undefined): string | null {
  const t = (text ?? '').trim();
  return t && t !== SOUVENIR_PLACEHOLDER ? (text as string) : null;
}

/** "0007". */
export function fourDigits(no: number): string {
  return String(Math.abs(Math.trunc(no))).padStart(4, '0');
}

export function tripImageName(no: number): string {
  return `vemora-trip-${fourDigits(no)}.png`;
}
