// The rest nook's tables and the small rules that pick its opening scene,
// order the leave-seat actions and pace the landing breath.

import type { AiView, CareType, ContextView, Snapshot } from '../../bridge/snapshot';
import { readStorage, writeStorage } from '../../lib/storage';
import { formatMinutesSeconds } from '../../lib/time';
import type { IconName } from '../../ui/icon_set';
import { isRestScene, type RestScene } from '../../ui/scene/placement';

// ---- preferences ----

export const REST_PREFS_KEY = 'tova:restPrefs';
export const REST_RETURN_KEY = 'tova:restReturn';

export type RestDuration = 2 | 5 | 10;

export interface RestPrefs {
  readonly soundOn: boolean;
  /** Once the nook has been opened the home lantern stops nudging. */
  readonly seen: boolean;
  readonly lastScene: RestScene | null;
  readonly dimEyeCare: boolean;
  readonly durationMin: RestDuration;
}

export const defaultRestPrefs: RestPrefs = { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 };

function isDuration(value: unknown): value is RestDuration {
  return value === 2 || value === 5 || value === 10;
}

export function loadRestPrefs(): RestPrefs {
  const text = readStorage(REST_PREFS_KEY);
  if (text === null) return defaultRestPrefs;
  let stored: Record<string, unknown>;
  try {
    const parsed: unknown = JSON.parse(text);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return defaultRestPrefs;
    stored = parsed as Record<string, unknown>;
  } catch {
    return defaultRestPrefs;
  }
  return {
    soundOn: stored.soundOn !== false,
    seen: stored.seen === true,
    lastScene: typeof stored.lastScene === 'string' && isRestScene(stored.lastScene) ? stored.lastScene : null,
    dimEyeCare: stored.dimEyeCare !== false,
    durationMin: isDuration(stored.durationMin) ? stored.durationMin : 5,
  };
}

export function saveRestPrefs(patch: Partial<RestPrefs>): void {
  writeStorage(REST_PREFS_KEY, JSON.stringify({ ...loadRestPrefs(), ...patch }));
}

// ---- scenes ----

export type BreathKind = 'tide' | 'sigh';

export interface RestSceneInfo {
  readonly id: RestScene;
  readonly title: string;
  readonly sound: string;
  readonly tag: string;
  readonly whenTitle: string;
  readonly whenSub: string;
  readonly breath: BreathKind;
  readonly landingLine: string;
  readonly stages: readonly [string, string, string];
  readonly endTitle: string;
  readonly endBody: string;
}

export const restScenes: readonly RestSceneInfo[] = [
  {
    id: 'rain',
    title: '雨天小屋',
    sound: '雨声',
    tag: '遮蔽杂音',
    whenTitle: '遮蔽杂音 · 收拢散乱思绪',
    whenSub: '适合周围嘈杂、脑子乱时',
    breath: 'sigh',
    landingLine: '两小口吸气，再慢慢长呼出去……把注意力交给窗玻璃上的雨声，闭上眼吧。',
    stages: ['初雨淅沥', '雨声绵密', '雨势渐收'],
    endTitle: '雨小了一点。',
    endBody: '脑子里的杂音也被冲淡些了吧，先眨眨眼再动身。',
  },
  {
    id: 'sea',
    title: '海边放空',
    sound: '海浪',
    tag: '呼吸同频',
    whenTitle: '呼吸同频 · 平缓紧绷心率',
    whenSub: '适合赶进度心慌、胸口闷时',
    breath: 'tide',
    landingLine: '跟着海浪走就好：浪涌上来时慢慢吸气，浪退下去时把气长长吐尽……',
    stages: ['潮水初漫', '海风平缓', '潮落沙平'],
    endTitle: '潮水退了一点。',
    endBody: '呼吸慢下来了，刚才绷着的那股劲已经松开啦。',
  },
  {
    id: 'forest',
    title: '森林漫步',
    sound: '林风鸟鸣',
    tag: '卸下眼压',
    whenTitle: '卸下眼压 · 舒缓盯屏酸胀',
    whenSub: '适合看代码/文档眼干发涩时',
    breath: 'sigh',
    landingLine: '先松开皱着的眉心，再轻轻合上眼皮，只用耳朵去追林子里吹过的风……',
    stages: ['初入林荫', '树影微摇', '穿过林边'],
    endTitle: '走到林子边上了。',
    endBody: '先慢慢睁眼看看屋里最远的地方，让视线缓一缓。',
  },
  {
    id: 'fire',
    title: '篝火夜晚',
    sound: '柴火声',
    tag: '晚间降频',
    whenTitle: '晚间降频 · 卸下一天紧绷',
    whenSub: '适合傍晚收尾、深夜加班后',
    breath: 'sigh',
    landingLine: '把下颌松开，后背完全交给椅背……长长呼出一口气，听木柴慢慢烧。',
    stages: ['新柴初燃', '暖火融融', '余烬温热'],
    endTitle: '柴烧得差不多了。',
    endBody: '身体暖过来了吧。如果今天已经够忙了，早点收工歇着。',
  },
  {
    id: 'cafe',
    title: '午后咖啡',
    sound: '咖啡馆底噪',
    tag: '午后松绑',
    whenTitle: '温和松绑 · 午后防昏沉',
    whenSub: '适合下午犯木、想换口气时',
    breath: 'sigh',
    landingLine: '不用逼自己睡着，也不用想待会儿干嘛，像在街角窗边等一杯热饮那样发会儿呆。',
    stages: ['热气初起', '杯中温热', '余温刚好'],
    endTitle: '杯子里的热气散了。',
    endBody: '缓过这一小口劲，伸个懒腰再回桌前吧。',
  },
  {
    id: 'snow',
    title: '雪天休息',
    sound: '风雪暖屋',
    tag: '感官留白',
    whenTitle: '感官留白 · 屏蔽信息过载',
    whenSub: '适合开完长会、嫌吵想静静时',
    breath: 'sigh',
    landingLine: '外面的消息和催促都被大雪盖住了。深吸一口气再缓缓吐出，这几分钟谁也吵不到你。',
    stages: ['落雪无声', '窗台积白', '屋里正暖'],
    endTitle: '外面的雪还在静静下。',
    endBody: '世界清静了一小会儿，慢慢回神就好。',
  },
];

