// The bubble's decisions, apart from React: which mode it is in, which
// appearance it shows, what it says and how its confirmation card reads.
// The component keeps the page memory and feeds it back in on every render.

import type { CareType, CloudPosition, GuideSession, PromptView, Snapshot } from '../../bridge/snapshot';
import { awayReturnNote, type AwayChoice } from '../../lib/away';
import { careLabels } from '../../lib/care';
import { stampedId } from '../../lib/ids';
import { petPresence } from '../../lib/presence';
import { actionOf, careTypeOf, speechLine, type CareAction, type SpeechMode } from './lines';

// ---- settings fixed for one render ----

export interface BubbleSettings {
  /** mL of one cup, 100..800. */
  readonly cup: number;
  /** Seconds of a guide, 5..300. */
  readonly guideSec: number;
  readonly reduced: boolean;
  /** Confirmations close early instead of playing the whole card. */
  readonly quickClose: boolean;
  readonly largeText: boolean;
  readonly fontScale: number;
  readonly sound: boolean;
  /** Percent. */
  readonly volume: number;
}

function clampRound(value: unknown, fallback: number, lo: number, hi: number): number {
  const n = Math.round(Number(value ?? fallback));
  if (!Number.isFinite(n)) return fallback;
  return Math.min(hi, Math.max(lo, n));
}

export function bubbleSettings(settings: Snapshot['settings'] | null | undefined): BubbleSettings {
  const reduced = settings?.access?.reducedMotion ?? false;
  const fontScale = Number(settings?.access?.fontScale ?? 100);
  return {
    cup: clampRound(settings?.care?.water?.cupMl, 250, 100, 800),
    guideSec: clampRound(settings?.guideSeconds, 20, 5, 300),
    reduced,
    quickClose: reduced || (settings?.notify?.quickConfirmFeedback ?? false),
    largeText: fontScale >= 150,
    fontScale: Number.isFinite(fontScale) ? fontScale : 100,
    sound: settings?.notify?.sound ?? false,
    volume: Number(settings?.notify?.volume ?? 60),
  };
}

// ---- modes, action and key ----

export interface NoteLatch {
  readonly key: string | null;
  readonly note: boolean;
}

/** What the page remembers between renders (lost when it reloads). */
export interface PageMemory {
  readonly keptPrompt: PromptView | null;
  readonly guideOpenedHere: boolean;
  readonly lastResolvedAwayEventId: string | null;
  readonly noteLatch: NoteLatch | null;
  readonly lastKey: string | null;
  readonly lastAction: CareAction;
}

export const initialMemory: PageMemory = {
  keptPrompt: null,
  guideOpenedHere: false,
  lastResolvedAwayEventId: null,
  noteLatch: null,
  lastKey: null,
  lastAction: 'water',
};

/** The content shown after the head, by precedence (the card aside). */
export type BubbleContent = 'away' | 'note' | 'preview' | 'guide' | 'pending' | 'invite';

export interface BubbleView {
  readonly preview: boolean;
  readonly silent: boolean;
  readonly prompt: PromptView | null;
  /** The prompt, or the last one while the back end has already cleared it. */
  readonly shownPrompt: PromptView | null;
  readonly guide: GuideSession | null;
  readonly guideActive: boolean;
  readonly guideMode: boolean;
  readonly awayMode: boolean;
  readonly guidePending: boolean;
  readonly noteMode: boolean;
  readonly action: CareAction;
  readonly key: string | null;
  readonly content: BubbleContent;
  /** The travelling pet is out: a note layout even for the away question. */
  readonly travelling: boolean;
  readonly position: CloudPosition;
  readonly evening: boolean;
}

export interface Derived {
  readonly view: BubbleView;
  readonly memory: PageMemory;
}

const NOTE_KINDS = new Set(['rhythm', 'gentle', 'evening', 'high_usage', 'catch_up_note']);

function isGuideActive(guide: GuideSession | null | undefined): boolean {
  return !!guide && (guide.step === 'running' || guide.step === 'awaiting');
}

