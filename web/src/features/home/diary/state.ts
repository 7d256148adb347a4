// The diary book's state. It lives in the home scene for the whole mount, so
// the quick capture card, the note draft and the shown week outlast the
// book's closing; `openDiary` and `closePanels` reset their parts of it.

import { useCallback, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import type { CareType, ExperienceView, Reflection, Snapshot } from '../../../bridge/snapshot';
import type { CommandArgs, CommandName } from '../../../bridge/commands';
import type { DayEventsAnswer } from '../../../bridge/historyReads';
import type { ReadCache } from '../../../state/historyRead';
import type { ToastKind } from '../../../state/toasts';
import type { DiaryTab, QuickCaptureProposal, WeeklyReview } from './model';

export interface Turning {
  readonly dir: 'prev' | 'next';
  readonly key: number;
  readonly label: string;
}

/** A proposal with the ids its commit sends, kept across retries. */
export interface HeldProposal {
  readonly proposal: QuickCaptureProposal;
  readonly operationId: string;
  readonly goalIds: readonly string[];
}

export interface DiaryState {
  readonly tab: DiaryTab;
  readonly selectedRecordId: string | null;
  readonly pageDay: string;
  readonly turning: Turning | null;
  /** A page turn whose day could not be read: the page stayed, and offers to turn again. */
  readonly turnFailed: { readonly day: string; readonly dir: 'prev' | 'next' } | null;
  readonly receiptIndex: number;
  readonly specimenIndex: number;
  readonly noteText: string;
  readonly noteMood: string | null;
  readonly noteSaving: boolean;
  readonly noteError: string | null;
  readonly captureOpen: boolean;
  readonly captureText: string;
  readonly parsing: boolean;
  readonly committing: boolean;
  readonly held: HeldProposal | null;
  readonly useCare: boolean;
  readonly useReflection: boolean;
  readonly useGoals: boolean;
  readonly captureError: string | null;
  readonly restHint: number | null;
  readonly nameDraft: string;
  readonly weekStart: string;
  readonly review: WeeklyReview | null;
  /** The week `review` tells. */
  readonly reviewWeek: string | null;
  readonly reviewLoading: boolean;
  readonly goalText: string;
  readonly goalScope: 'day' | 'week';
  readonly goalAdding: boolean;
  readonly suggestionBusy: boolean;
  readonly selectedKeepsake: string | null;
  readonly pendingSwap: string | null;
  readonly selectedJourneyId: string | null;
  readonly journey: ExperienceView | null;
  readonly stageExperience: ExperienceView | null;
  readonly stageRetry: boolean;
  readonly mementoItem: string | null;
  readonly postcardFlipped: boolean;
  readonly mapOpen: boolean;
  readonly storyOpen: boolean;
}

export function initialDiary(today: string, weekStart: string, nickname: string): DiaryState {
  return {
    tab: 'home',
    selectedRecordId: null,
    pageDay: today,
    turning: null,
    turnFailed: null,
    receiptIndex: 0,
    specimenIndex: 0,
    noteText: '',
    noteMood: null,
    noteSaving: false,
    noteError: null,
    captureOpen: false,
    captureText: '',
    parsing: false,
    committing: false,
    held: null,
    useCare: true,
    useReflection: true,
    useGoals: true,
    captureError: null,
    restHint: null,
    nameDraft: nickname,
    weekStart,
    review: null,
    reviewWeek: null,
    reviewLoading: false,
    goalText: '',
    goalScope: 'day',
    goalAdding: false,
    suggestionBusy: false,
    selectedKeepsake: null,
    pendingSwap: null,
    selectedJourneyId: null,
    journey: null,
    stageExperience: null,
    stageRetry: false,
    mementoItem: null,
    postcardFlipped: false,
    mapOpen: false,
    storyOpen: false,
  };
}

/** What `closePanels` clears of the book. */
export const closedSelections: Partial<DiaryState> = {
  selectedRecordId: null,
  turnFailed: null,
  selectedKeepsake: null,
  pendingSwap: null,
  mementoItem: null,
  selectedJourneyId: null,
  journey: null,
  stageExperience: null,
  stageRetry: false,
  noteError: null,
  postcardFlipped: false,
  mapOpen: false,
  storyOpen: false,
};

export type DiaryPatch = Partial<DiaryState> | ((s: DiaryState) => Partial<DiaryState>);

export interface DiaryStore {
  readonly st: DiaryState;
  /** The newest state, for guards in handlers that run between renders. */
  readonly ref: MutableRefObject<DiaryState>;
  patch(p: DiaryPatch): void;
}

export function useDiary(init: () => DiaryState): DiaryStore {
  const [st, setSt] = useState(init);
  const ref = useRef(st);
  ref.current = st;
  const patch = useCallback((p: DiaryPatch) => {
    setSt((s) => {
      const next = { ...s, ...(typeof p === 'function' ? p(s) : p) };
      ref.current = next;
      return next;
    });
  }, []);
  return { st, ref, patch };
}

/** Today's note draft from the stored reflection. */
export function noteFrom(reflections: readonly Reflection[], today: string): Pick<DiaryState, 'noteText' | 'noteMood'> {
  const r = reflections.find((x) => x.date === today);
  return { noteText: r?.text ?? '', noteMood: r?.mood ?? null };
}

export type ScenePanelName = 'none' | 'pet' | 'cup' | 'eyes' | 'cloud' | 'book' | 'memento' | 'name' | 'stage';

export type CelebrationKind = CareType | 'combo';

/** The home scene's shared steps, as the book's pages use them. */
export interface SceneSteps {
  readonly snap: Snapshot;
  readonly today: string;
  readonly cutoff: number;
  readonly nickname: string;
  readonly reduced: boolean;
  readonly home: boolean;
  readonly afterOffwork: boolean;
  readonly dailyGoal: number;
  readonly busy: boolean;
  readonly busyRef: MutableRefObject<boolean>;
  setBusy(value: boolean): void;
  readonly panelError: string | null;
  setPanelError(text: string | null): void;
  invoke(cmd: CommandName, args?: CommandArgs): Promise<unknown>;
  toast(text: string, kind?: ToastKind): void;
  flashLine(text: string): void;
  celebrate(kind: CelebrationKind, headline: string, detail: string, vitalityDelta: number): void;
  openPanel(name: ScenePanelName, from?: HTMLElement | null): void;
  /** Sets the panel and keeps the element that opened the book as the opener. */
  setPanel(name: ScenePanelName): void;
  closePanels(withFocus?: boolean): void;
  openTicketBook(receiptNo: number | null): void;
  leaveScene(page: string, param?: string | null): void;
  go(page: string, param?: string | null): void;
  later(name: string, fn: () => void, ms: number): void;
  cancelLater(name: string): void;
  readonly notebookSpot: RefObject<HTMLButtonElement | null>;
  /** The diary's days older than the window, read by day key. */
  readonly dayReads: ReadCache<DayEventsAnswer>;
  readonly wishOpen: boolean;
  readonly wishText: string;
  answerWish(respond: boolean): Promise<void>;
}
