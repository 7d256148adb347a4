// What the otter says: the bubble's speech line for a prompt, and the lines
// with which it reminds the user of open goals. Pure functions over the
// snapshot's pieces, so one prompt keeps one line across re-renders.

import type { AiView, CareType, GoalNudge, GuideSession, PromptView, Settings } from '../../bridge/snapshot';
import { careLabels } from '../../lib/care';
import { dayKey } from '../../lib/time';

/** The bubble speaks of actions; a care type maps onto one. */
export type CareAction = 'water' | 'gaze' | 'movement';

export function actionOf(type: CareType | null | undefined): CareAction {
  if (type === 'eyes') return 'gaze';
  if (type === 'movement') return 'movement';
  return 'water';
}

export function careTypeOf(action: CareAction): CareType {
  return action === 'gaze' ? 'eyes' : action;
}

export const defaultLines: Readonly<Record<CareAction, string>> = {
  water: '忙半天啦，陪我喝口温水？',
  gaze: '眼睛累啦，陪我望望窗外？',
  movement: '坐久啦，一起伸个懒腰吧？',
};

export const GUIDE_DONE_LINE = '时间到啦，刚才放松好了吗？';
export const NOTE_FALLBACK_LINE = '忙了一阵啦，抬头望望远处歇口气吧～';

type CueRow = Readonly<Partial<Record<CareAction, string>>>;

// A "post_meeting" or "cpu_gap" cue always has a line for every action, so
// the rest hint is never consulted behind them.
const cueLines: Readonly<Record<string, CueRow>> = {
  post_meeting: {
    water: '刚讲完一阵话，先润润嗓子喝口水吧～',
    gaze: '长谈刚告一段落，让眼睛看远一点歇口气吧～',
    movement: '刚结束一轮沟通，顺手松松肩膀伸个懒腰吧～',
  },
  cpu_gap: {
    water: '正好趁这会儿小空档，端起杯子喝口水吧～',
    gaze: '手头正好有小空档，抬头望望远处歇歇眼吧～',
    movement: '趁这几十秒小空档，慢慢转转肩颈松一口气吧～',
  },
};

const restHintLines: Readonly<Record<string, CueRow>> = {
  seated_micro: {
    gaze: '对着小屏久了容易累，顺手望望远处歇二十秒吧～',
    movement: '不方便起身也没关系，在座位上轻轻转转肩颈就好～',
  },
  eyes_dim: {
    gaze: '天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～',
  },
  breathe: {
    water: '刚切了不少事，先喝口温水慢半拍吧～',
    gaze: '脑子刚绷着转了阵子，看看远处让念头松一松吧～',
  },
};

function own<T>(table: Readonly<Record<string, T>>, key: string | null | undefined): T | undefined {
  return key != null && Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** The line of the prompt's timing cue, else of its rest hint (the context
 * view's when the prompt carries none); null when neither has one. */
export function timingCueLine(
  action: CareAction,
  timingCue: string | null | undefined,
  restHint: string | null | undefined,
  contextRestHint?: string | null,
): string | null {
  const cue = own(cueLines, timingCue);
  if (cue) return cue[action] ?? null;
  const hint = restHint || contextRestHint;
  return own(restHintLines, hint)?.[action] ?? null;
}

/** A 32-bit text hash over UTF-16 code units: the same key always picks the
 * same line of a pack. */
export function lineHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  return h;
}

/** "mm:ss" of a remaining time in seconds, rounded up ("00:01" for 0.2 s). */
export function formatCountdown(seconds: number): string {
  const r = Math.max(0, Math.ceil(Number.isFinite(seconds) ? seconds : 0));
  const minutes = Math.floor(r / 60);
  const rest = r % 60;
  return `${String(minutes).padStart(2, '0')}:${String(rest).padStart(2, '0')}`;
}