/** The scene's row; an unknown id is the rain room. */
export function restScene(id: string | null | undefined): RestSceneInfo {
  return restScenes.find((s) => s.id === id) ?? restScenes[0];
}

export const restDurations: readonly { readonly min: RestDuration; readonly label: string; readonly sub: string }[] = [
  { min: 2, label: '2 分钟', sub: '快速平复' },
  { min: 5, label: '5 分钟', sub: '闭目微歇' },
  { min: 10, label: '10 分钟', sub: '深度放空' },
];

// ---- leave-seat actions ----

export type MicroActionId = 'drink' | 'sky' | 'walk' | 'song';

export interface RestMicroAction {
  readonly id: MicroActionId | 'aiRest';
  readonly title: string;
  readonly minutes: number;
  readonly icon: IconName;
  readonly why: string;
  readonly lead: string;
  readonly endLine: string;
  readonly resetTypes: readonly CareType[];
}

export const restMicroActions: readonly RestMicroAction[] = [
  {
    id: 'drink',
    title: '去接杯温水，站着慢喝两口',
    minutes: 3,
    icon: 'cup',
    why: '打断久坐惯性、补充水分，别端回电脑前边看边喝',
    lead: '水接好后在窗边或走廊站一会儿，喝完再回来坐下。',
    endLine: '回来啦，嗓子和肩膀都润了一点吧。',
    resetTypes: ['movement'],
  },
  {
    id: 'sky',
    title: '走到真窗边，看一会儿最远的天',
    minutes: 3,
    icon: 'window',
    why: '6 米外的真实景深才能让紧绷的眼内肌肉彻底松开',
    lead: '不用拍照，也不用找什么。就看看云怎么动、树梢怎么晃。',
    endLine: '真窗外的光，比屏幕里好看多啦。',
    resetTypes: ['eyes'],
  },
  {
    id: 'walk',
    title: '空手离开座位，慢走两小圈',
    minutes: 5,
    icon: 'walk',
    why: '不带手机不刷屏，让下肢血液重新流动，驱散脑雾昏沉',
    lead: '去走廊、阳台或客厅晃一圈都行，重点是不看任何一块屏幕。',
    endLine: '走动开了，腿脚和脑子都轻快些了吧。',
    resetTypes: ['movement', 'eyes'],
  },
  {
    id: 'song',
    title: '离开桌前，完整听完一首喜欢的歌',
    minutes: 4,
    icon: 'play',
    why: '用一首歌的天然边界，帮大脑把上一段紧绷切干净',
    lead: '打开你平时听歌的软件，靠在远处椅子上听完，不切歌也不回消息。',
    endLine: '一首歌的时间，刚好够把节奏找回来。',
    resetTypes: ['eyes'],
  },
];

export const offloadOpeners = [
  {
    key: 'stuck',
    label: '卡在一件事上推进不动',
    reply: '“卡住的时候硬推只会更紧。先把它搁这儿歇两分钟，等会儿回来往往就顺了。”',
  },
  {
    key: 'crowded',
    label: '事太多，脑子嗡嗡转不停',
    reply: '“不用在脑子里同时端着十个盘子。把最吵你的那一件丢下来，剩下的先关在门外。”',
  },
  {
    key: 'vague',
    label: '有点烦闷，说不清为什么',
    reply: '“说不清就不勉强总结啦。累和烦本身就是身体在敲门，不用先证明它合情合理。”',
  },
] as const;

