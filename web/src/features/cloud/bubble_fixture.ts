// A snapshot with what the bubble reads, for the bubble's tests.

import type { AwaySession, GuideSession, PromptView, Snapshot } from '../../bridge/snapshot';

export interface BubbleSnapFields {
  readonly now?: number;
  readonly prompt?: Partial<PromptView> | null;
  readonly guide?: Partial<GuideSession> | null;
  readonly away?: Partial<AwaySession> | null;
  readonly active?: boolean;
  readonly position?: string;
  readonly preview?: { id: string; action: string; position: string } | null;
  readonly tripStatus?: string | null;
  readonly todayVitality?: number;
  readonly todayMl?: number;
  readonly goalMl?: number;
  readonly cupMl?: number;
  readonly guideSeconds?: number;
  readonly reducedMotion?: boolean;
  readonly quickConfirmFeedback?: boolean;
  readonly fontScale?: number;
  readonly sound?: boolean;
  readonly profile?: string;
}

export const FIXTURE_NOW = Date.UTC(2025, 2, 12, 4, 0, 0);

export function makePrompt(fields: Partial<PromptView> = {}): PromptView {
  return {
    id: 'p1',
    kinds: ['care'],
    types: ['water'],
    recommended: 'water',
    at: FIXTURE_NOW,
    message: null,
    timingCue: null,
    restHint: null,
    ...fields,
  };
}

export function makeGuide(fields: Partial<GuideSession> = {}): GuideSession {
  return {
    id: 'g1',
    type: 'eyes',
    step: 'running',
    startedAt: FIXTURE_NOW,
    endsAt: FIXTURE_NOW + 20_000,
    durationMs: 20_000,
    suggestion: null,
    ...fields,
  };
}

export function bubbleSnap(f: BubbleSnapFields = {}): Snapshot {
  const now = f.now ?? FIXTURE_NOW;
  return {
    now,
    onboardingDone: true,
    prompt: f.prompt === undefined || f.prompt === null ? null : makePrompt(f.prompt),
    guide: f.guide === undefined || f.guide === null ? null : makeGuide(f.guide),
    away:
      f.away === undefined || f.away === null
        ? null
        : { id: 'a1', start: now - 20 * 60_000, end: now - 60_000, inferredEventId: 'evt_away_1', asked: true, kind: null, manual: false, ...f.away },
    cloud: { active: f.active ?? true, position: f.position ?? 'bottomRight', preview: f.preview ?? null },
    water: { todayMl: f.todayMl ?? 500, goalMl: f.goalMl ?? 2000 },
    travel: { todayVitality: f.todayVitality ?? 10, active: f.tripStatus ? { status: f.tripStatus } : null },
    ai: { ready: false, ambientCache: null, contextView: null },
    settings: {
      nickname: '阿獭',
      profile: f.profile ?? 'office',
      guideSeconds: f.guideSeconds ?? 20,
      care: { water: { enabled: true, intervalMin: 45, cupMl: f.cupMl ?? 250, dailyMl: 2000 } },
      work: { dayCutoffHour: 0 },
      notify: { sound: f.sound ?? false, volume: 60, quickConfirmFeedback: f.quickConfirmFeedback ?? false },
      access: { fontScale: f.fontScale ?? 100, reducedMotion: f.reducedMotion ?? false, textLabels: true },
      desktop: { theme: 'auto' },
      ai: { features: { ambientCopy: true } },
    },
  } as unknown as Snapshot;
}
