// The home scene's rules that depend on nothing but their inputs: the
// otter's daily life and what it shows, the lines it says, the stage's hot
// spots, the care panels' numbers, the quiet pebble and the sound preference.

import type { CareType, GuideSession, PetLife, RuntimeState, Snapshot } from '../../bridge/snapshot';
import { stampedId } from '../../lib/ids';
import { readStorage, writeStorage } from '../../lib/storage';
import { formatClock } from '../../lib/time';
import { clampDailyGoal } from '../../lib/text';

// ---- the otter's day ----

const SLOT_MS = 480_000;
const NAP_FROM_MIN = 22 * 60 + 30;
const WAKE_MIN = 7 * 60;
const LIFE_ACTIVITIES = ['read', 'gaze', 'idle', 'nap'] as const;
export type LifeActivity = (typeof LIFE_ACTIVITIES)[number];

export interface LifeNow {
  readonly version: number;
  readonly activity: LifeActivity;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly cycleIndex: number;
  readonly lastReturnedTripId: string | null;
}

function localAt(ms: number, dayOffset: number, minutes: number): number {
  const d = new Date(ms);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + dayOffset, 0, minutes, 0, 0).getTime();
}

/** The otter's activity by the local clock: asleep from 22:30 to 07:00, else read, gaze, idle, nap in 8-minute turns from 07:00. */
export function petLifeAt(now: number): LifeNow {
  const d = new Date(now);
  const minute = d.getHours() * 60 + d.getMinutes();
  if (minute >= NAP_FROM_MIN || minute < WAKE_MIN) {
    const evening = minute >= NAP_FROM_MIN ? 0 : -1;
    return {
      version: 1,
      activity: 'nap',
      startedAt: localAt(now, evening, NAP_FROM_MIN),
      endsAt: localAt(now, evening + 1, WAKE_MIN),
      cycleIndex: 3,
      lastReturnedTripId: null,
    };
  }
  const seven = localAt(now, 0, WAKE_MIN);
  const slot = Math.floor((now - seven) / SLOT_MS);
  const index = ((slot % 4) + 4) % 4;
  const startedAt = seven + slot * SLOT_MS;
  return {
    version: 1,
    activity: LIFE_ACTIVITIES[index],
    startedAt,
    endsAt: startedAt + SLOT_MS,
    cycleIndex: index,
    lastReturnedTripId: null,
  };
}

function isLifeActivity(value: unknown): value is LifeActivity {
  return (LIFE_ACTIVITIES as readonly unknown[]).includes(value);
}

/** The snapshot's life record when it is usable, else the local clock's. */
export function currentPetLife(life: PetLife | null | undefined, now: number): LifeNow {
  if (life && isLifeActivity(life.activity)) {
    return {
      version: life.version ?? 1,
      activity: life.activity,
      startedAt: life.startedAt ?? 0,
      endsAt: life.endsAt ?? 0,
      cycleIndex: life.cycleIndex ?? 0,
      lastReturnedTripId: life.lastReturnedTripId ?? null,
    };
  }
  return { ...petLifeAt(now), lastReturnedTripId: life?.lastReturnedTripId ?? null };
}

// ---- what the otter shows ----

export const poseLines = {
  read: { title: '正捧着书陪你', line: '你专心忙手头的事就好，我在垫子上翻两页书陪着你。' },
  gaze: { title: '盯着小蝴蝶发呆', line: '盯屏幕久了眼睛会干涩的，要不要也抬头往远处望一眼？' },
  idle: { title: '乖乖在垫子上陪你', line: '工作和学习再赶，也别忘了给自己留一口喘息呀。' },
  nap: { title: '蜷着尾巴打个小盹', line: '呼…我先眯一小会儿，你的肩膀也别绷太紧啦。' },
  drink: { title: '咕咚咕咚喝水中', line: '温水下肚真舒服！你也慢点喝，润一润嗓子～' },
  stretch: { title: '用力伸了个大懒腰', line: '啊——后背和脖子都松快啦！敲了半天键盘，你也舒展一下吧。' },
  return: { title: '揣着小票跑回来啦', line: '我替你去外面吹了吹风，还带了路上的小票和见闻回来！' },
} as const;

export type ScenePose = keyof typeof poseLines;

export function isScenePose(pose: string): pose is ScenePose {
  return Object.prototype.hasOwnProperty.call(poseLines, pose);
}

export type SceneSource = 'unresolved' | 'travel' | 'returned' | 'reaction' | 'guide' | 'touch' | 'daily';

export interface PetScene {
  readonly pose: ScenePose | null;
  readonly presence: 'home' | 'away';
  readonly title: string;
  readonly line: string;
  readonly source: SceneSource;
}

