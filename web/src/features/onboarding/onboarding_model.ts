// The first-run guide's pure rules: the draft it keeps between restarts, and
// the settings each way of finishing sends.

import type { AiSettings, CareItemSetting, CareType, FieldError, Mutable, ProfilePreset, Settings, WorkMode } from '../../bridge/snapshot';
import { defaultAiSettings } from '../../lib/ai_defaults';
import { careTypes } from '../../lib/care';
import { applyScenePreset } from '../../lib/scene_presets';
import { countGraphemes } from '../../lib/text';

export const DRAFT_KEY = 'tova:onboardingDraft';
export const STEP_KEY = 'tova:onboardingStep';
export const DEFAULT_NICKNAME = '我的伙伴';
export const NAME_LIMIT = 16;

export type CareSet = Record<CareType, CareItemSetting>;

export interface OnboardingDraft {
  readonly step: number;
  readonly nickname: string;
  readonly nameOpen: boolean;
  readonly profile: ProfilePreset;
  readonly care: CareSet;
  readonly workMode: WorkMode;
  readonly launchAtLogin: boolean;
  readonly tuned: boolean;
}

const defaultIntervals: Readonly<Record<CareType, number>> = { water: 60, eyes: 30, movement: 60 };

/** The guide's rhythm: on, 60/30/60 minutes, a 250 mL cup, each daily goal kept. */
export function onboardingCare(saved: Settings['care']): CareSet {
  const out = {} as Record<CareType, CareItemSetting>;
  for (const type of careTypes) {
    out[type] = { enabled: true, intervalMin: defaultIntervals[type], cupMl: 250, dailyMl: saved[type]?.dailyMl ?? 1700 };
  }
  return out;
}

function savedCare(saved: Settings['care']): CareSet {
  const defaults = onboardingCare(saved);
  const out = {} as Record<CareType, CareItemSetting>;
  for (const type of careTypes) out[type] = { ...(saved[type] ?? defaults[type]) };
  return out;
}

export function clampStep(step: unknown): number {
  const n = typeof step === 'number' && Number.isFinite(step) ? Math.round(step) : 0;
  return Math.min(2, Math.max(0, n));
}

export function freshDraft(settings: Settings, replay: boolean): OnboardingDraft {
  return {
    step: 0,
    nickname: settings.nickname === DEFAULT_NICKNAME ? '' : settings.nickname ?? '',
    nameOpen: false,
    profile: settings.profile ?? 'office',
    care: replay ? savedCare(settings.care) : onboardingCare(settings.care),
    workMode: settings.work?.mode ?? 'schedule',
    launchAtLogin: replay ? settings.desktop?.launchAtLogin ?? true : true,
    tuned: false,
  };
}

function hasAllCare(care: unknown): care is CareSet {
  if (!care || typeof care !== 'object') return false;
  return careTypes.every((t) => {
    const item = (care as Record<string, unknown>)[t];
    return item !== null && typeof item === 'object';
  });
}

/** The first run's draft: the fresh one, overlaid by what storage kept. */
export function firstRunDraft(settings: Settings, storedDraft: string | null, storedStep: string | null): OnboardingDraft {
  const fresh = freshDraft(settings, false);
  let parsed: Record<string, unknown> | null = null;
  if (storedDraft !== null) {
    try {
      const value: unknown = JSON.parse(storedDraft);
      if (value && typeof value === 'object' && !Array.isArray(value)) parsed = value as Record<string, unknown>;
    } catch {
      parsed = null;
    }
  }
  if (!parsed) {
    const step = storedStep !== null && /^\s*\d+\s*$/.test(storedStep) ? Number(storedStep) : NaN;
    return { ...fresh, step: step >= 0 && step <= 2 ? step : 0 };
  }
  const step = typeof parsed.step === 'number' && parsed.step >= 0 && parsed.step <= 2 ? Math.round(parsed.step) : 0;
  return {
    ...fresh,
    nickname: typeof parsed.nickname === 'string' ? parsed.nickname : fresh.nickname,
    nameOpen: parsed.nameOpen === true,
    profile: typeof parsed.profile === 'string' ? (parsed.profile as ProfilePreset) : fresh.profile,
    care: hasAllCare(parsed.care) ? (parsed.care as CareSet) : fresh.care,
    workMode: typeof parsed.workMode === 'string' ? (parsed.workMode as WorkMode) : fresh.workMode,
    launchAtLogin: typeof parsed.launchAtLogin === 'boolean' ? parsed.launchAtLogin : true,
    tuned: parsed.tuned === true,
    step,
  };
}