export function isEveningPrompt(prompt: PromptView | null): boolean {
  return !!prompt && prompt.kinds.some((k) => k === 'evening' || k.startsWith('evening_'));
}

/**
 * The away record this page answered or closed stays settled only while the
 * snapshot still shows it: once the back end has cleared it, the same record
 * coming back (the answer taken back) is a question again.
 */
export function settledAwayEventId(settled: string | null, snap: Snapshot): string | null {
  return settled !== null && snap.away?.inferredEventId === settled ? settled : null;
}

export function deriveBubble(
  snap: Snapshot,
  surface: { readonly preview: boolean; readonly silent: boolean },
  memory: PageMemory,
): Derived {
  const { preview, silent } = surface;
  const prompt = preview ? null : (snap.prompt ?? null);
  const keptPrompt = prompt && prompt.id !== memory.keptPrompt?.id ? prompt : (memory.keptPrompt ?? prompt);
  const shownPrompt = preview ? null : (prompt ?? keptPrompt);
  const guide = snap.guide ?? null;
  const guideActive = !preview && isGuideActive(guide);
  const away = snap.away ?? null;
  const travelling = petPresence(snap) === 'away';

  const guideMode = !preview && !silent && guideActive && (memory.guideOpenedHere || !prompt);
  const awayMode =
    !preview &&
    !silent &&
    !prompt &&
    !guideMode &&
    !!away?.asked &&
    !!away.inferredEventId &&
    away.inferredEventId !== memory.lastResolvedAwayEventId;
  const guidePending = !preview && !guideMode && guideActive && !!shownPrompt && shownPrompt.recommended !== 'water';

  let action: CareAction;
  if (preview) action = snap.cloud?.preview?.action ?? 'water';
  else if (guideMode && guide) action = actionOf(guide.type);
  else if (shownPrompt) action = actionOf(shownPrompt.recommended);
  else action = memory.lastAction;

  let key: string | null;
  if (preview) key = snap.cloud?.preview?.id ?? null;
  else if (prompt) key = prompt.id;
  else if (awayMode) key = `away_${away?.inferredEventId}`;
  else if (keptPrompt) key = keptPrompt.id;
  else if (guide) key = guide.id;
  else key = null;
  if (!key) key = memory.lastKey;

  const candidate =
    !preview &&
    !silent &&
    ((awayMode && travelling) ||
      (!!shownPrompt &&
        (travelling ||
          shownPrompt.types.length === 0 ||
          !!shownPrompt.message ||
          shownPrompt.kinds.some((k) => NOTE_KINDS.has(k)))));
  let noteLatch = memory.noteLatch;
  if (!noteLatch || noteLatch.key !== key) noteLatch = { key, note: candidate };
  else if (candidate && !noteLatch.note) noteLatch = { key, note: true };
  const noteMode = !guideMode && noteLatch.note;

  let content: BubbleContent;
  if (awayMode) content = 'away';
  else if (noteMode) content = 'note';
  else if (preview) content = 'preview';
  else if (guideMode) content = 'guide';
  else if (guidePending) content = 'pending';
  else content = 'invite';

  const position = (preview ? snap.cloud?.preview?.position : snap.cloud?.position) ?? 'bottomRight';

  return {
    view: {
      preview,
      silent,
      prompt,
      shownPrompt,
      guide,
      guideActive,
      guideMode,
      awayMode,
      guidePending,
      noteMode,
      action,
      key,
      content,
      travelling,
      position,
      evening: isEveningPrompt(shownPrompt),
    },
    memory: { ...memory, keptPrompt, noteLatch, lastKey: key ?? memory.lastKey, lastAction: action },
  };
}

export type Phase = 'enter' | 'settle' | 'confirmed' | 'exit';

// ---- the guide-start marker ----

/** Set when the guide is started or reopened from this bubble. It belongs to
 * that guide: the guide's own appearance spends it and stands in place at
 * once, and any other appearance drops it and makes its full entrance. */
export interface GuideStart {
  /** The guide reopened here; none while a guide started here is on its way. */
  readonly guideId: string | null;
  readonly careType: CareType;
}