export interface AiLineInput {
  readonly action: CareAction;
  readonly key: string | null;
  readonly now: number;
  readonly ai: Pick<AiView, 'ready' | 'ambientCache'> | null | undefined;
  readonly settings: {
    readonly work?: Pick<Settings['work'], 'dayCutoffHour'> | null;
    readonly ai?: { readonly features?: { readonly ambientCopy?: boolean } | null } | null;
  };
}

/** Today's prepared ambient line for the action, when the AI layer has one. */
export function aiLine({ action, key, now, ai, settings }: AiLineInput): string | null {
  const cache = ai?.ambientCache;
  if (!cache || !ai?.ready) return null;
  if (settings.ai?.features?.ambientCopy === false) return null;
  if (cache.date !== dayKey(now, settings.work?.dayCutoffHour ?? 0)) return null;
  const list = action === 'water' ? cache.waterLines : action === 'gaze' ? cache.eyesLines : cache.movementLines;
  if (!list || list.length === 0) return null;
  return list[lineHash(key || action) % list.length] ?? null;
}

export type SpeechMode = 'preview' | 'away' | 'guide' | 'note' | 'pending' | 'invite';

export interface SpeechInput extends AiLineInput {
  readonly mode: SpeechMode;
  /** The away-return note's line, for the away mode. */
  readonly awayLine?: string;
  readonly prompt: Pick<PromptView, 'message' | 'timingCue' | 'restHint'> | null;
  readonly guide: Pick<GuideSession, 'type' | 'step'> | null;
  /** Seconds left of the running guide (not rounded yet). */
  readonly guideRemaining?: number;
  readonly guideDone?: boolean;
  /** The context view's rest hint, used when the prompt carries none. */
  readonly contextRestHint?: string | null;
}

/** The bubble's speech line; the first rule that has a line wins. */
export function speechLine(input: SpeechInput): string {
  const { mode, action } = input;
  if (mode === 'preview') return defaultLines[action];
  if (mode === 'away') return input.awayLine ?? '';
  if (mode === 'guide') return input.guideDone ? GUIDE_DONE_LINE : formatCountdown(input.guideRemaining ?? 0);
  if (mode === 'note') return input.prompt?.message || NOTE_FALLBACK_LINE;
  if (mode === 'pending') {
    const name = input.guide ? careLabels[input.guide.type] ?? '这轮' : '这轮';
    return input.guide?.step === 'awaiting' ? `刚才的「${name}」还在等你告诉我结果呢～` : `我正在陪你「${name}」计时中…`;
  }
  const fromAi = aiLine(input);
  if (fromAi) return fromAi;
  const cue = timingCueLine(action, input.prompt?.timingCue, input.prompt?.restHint, input.contextRestHint);
  return cue ?? defaultLines[action];
}

const freshGoalLines: readonly ((text: string, when: string) => string)[] = [
  (t, w) => `你${w}写下「${t}」，还没做也没关系，我一直替你记着。`,
  (t, w) => `「${t}」是你${w}想做的事，想到了就顺手做一下吧。`,
  (t) => `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
  (t) => `「${t}」我一直没忘，等你哪天有空，我们一起把它做掉。`,
];

const overdueGoalLines: readonly ((text: string) => string)[] = [
  (t) => `「${t}」还留着，没做也没关系，我一直替你记着。`,
  (t) => `那件「${t}」还在等你，不用急，挑个顺手的时候就好。`,
  (t) => `我还记着你想做的「${t}」，哪天有空我们把它做掉。`,
  (t) => `「${t}」先放在这儿，你什么时候想起来了都算数。`,
];

/** The otter's reminder of an open goal, varied by its place in the list. */
export function goalLine(nudge: Pick<GoalNudge, 'text' | 'scope' | 'daysPast'>, index: number): string {
  const i = Math.abs(Math.trunc(index)) % 4;
  if (nudge.daysPast > 0) return overdueGoalLines[i](nudge.text);
  const when = nudge.scope === 'week' ? '这周' : '今天';
  return freshGoalLines[i](nudge.text, when);
}