export function trimmedName(draft: OnboardingDraft): string {
  return draft.nickname.trim();
}

export function nameLength(draft: OnboardingDraft): number {
  return countGraphemes(trimmedName(draft));
}

/** The AI part a guide saves when no agent is connected. */
export function aiWithoutAgent(settings: Settings, enabled: boolean | 'saved'): AiSettings {
  const ai = settings.ai ?? defaultAiSettings;
  const provider = !ai.provider || ai.provider === 'disabled' ? 'localAgent' : ai.provider;
  return { ...ai, provider, enabled: enabled === 'saved' ? ai.enabled : enabled };
}

function copy(settings: Settings): Mutable<Settings> {
  return JSON.parse(JSON.stringify(settings)) as Mutable<Settings>;
}

/** "跳过" on step 1 of the first run. */
export function skipFromStep1(saved: Settings, draft: OnboardingDraft): Settings {
  const next = copy(saved);
  next.nickname = trimmedName(draft) || DEFAULT_NICKNAME;
  next.care = onboardingCare(saved.care);
  next.work.mode = draft.workMode;
  next.desktop.launchAtLogin = draft.launchAtLogin;
  next.ai = aiWithoutAgent(saved, 'saved');
  return next;
}

export type Step2Finish = 'save' | 'manual' | 'skip';

/** "保存并走进草地", "继续手动使用" and "跳过" on step 2. */
export function finishFromStep2(saved: Settings, draft: OnboardingDraft, kind: Step2Finish): Settings {
  const next = copy(kind === 'skip' ? saved : applyScenePreset(saved, draft.profile));
  next.nickname = trimmedName(draft) || DEFAULT_NICKNAME;
  next.care = kind === 'skip' ? onboardingCare(saved.care) : JSON.parse(JSON.stringify(draft.care));
  next.work.mode = kind === 'manual' ? 'manual' : draft.workMode;
  if (kind === 'manual') {
    next.privacy.detectionEnabled = false;
    next.notify.system = false;
  }
  next.desktop.launchAtLogin = draft.launchAtLogin;
  next.ai = aiWithoutAgent(saved, 'saved');
  return next;
}

/** Step 3's finish with a given AI part; a replay that never touched step 2 changes only the name and the AI part. */
export function finishFromStep3(saved: Settings, draft: OnboardingDraft, replay: boolean, ai: AiSettings): Settings {
  const nickname = trimmedName(draft) || saved.nickname || DEFAULT_NICKNAME;
  if (replay && !draft.tuned) return { ...copy(saved), nickname, ai };
  const next = copy(applyScenePreset(saved, draft.profile));
  next.care = draft.tuned ? JSON.parse(JSON.stringify(draft.care)) : onboardingCare(saved.care);
  next.work.mode = draft.workMode;
  next.desktop.launchAtLogin = draft.launchAtLogin;
  next.nickname = nickname;
  next.ai = ai;
  return next;
}

export type FinishCheck = { readonly go: boolean; readonly toast?: { readonly text: string; readonly kind: 'error' | 'info' } };

/** Whether a save result lets the guide finish, and what it says. */
export function finishingCheck(errors: readonly FieldError[]): FinishCheck {
  const other = errors.filter((e) => e.path !== 'desktop.launchAtLogin');
  if (other.length > 0) return { go: false, toast: { text: other[0].message || '部分设置未保存，请重试', kind: 'error' } };
  if (errors.length > 0) return { go: true, toast: { text: '开机启动暂未开启，可稍后在设置里再试', kind: 'info' } };
  return { go: true };
}