/** Whether the view shows the guide the marker was set for. Starting is
 * refused while any guide is active, so the first guide shown after a start
 * is the one started. */
export function showsMarkedGuide(marker: GuideStart | null, view: BubbleView | null): boolean {
  if (!marker || !view?.guideMode || !view.guide) return false;
  return marker.guideId !== null ? view.guide.id === marker.guideId : view.guide.type === marker.careType;
}

/** Whether the page draws anything at all. */
export function bubbleRenders(snap: Snapshot | null, view: BubbleView | null, phase: Phase): boolean {
  if (!snap || !view) return false;
  if (view.preview) return !!snap.cloud?.preview;
  const active = !!snap.cloud?.active;
  if (!view.shownPrompt && !view.guideMode && !view.awayMode && !active) return false;
  return active || !!view.prompt || view.guideMode || view.awayMode || phase === 'confirmed' || phase === 'exit';
}

/** The otter stands on the left in the left corners and faces the bubble. */
export function otterOnLeft(position: CloudPosition): boolean {
  return position === 'topLeft' || position === 'bottomLeft';
}

// ---- art ----

export type ReliefKind = 'water' | 'gaze' | 'movement';
export type BubblePose = 'drink' | 'gaze' | 'stretch' | 'welcome' | 'peek';
export type CueKind = 'away' | 'wave' | 'steam' | 'stretch';

export interface PoseChoice {
  readonly pose: BubblePose;
  /** The still picture rather than the loop. */
  readonly still: boolean;
}

const reliefPose: Readonly<Record<ReliefKind, BubblePose>> = { water: 'drink', gaze: 'gaze', movement: 'stretch' };

export function bubblePose(view: BubbleView, confirmed: boolean, reliefKind: ReliefKind, reduced: boolean): PoseChoice {
  let pose: BubblePose;
  if (confirmed) pose = reliefPose[reliefKind];
  else if (view.awayMode) pose = 'peek';
  else if (view.guideMode && view.guide) pose = view.guide.type === 'eyes' ? 'gaze' : 'stretch';
  else pose = view.action === 'gaze' ? 'welcome' : reliefPose[view.action];
  // The peek and welcome pictures exist only as stills.
  return { pose, still: reduced || pose === 'peek' || pose === 'welcome' };
}

export function bubbleCue(view: BubbleView, phase: Phase): CueKind | null {
  if (phase === 'confirmed' || phase === 'exit') return null;
  if (view.guideMode && view.guide?.type === 'eyes') return null;
  if (view.awayMode) return 'away';
  if (view.action === 'gaze') return 'wave';
  return view.action === 'water' ? 'steam' : 'stretch';
}

/** Milliseconds after the art is ready until the otter lands and the bubble shows. */
export const entranceTiming: Readonly<Record<CareAction, { readonly land: number; readonly bubble: number }>> = {
  water: { land: 460, bubble: 600 },
  gaze: { land: 560, bubble: 700 },
  movement: { land: 680, bubble: 820 },
};

// ---- words ----

export const actionButtons: Readonly<Record<CareAction, string>> = {
  water: '咕咚，我喝了水',
  gaze: '好呀，陪你望望窗外',
  movement: '好呀，一起伸个懒腰',
};

export function actionHint(action: CareAction, s: BubbleSettings): string {
  if (action === 'water') return s.largeText ? `${s.cup} mL` : `按杯量记下 ${s.cup} mL`;
  if (action === 'gaze') return s.largeText ? `远眺 ${s.guideSec} 秒` : `远眺放松 ${s.guideSec} 秒，让眼睛歇一歇`;
  return s.largeText ? `舒展 ${s.guideSec} 秒` : `舒展肩颈 ${s.guideSec} 秒，松松筋骨`;
}

export function headTag(view: BubbleView): string {
  if (view.preview) return '预览';
  if (view.awayMode) return '探头迎你回来';
  if (view.guideMode && view.guide) return view.guide.type === 'eyes' ? '一起望向远处' : '陪你舒展筋骨';
  return view.action === 'water' ? '递来一杯温水' : view.action === 'gaze' ? '招手邀你远眺' : '拉你伸伸懒腰';
}