export type OffloadOpenerKey = (typeof offloadOpeners)[number]['key'];

// ---- timing constants ----

export const LANDING_MS = 44_000;
export const BREATH_ROUND_MS = 11_000;
export const BREATH_ROUNDS = 4;
export const HUB_LEVEL = 0.36;
export const EYE_REST_LEVEL = 0.62;
export const ENDED_LEVEL = 0.16;
export const ENDED_RAMP_S = 2.2;
/** A rest this long or longer counts as real eye care. */
export const REPORTED_REST_MS = 120_000;
export const EXTENSION_MS = 120_000;

// ---- the opening scene ----

export interface RestPick {
  readonly scene: RestScene;
  readonly greeting: string;
  readonly recommend: 'eye' | 'leave';
  readonly reason: string | null;
}

/** Loads a snapshot left out count as none. */
function load(value: number | null | undefined): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function enabledContext(snap: Snapshot): ContextView | null {
  const ctx = snap.ai?.contextView ?? null;
  return ctx && ctx.enabled ? ctx : null;
}

function minutesOf(ms: number | null | undefined): number {
  return Math.floor(load(ms) / 60_000);
}

function streakMinutes(snap: Snapshot): number {
  return minutesOf(snap.rhythm?.currentStreakMs);
}

function careMinutes(snap: Snapshot, type: CareType): number | null {
  const item = snap.care?.items?.[type];
  return item && item.recorded ? minutesOf(item.elapsedMs) : null;
}

export function chooseRestScene(snap: Snapshot, lastScene: RestScene | null): RestPick {
  const at = new Date(snap.now);
  const hour = at.getHours() + at.getMinutes() / 60;
  const streakMin = streakMinutes(snap);
  const eyesMin = careMinutes(snap, 'eyes') ?? streakMin;
  const late = snap.settings?.profile === 'nightOwl' ? hour >= 23 || hour < 4 : hour >= 20.5 || hour < 5;
  const ctx = enabledContext(snap);
  const v = ctx?.vector;

  if (ctx && ((ctx.afterSunset && load(v?.visualLoad) >= 0.65) || load(v?.rhythmDrift) >= 0.65)) {
    return { scene: 'fire', greeting: '夜里屏幕亮得有点久啦，火生好了，闭上眼让光线柔和下来。', recommend: 'eye', reason: '晚间护眼降频' };
  }
  if (ctx && ctx.timingCue === 'post_meeting') {
    return { scene: 'sea', greeting: '刚讲完一长阵话，外面安静下来了，听会儿浪声松口气吧。', recommend: 'eye', reason: '长谈后的安静空档' };
  }
  if (ctx && load(v?.cognitiveLoad) >= 0.72 && load(v?.cognitiveLoad) >= load(v?.bodyLoad) + 0.12) {
    return { scene: 'rain', greeting: '这阵子注意力一直绷着，先把纷乱搁在门外，听会儿雨慢半拍。', recommend: 'eye', reason: '高密度专注缓冲' };
  }
  if (ctx && ctx.mobileMode) {
    return { scene: 'cafe', greeting: '对着小屏奔波了一阵，不方便走远就先靠着闭眼歇两分钟吧。', recommend: 'eye', reason: '移动轻休匹配' };
  }
  if (ctx && load(v?.bodyLoad) >= 0.7) {
    return { scene: 'forest', greeting: '坐着连轴转了好一阵，起身离座走两步，肩膀和眼睛都会松一口气。', recommend: 'leave', reason: '舒缓久坐紧绷' };
  }
  if (late) {
    return { scene: 'fire', greeting: '忙到这么晚了，神经还绷着吧？火生好了，先把今天的事放一放。', recommend: 'eye', reason: '晚间降频匹配' };
  }
  if (streakMin >= 50) {
    return { scene: 'forest', greeting: '你已经连续在屏幕前忙了快一小时，肩膀和眼睛都替你累啦。', recommend: 'leave', reason: `连续专注 ${streakMin} 分钟` };
  }
  if (eyesMin >= 45) {
    return { scene: 'rain', greeting: '盯了这么久屏幕，眼眶有点干吧？靠着椅背听会儿雨就好。', recommend: 'eye', reason: '舒缓盯屏酸胀' };
  }
  if (hour >= 13 && hour < 15.5) {
    return {
      scene: streakMin >= 35 ? 'rain' : 'cafe',
      greeting: '下午最容易发沉的时候，不用硬顶着，给自己留几分钟喘口气。',
      recommend: 'eye',
      reason: '午后缓冲时段',
    };
  }
  return { scene: lastScene ?? 'rain', greeting: '手头的事先停一下。窗边留着位置，进来喘口气吧。', recommend: 'eye', reason: null };
}