export interface Reaction {
  readonly pose: ScenePose;
  readonly until: number;
}

type SceneInput = Pick<Snapshot, 'journeyIdentityResolved' | 'travel' | 'pet' | 'guide'>;

function posed(pose: ScenePose, source: SceneSource): PetScene {
  return { pose, presence: 'home', ...poseLines[pose], source };
}

/** What the otter does now: the first rule that applies wins. */
export function resolvePetScene(
  snap: SceneInput,
  now: number,
  reaction: Reaction | null,
  touchUntil: number,
  greetedReturnId: string | null,
): PetScene {
  if (snap.journeyIdentityResolved === false) {
    return { pose: null, presence: 'home', title: '正在铺好草地上的垫子', line: '马上就好，等我一下下～', source: 'unresolved' };
  }
  const status = snap.travel?.active?.status;
  if (status === 'away' || status === 'due') {
    return {
      pose: null,
      presence: 'away',
      title: '留了一张垫边小便条',
      line: '我替你出门吹吹风啦！水杯留在木桩上，你忙的时候也记得喝水歇眼睛～',
      source: 'travel',
    };
  }
  const life = currentPetLife(snap.pet?.life, now);
  if (life.lastReturnedTripId && life.lastReturnedTripId !== greetedReturnId) return posed('return', 'returned');
  if (reaction && reaction.until > now) return posed(reaction.pose, 'reaction');
  const guide = snap.guide;
  if (guide && guide.step === 'running') {
    return guide.type === 'eyes'
      ? { pose: 'gaze', presence: 'home', title: '正在陪你望向远处', line: '先把视线移开屏幕，看看窗外的树或远处的天吧～', source: 'guide' }
      : { pose: 'stretch', presence: 'home', title: '正在陪你舒展筋骨', line: '把不自觉耸起的肩膀沉下去，慢慢活动一下～', source: 'guide' };
  }
  if (touchUntil > now) {
    return life.activity === 'nap'
      ? { pose: 'nap', presence: 'home', title: '迷迷糊糊蹭了蹭你的手', line: '唔…被你摸得暖洋洋的，再让我眯一小会儿～', source: 'touch' }
      : {
          pose: life.activity,
          presence: 'home',
          title: '开心地眯起眼睛蹭了蹭你',
          line: '嘿嘿，摸摸脑袋充个电！手头的事慢慢来，不用急。',
          source: 'touch',
        };
  }
  return posed(life.activity, 'daily');
}

/** The length of a one-shot reaction: the given one, the pose's own, else 5166 ms. */
export function reactionDuration(pose: ScenePose, given?: number): number {
  if (given !== undefined) return given;
  if (pose === 'return') return 5208;
  return 5166;
}

// ---- weather ----

export interface LocalWeather {
  readonly city: string;
  readonly tempC: number;
  readonly weatherCode?: number;
  readonly condition: string;
  readonly label: string;
  readonly fetchedAt?: number;
}

const WEATHER_LINES = {
  rain: '你那边今天好像在下雨，倒杯热水暖暖手吧。',
  snow: '外头在下雪呢，手边记得放一杯热茶暖暖身子。',
  cold: '今天外面挺冷的，多喝点温水，别让肩膀冻僵啦。',
  hot: '今天外面有点闷热，记得多补两口水歇一歇。',
  windy: '外面风不小呢，在屋里安心忙，顺手喝口温水吧。',
} as const;

export function weatherLine(weather: LocalWeather | null | undefined): string | null {
  if (!weather) return null;
  if (Object.prototype.hasOwnProperty.call(WEATHER_LINES, weather.condition)) {
    return WEATHER_LINES[weather.condition as keyof typeof WEATHER_LINES];
  }
  if (weather.tempC <= 8) return WEATHER_LINES.cold;
  if (weather.tempC >= 32) return WEATHER_LINES.hot;
  return null;
}

/** The small label beside the bubble's title: "上海 · 小雨 12°C". */
export function weatherPill(weather: LocalWeather): { text: string; label: string } {
  const city = weather.city.replace(/市$/, '');
  const t = Math.round(weather.tempC);
  return { text: `${city} · ${weather.label} ${t}°C`, label: `${city} ${weather.label} ${t}度` };
}