export const CLOSE_LABEL = '收起提醒，不延后也不记录';
export const CLOSE_HINT = '收起（不延后也不记录）';
export const PREVIEW_CLOSE_LABEL = '关闭预览';

export interface GuideClock {
  /** Whole seconds left, rounded up. */
  readonly remaining: number;
  /** Seconds left before rounding, for the speech line. */
  readonly remainingExact: number;
  readonly done: boolean;
  /** Percent of the bar, 4..100. */
  readonly progress: number;
}

export function guideClock(guide: Pick<GuideSession, 'step' | 'endsAt' | 'durationMs'>, serverNow: number): GuideClock {
  const leftMs = guide.endsAt - serverNow;
  const remaining = Math.max(0, Math.ceil(leftMs / 1000));
  const done = guide.step === 'awaiting' || remaining === 0;
  const raw = ((guide.durationMs - Math.max(0, leftMs)) / Math.max(1, guide.durationMs)) * 100;
  const progress = Math.min(100, Math.max(4, Math.round(raw)));
  return { remaining, remainingExact: Math.max(0, leftMs / 1000), done, progress };
}

/** The speech mode of the content (the preview and note modes win over the rest). */
export function speechModeOf(view: BubbleView): SpeechMode {
  switch (view.content) {
    case 'away':
      return 'away';
    case 'note':
      return 'note';
    case 'preview':
      return 'preview';
    case 'guide':
      return 'guide';
    case 'pending':
      return 'pending';
    default:
      return 'invite';
  }
}

export function bubbleLine(snap: Snapshot, view: BubbleView, clock: GuideClock | null): string {
  return speechLine({
    mode: speechModeOf(view),
    action: view.action,
    key: view.key,
    now: snap.now,
    ai: snap.ai,
    settings: snap.settings,
    contextRestHint: snap.ai?.contextView?.restHint ?? null,
    awayLine: view.awayMode ? awayReturnNote(snap).line : undefined,
    prompt: view.shownPrompt,
    guide: view.guide,
    guideRemaining: clock?.remainingExact,
    guideDone: clock?.done,
  });
}

/** What a screen reader hears for the whole bubble. */
export function bubbleName(snap: Snapshot, view: BubbleView, line: string, s: BubbleSettings): string {
  if (view.preview) return `动作预览：${line}。只能关闭，不会写入记录`;
  if (view.awayMode) {
    const note = awayReturnNote(snap);
    return `${note.speaker}：${note.line}`;
  }
  let tagWord: string;
  if (view.guideMode && view.guide) tagWord = careLabels[view.guide.type];
  else if (view.shownPrompt) tagWord = careLabels[view.shownPrompt.recommended] ?? '休息';
  else tagWord = '休息';
  if (view.content === 'pending') return `${tagWord}提醒：${line}。可以回到引导，或稍后`;
  const answer = view.action === 'water' ? `我喝了 ${s.cup} 毫升` : actionButtons[view.action];
  return `${tagWord}提醒：${line}。${answer}，或稍后`;
}

// ---- the confirmation card ----

export interface ConfirmCard {
  readonly headline: string;
  readonly subline: string;
  readonly pills: readonly string[];
  readonly reliefKind: ReliefKind;
  readonly reliefPercent: number | null;
}

type RecordResult = Partial<Pick<Snapshot, 'water' | 'travel'>> | null | undefined;

function percentOf(todayMl: number, goal: number): number {
  return Math.min(100, Math.max(8, Math.round((todayMl / Math.max(1, goal)) * 100)));
}

function goalOf(result: RecordResult, snap: Snapshot): number {
  return result?.water?.goalMl ?? snap.water?.goalMl ?? 2000;
}

function gainedOf(result: RecordResult, before: number): number {
  return Math.max(0, (result?.travel?.todayVitality ?? before) - before);
}