/** The four table actions, the one that suits the moment first. */
export function orderMicroActions(snap: Snapshot): readonly RestMicroAction[] {
  const hour = new Date(snap.now).getHours();
  const night = hour >= 20 || hour < 6;
  const streakMin = streakMinutes(snap);
  const waterMin = careMinutes(snap, 'water') ?? 0;
  const eyesMin = careMinutes(snap, 'eyes') ?? 0;
  const ctx = enabledContext(snap);
  const v = ctx?.vector;
  let first: MicroActionId;
  if (ctx && ctx.timingCue === 'post_meeting') first = 'drink';
  else if (ctx && ctx.mobileMode) first = night ? 'song' : 'sky';
  else if (ctx && load(v?.visualLoad) >= 0.65 && !night) first = 'sky';
  else if ((ctx && load(v?.bodyLoad) >= 0.65) || streakMin >= 45) first = 'walk';
  else if (waterMin >= 50) first = 'drink';
  else if (!night && eyesMin >= 30) first = 'sky';
  else if (night) first = 'song';
  else first = 'sky';
  const lead = restMicroActions.find((a) => a.id === first)!;
  return [lead, ...restMicroActions.filter((a) => a !== lead)];
}

const RETURN_ENDINGS = ['。', '！', '？', '～', '~'];
// Lines that speak of a return still to come, not of one that happened.
const FUTURE_OPENINGS = ['坐回来时', '回来时', '等你', '到时候', '起身后', '走出去'];

/** Whether a line reads as said to someone who has just come back. */
export function isReturnLine(line: string): boolean {
  const text = line.trim();
  if (Array.from(text).length < 6) return false;
  if (!RETURN_ENDINGS.some((end) => text.endsWith(end))) return false;
  return !FUTURE_OPENINGS.some((start) => text.startsWith(start));
}

export const FALLBACK_END_LINE = '回来啦，慢慢把呼吸调匀就好。';

/** The actions the leave-seat card offers: the companion's own first when it wrote one. */
export function leaveSeatActions(
  snap: { readonly ai?: Pick<AiView, 'ambientCache'> | null },
  ordered: readonly RestMicroAction[],
): readonly RestMicroAction[] {
  const ai = snap.ai?.ambientCache?.restMicroAction ?? null;
  if (!ai) return ordered;
  const types = ai.resetTypes ?? [];
  const icon: IconName = types.includes('eyes') ? 'eye' : types.includes('movement') ? 'walk' : 'cup';
  const own: RestMicroAction = {
    id: 'aiRest',
    title: ai.title,
    minutes: ai.minutes,
    why: ai.why,
    lead: ai.lead,
    endLine: isReturnLine(ai.endLine ?? '') ? ai.endLine : FALLBACK_END_LINE,
    icon,
    resetTypes: types.length > 0 ? types : ['movement'],
  };
  return [own, ...ordered];
}

// ---- the landing breath and the clock texts ----

export interface BreathCue {
  readonly round: number;
  readonly totalRounds: number;
  readonly phase: 'inhale' | 'inhale2' | 'exhale';
  readonly text: string;
}

export function breathCue(breath: BreathKind, elapsed: number): BreathCue {
  const u = Math.min(LANDING_MS - 1, Math.max(0, Math.floor(elapsed)));
  const round = Math.floor(u / BREATH_ROUND_MS) + 1;
  const f = u % BREATH_ROUND_MS;
  const cue = (phase: BreathCue['phase'], text: string): BreathCue => ({ round, totalRounds: BREATH_ROUNDS, phase, text });
  if (breath === 'tide') {
    return f < 4400 ? cue('inhale', '随浪涌慢慢吸气……') : cue('exhale', '随浪退把气长长吐尽，松开眉心');
  }
  if (f < 2600) return cue('inhale', '用鼻子轻轻吸气……');
  if (f < 4000) return cue('inhale2', '再补一小口，撑开胸口');
  return cue('exhale', '长长、慢慢地呼出去，把肩膀放下来');
}

function wholeSeconds(remaining: number): number {
  return Math.ceil(Math.max(0, remaining) / 1000);
}

export function nearTimeText(remaining: number): string {
  const s = wholeSeconds(remaining);
  return s <= 45 ? '快到时间了' : `约剩 ${Math.ceil(s / 60)} 分钟`;
}

/** "4:05" for the time left, rounded up to the second. */
export function clockText(remaining: number): string {
  return formatMinutesSeconds(wholeSeconds(remaining));
}

export function restStage(scene: RestSceneInfo, progress: number): string {
  if (progress < 0.34) return scene.stages[0];
  if (progress < 0.76) return scene.stages[1];
  return scene.stages[2];
}