/** Read from a command's answer: a weather record or nothing. */
export function asWeather(value: unknown): LocalWeather | null {
  if (!value || typeof value !== 'object') return null;
  const w = value as Record<string, unknown>;
  if (typeof w.city !== 'string' || typeof w.tempC !== 'number' || !Number.isFinite(w.tempC)) return null;
  return {
    city: w.city,
    tempC: w.tempC,
    condition: typeof w.condition === 'string' ? w.condition : '',
    label: typeof w.label === 'string' ? w.label : '',
    weatherCode: typeof w.weatherCode === 'number' ? w.weatherCode : undefined,
    fetchedAt: typeof w.fetchedAt === 'number' ? w.fetchedAt : undefined,
  };
}

// ---- the day ----

function clampRound(value: unknown, lo: number, hi: number, fallback: number): number {
  const n = Math.round(Number(value));
  if (value === null || value === undefined || !Number.isFinite(n)) return fallback;
  return Math.min(hi, Math.max(lo, n));
}

/** True from the off-work hour on; hours before the day's cutoff count as the evening before. */
export function isAfterOffwork(now: number, offworkHour: number | null | undefined, cutoff: number | null | undefined): boolean {
  const cut = clampRound(cutoff ?? 0, 0, 6, 0);
  const hour = clampRound(offworkHour, 0, 23, 18);
  const counted = (h: number) => (h < cut ? h + 24 : h);
  return counted(new Date(now).getHours()) >= counted(hour);
}

/** The user's cup: 250 ml when unset, 100 to 800 ml. */
export function cupOf(cupMl: number | null | undefined): number {
  const n = Math.round(Number(cupMl ?? 0));
  if (!Number.isFinite(n) || n === 0) return 250;
  return Math.min(800, Math.max(100, n));
}

export { clampDailyGoal };

/** The cup sizes offered: 150, the user's cup, 350 and 500, each once, smallest first. */
export function cupSizes(cup: number): number[] {
  return [...new Set([150, cup, 350, 500])].sort((a, b) => a - b);
}

// ---- guides ----

export interface GuideCountdown {
  readonly total: number;
  readonly remaining: number;
  readonly ready: boolean;
}

export function guideCountdown(guide: Pick<GuideSession, 'durationMs' | 'endsAt' | 'step'>, clock: number): GuideCountdown {
  const total = Math.max(1, Math.round(guide.durationMs / 1000));
  const remaining = Math.min(total, Math.max(0, Math.ceil((guide.endsAt - clock) / 1000)));
  return { total, remaining, ready: guide.step === 'awaiting' || remaining === 0 };
}

// ---- reward cooldowns ----

export const rewardCooldowns: Readonly<Record<CareType, number>> = {
  water: 600_000,
  eyes: 600_000,
  movement: 900_000,
};

export function rewardCooldownLeft(lastConfirmedAt: number | null | undefined, type: CareType, t: number): number {
  if (lastConfirmedAt === null || lastConfirmedAt === undefined) return 0;
  return Math.max(0, rewardCooldowns[type] - Math.max(0, t - lastConfirmedAt));
}

/** "{n} 分钟", at least one minute. */
export function cooldownText(leftMs: number): string {
  return `${Math.max(1, Math.ceil(leftMs / 60_000))} 分钟`;
}

export const stretchSuggestions = [
  '把耸起的肩膀慢慢沉下来，轻轻转两圈脖子',
  '后背离开椅背靠垫，挺直腰背深呼吸三次',
  '离开椅子站起来，在屋里溜达十来步',
  '双手交叉举过头顶，像猫一样伸个大懒腰',
  '起身走到窗边，顺便晃一晃酸胀的手腕',
] as const;

/** "scene-{ms}-{random}": one confirmation, however often it is sent. */
export function sceneOperationId(now: number = Date.now(), random: number = Math.random()): string {
  return stampedId('scene', now, random);
}

/** The general line of a failed save, where the rejection gives no text. */
export const SAVE_FAILED = '保存失败，请重试';

// ---- quiet modes ----

type QuietInput = Pick<RuntimeState, 'paused' | 'meeting' | 'meetingUntil' | 'autoMeeting' | 'muteUntil' | 'snoozeUntil'>;

export function isQuiet(runtime: QuietInput, meetingMute: boolean, now: number): boolean {
  return (
    runtime.paused ||
    runtime.meeting ||
    (meetingMute && runtime.autoMeeting) ||
    (runtime.muteUntil ?? 0) > now ||
    (runtime.snoozeUntil ?? 0) > now
  );
}

export function quietLabel(runtime: QuietInput, meetingMute: boolean, now: number): string {
  if (runtime.paused) return '已暂停';
  if (runtime.meeting) return runtime.meetingUntil ? `勿扰至 ${formatClock(runtime.meetingUntil)}` : '会议勿扰';
  if (meetingMute && runtime.autoMeeting) return '自动会议静音';
  if ((runtime.muteUntil ?? 0) > now) return '今日静音';
  if ((runtime.snoozeUntil ?? 0) > now) return `稍后至 ${formatClock(runtime.snoozeUntil!)}`;
  return '勿扰';
}