function gainPill(gained: number): string {
  return gained > 0 ? `+${gained} 活力` : '已入账';
}

export function waterCard(result: RecordResult, snap: Snapshot, before: number, cup: number): ConfirmCard {
  const todayMl = result?.water?.todayMl ?? (snap.water?.todayMl ?? 0) + cup;
  const goal = goalOf(result, snap);
  return {
    headline: `咕咚 · 已记下 ${cup} mL`,
    subline: '温水润开，喉咙和身体都松快啦～',
    pills: [`今日 ${todayMl} / ${goal} mL`, gainPill(gainedOf(result, before))],
    reliefKind: 'water',
    reliefPercent: percentOf(todayMl, goal),
  };
}

export function guideCard(result: RecordResult, guideType: CareType, before: number): ConfirmCard {
  const eyes = guideType === 'eyes';
  const gained = gainedOf(result, before);
  return {
    headline: eyes ? '远眺完成 · 已记下啦' : '舒展完成 · 已记下啦',
    subline: eyes ? '焦距放远，紧绷的眼睛松快多啦～' : '长呼一口气，僵住的肩颈沉下来啦～',
    pills: [
      eyes ? '已远眺' : '已舒展',
      gained > 0 ? `+${gained} 活力` : `今日活力 ${result?.travel?.todayVitality ?? before}`,
    ],
    reliefKind: eyes ? 'gaze' : 'movement',
    reliefPercent: 100,
  };
}

export function awayCard(
  choice: AwayChoice,
  result: RecordResult,
  snap: Snapshot,
  before: number,
  cup: number,
): ConfirmCard {
  const gain = gainPill(gainedOf(result, before));
  const withWater = choice === 'water' || choice === 'both';
  const todayMl = result?.water?.todayMl ?? cup;
  if (choice === 'rest') {
    return {
      headline: '知道啦 · 歇了一会儿',
      subline: '离开屏幕歇会儿，眼睛和肩膀也松了口气。',
      pills: ['已好好歇息', gain],
      reliefKind: 'gaze',
      reliefPercent: 100,
    };
  }
  const headline =
    choice === 'water' ? `咕咚 · 已记下 ${cup} mL` : choice === 'both' ? `记下啦 · ${cup} mL & 走动` : '记下啦 · 活动了一下';
  return {
    headline,
    subline: '身体舒缓了一会儿，已经妥妥记进今日日记啦～',
    pills: [withWater ? `今日 ${todayMl} mL` : '已活动', gain],
    reliefKind: withWater ? 'water' : 'movement',
    reliefPercent: withWater ? percentOf(todayMl, goalOf(result, snap)) : 100,
  };
}

/** The sticker and steps speak of care types: gaze is the eyes'. */
export function reliefCareType(kind: ReliefKind): CareType {
  return careTypeOf(kind);
}

// ---- failures ----

export const FALLBACK = {
  record: '保存失败，请重试',
  guide: '暂时进不了引导，请重试',
  cancel: '取消失败，请重试',
  snooze: '暂时没能排期，请重试',
  meeting: '暂时没能开启勿扰，请重试',
  mute: '暂时没能静音，请重试',
  receipt: '暂时打不出收工小票，请重试',
} as const;

const GUIDE_BUSY = '已有进行中的引导';
const GUIDE_BUSY_TEXT = '这轮引导还没收尾，等它结束或回去确认后再开始。';

/** The error line for a failed command: its own text, else the control's fallback. */
export function errorLine(error: unknown, fallback: string, waterConfirm = false): string {
  let text: string;
  if (typeof error === 'string' && error) text = error;
  else if (error instanceof Error && error.message) text = error.message;
  else text = fallback;
  if (!waterConfirm && text.includes(GUIDE_BUSY)) return GUIDE_BUSY_TEXT;
  return text;
}

/** A fresh id for one confirmation, so a repeated send is recorded once. */
export function newOperationId(): string {
  try {
    if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  } catch {
    // Some web views offer the object without a secure context; fall through.
  }
  return stampedId('cloud');
}