// ---- the scene's sound ----

export type HomeAmbienceKind = 'forest' | 'rain' | 'fire';

export interface HomeAmbience {
  readonly enabled: boolean;
  readonly kind: HomeAmbienceKind;
  readonly volume: number;
}

export const HOME_AMBIENCE_KEY = 'tova:homeAmbience';

export const homeAmbienceKinds: readonly { kind: HomeAmbienceKind; label: string }[] = [
  { kind: 'forest', label: '草地微风' },
  { kind: 'rain', label: '窗外细雨' },
  { kind: 'fire', label: '暖炉篝火' },
];

export const defaultHomeAmbience: HomeAmbience = { enabled: false, kind: 'forest', volume: 45 };

/** The stored preference; anything unreadable or of another kind is the quiet default. */
export function parseHomeAmbience(text: string | null): HomeAmbience {
  if (text === null) return defaultHomeAmbience;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return defaultHomeAmbience;
  }
  if (!value || typeof value !== 'object') return defaultHomeAmbience;
  const v = value as Record<string, unknown>;
  if (v.kind !== 'forest' && v.kind !== 'rain' && v.kind !== 'fire') return defaultHomeAmbience;
  const volume =
    typeof v.volume === 'number' && Number.isFinite(v.volume) ? Math.min(100, Math.max(0, Math.round(v.volume))) : 45;
  return { enabled: v.enabled === true, kind: v.kind, volume };
}

export function loadHomeAmbience(): HomeAmbience {
  return parseHomeAmbience(readStorage(HOME_AMBIENCE_KEY));
}

export function saveHomeAmbience(value: HomeAmbience): void {
  writeStorage(HOME_AMBIENCE_KEY, JSON.stringify(value));
}

/** The player's level for a volume in percent: never quite silent while on. */
export function ambienceLevel(volume: number): number {
  return Math.max(0.02, Math.min(1, volume / 100));
}

// ---- the stage ----

export const sceneArtBox = { width: 1536, height: 1024 } as const;

export type HotSpotKey = 'waterCup' | 'gaze' | 'notebook' | 'restNook' | 'memento';

export const hotSpots: Readonly<Record<HotSpotKey, { x: number; y: number; w: number; h: number }>> = {
  waterCup: { x: 1090, y: 555, w: 126, h: 98 },
  gaze: { x: 1090, y: 340, w: 425, h: 250 },
  notebook: { x: 425, y: 707, w: 178, h: 124 },
  restNook: { x: 57, y: 482, w: 401, h: 264 },
  memento: { x: 630, y: 700, w: 60, h: 60 },
};

/** A hot spot's place in percent of the stage. */
export function hotSpotStyle(key: HotSpotKey): { left: string; top: string; width: string; height: string } {
  const r = hotSpots[key];
  const pct = (v: number, of: number) => `${+((v / of) * 100).toFixed(4)}%`;
  return {
    left: pct(r.x, sceneArtBox.width),
    top: pct(r.y, sceneArtBox.height),
    width: pct(r.w, sceneArtBox.width),
    height: pct(r.h, sceneArtBox.height),
  };
}

export const sceneTour = [
  {
    title: '1/4 · 桌边喝水、远眺与活动',
    body: '点水杯或底部常用动作随时记录；到点时小水獭会从屏幕角落探头提醒你。',
    highlight: 'waterCup',
  },
  {
    title: '2/4 · 日记本、七日小记与旅行',
    body: '翻开垫子边日记本记随笔、看七日小记；攒够今日活力就能让它去「旅行」，回来带给你真实地点小票。',
    highlight: 'notebook',
  },
  {
    title: '3/4 · 暖屋 2.0：随时歇一会',
    body: '累了或脑子很乱时点左侧提灯进暖屋，听会儿白噪音闭眼养神 2–10 分钟，期间桌面提醒会自动静默。',
    highlight: 'restNook',
  },
  {
    title: '4/4 · 推荐：用本地 AI Agent 开启智能陪伴',
    body: '无需申请 API Key，点右上角「设置 → AI 与理解」直接复用本机已登录的 AI Agent，让小水獭更懂你的作息与旅行见闻。',
    highlight: 'settings',
  },
] as const;

/** The size class of the page by the user's text size. */
export function sizeClass(fontScale: number | null | undefined): string {
  const f = Number(fontScale ?? 100);
  if (f >= 200) return 'is-xlarge';
  if (f >= 150) return 'is-large';
  return '';
}
