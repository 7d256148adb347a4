// What the book's buttons do: each sends its command, says its outcome in
// the line of the card that sent it and leaves the rest of the book alone.

import { dayInWindow, historyRevisionOf } from '../../../bridge/historyReads';
import type { CollectionItem, ExperienceView, Snapshot } from '../../../bridge/snapshot';
import { failureText } from '../../../lib/failure_text';
import { countGraphemes } from '../../../lib/text';
import { SAVE_FAILED } from '../model';
import {
  asProposal,
  captureGoalId,
  captureOperationId,
  composerGoalId,
  dayLabel,
  GOAL_EXISTS,
  proposalTypes,
  type DiaryTab,
} from './model';
import { closedSelections, noteFrom, type DiaryStore, type SceneSteps } from './state';

export type DiaryActions = ReturnType<typeof diaryActions>;

/** The newest page turn of each book: a turn waiting for its page is dropped once another starts. */
const turns = new WeakMap<object, number>();

const TURN_SWAP_MS = 390;
const TURN_MS = 860;

function snapOf(value: unknown): Partial<Snapshot> {
  return value && typeof value === 'object' ? (value as Partial<Snapshot>) : {};
}

export function diaryActions(s: SceneSteps, d: DiaryStore) {
  const { snap, today, invoke } = s;
  const patch = d.patch;

  const withBusy = async (run: () => Promise<void>) => {
    if (s.busyRef.current) return;
    s.setBusy(true);
    try {
      await run();
    } finally {
      s.setBusy(false);
    }
  };

  // ---- pages ----

  const setTab = (tab: DiaryTab) =>
    patch({ tab, turnFailed: null, selectedKeepsake: null, pendingSwap: null, selectedJourneyId: null, journey: null, ...(tab === 'records' ? {} : { selectedRecordId: null }) });

  // A day before the window is read first; the page turns once its answer
  // is in (a day already read turns at once and is read again behind it
  // when the history has changed since). Null: nothing to wait for.
  const pageReady = (day: string): Promise<unknown> | null => {
    if (dayInWindow(day, snap.now, s.cutoff) || s.dayReads.peek(day) !== null) return null;
    return s.dayReads.ensure(day, historyRevisionOf(snap));
  };

  const turnPage = (day: string, dir: 'prev' | 'next') => {
    if (day > today) return;
    s.cancelLater('turn-swap');
    s.cancelLater('turn-end');
    const turn = (turns.get(d.ref) ?? 0) + 1;
    turns.set(d.ref, turn);
    if (d.ref.current.turnFailed) patch({ turnFailed: null });
    const reflections = snap.reflections ?? [];
    const swap = () =>
      patch({ pageDay: day, receiptIndex: 0, specimenIndex: 0, ...(day === today ? noteFrom(reflections, today) : {}) });
    const ready = pageReady(day);
    if (s.reduced && !ready) {
      swap();
      patch({ turning: null });
      return;
    }
    const started = Date.now();
    if (!s.reduced) patch({ turning: { dir, key: started, label: dayLabel(day) } });
    if (!ready) {
      s.later('turn-swap', swap, TURN_SWAP_MS);
      s.later('turn-end', () => patch({ turning: null }), TURN_MS);
      return;
    }
    // The leaf waits for its page: the swap at 390 ms or when the answer
    // comes, whichever is later, and the leaf settles as long after it.
    ready.then(
      () => {
        if (turns.get(d.ref) !== turn) return;
        const wait = Math.max(0, TURN_SWAP_MS - (Date.now() - started));
        if (s.reduced) {
          swap();
          patch({ turning: null });
          return;
        }
        s.later('turn-swap', swap, wait);
        s.later('turn-end', () => patch({ turning: null }), wait + TURN_MS - TURN_SWAP_MS);
      },
      () => {
        // The page stays where it was and says so in its own words, with a
        // way to ask again; the transport's words would tell the user nothing.
        if (turns.get(d.ref) !== turn) return;
        patch({ turning: null, turnFailed: { day, dir } });
      },
    );
  };

  // ---- today's note ----

  const saveNote = async () => {
    const st = d.ref.current;
    if (st.noteSaving) return;
    const text = st.noteText.trim();
    if (!text) {
      patch({ noteError: '随便写句心里话再保存吧，或者先合上小册～' });
      return;
    }
    patch({ noteSaving: true, noteError: null });
    try {
      await invoke('reflection_save', { date: today, text, mood: st.noteMood });
      s.flashLine('帮你把今天这句心情妥妥夹进小册里啦～');
    } catch (error) {
      patch({ noteError: failureText(error, SAVE_FAILED) });
    } finally {
      patch({ noteSaving: false });
    }
  };

  // ---- quick capture ----

  const parseCapture = async () => {
    const st = d.ref.current;
    const text = st.captureText.trim();
    if (!text || st.parsing) return;
    patch({ parsing: true, captureError: null });
    try {
      const proposal = asProposal(await invoke('ai_quick_capture_parse', { text }));
      const now = Date.now();
      patch({
        held: { proposal, operationId: captureOperationId(now), goalIds: proposal.goals.map((_, i) => captureGoalId(now, i)) },
        useCare: proposal.careTypes.length > 0 || proposal.waterMl !== null,
        useReflection: !!proposal.reflectionText,
        useGoals: proposal.goals.length > 0,
      });
    } catch (error) {
      patch({ captureError: failureText(error, SAVE_FAILED) });
    } finally {
      patch({ parsing: false });
    }
  };

  const commitCapture = async () => {
    const st = d.ref.current;
    const held = st.held;
    if (!held || st.committing) return;
    const p = held.proposal;
    const types = st.useCare ? proposalTypes(p) : [];
    const goals = st.useGoals ? p.goals : [];
    const reflection = st.useReflection ? p.reflectionText : null;
    if (types.length === 0 && goals.length === 0 && !reflection) {
      patch({ captureError: '先勾选至少一样要记下的内容吧' });
      return;
    }
    patch({ committing: true, captureError: null });
    try {
      // The same operation id and goal ids go out on every retry, so a step
      // that landed before a failure is not recorded twice.
      if (types.length > 0) {
        await invoke('confirm_care', {
          types,
          amountMl: types.includes('water') ? p.waterMl : null,
          operationId: held.operationId,
        });
      }
      if (reflection) await invoke('reflection_save', { date: today, text: reflection, mood: p.mood });
      for (let i = 0; i < goals.length; i += 1) {
        try {
          await invoke('goal_add', { id: held.goalIds[i], text: goals[i], scope: 'day' });
        } catch (error) {
          if (failureText(error, SAVE_FAILED) !== GOAL_EXISTS) throw error;
        }
      }
      patch({
        held: null,
        captureText: '',
        captureOpen: false,
        restHint: p.suggestRestMin !== null && p.suggestRestMin > 0 ? p.suggestRestMin : null,
      });
      s.flashLine('都收好啦，今天的日记页更完整了一点～');
    } catch (error) {
      patch({ captureError: failureText(error, SAVE_FAILED) });
    } finally {
      patch({ committing: false });
    }
  };

  // ---- goals ----

  const goalDone = async (id: string, done: boolean) => {
    const before = snap.totals?.energy ?? 0;
    try {
      const result = snapOf(await invoke('goal_done', { id, done }));
      if (!done) return;
      const delta = Math.max(0, (result.totals?.energy ?? before) - before);
      const goalText = (snap.goals ?? []).find((g) => g.id === id)?.text ?? null;
      const text = goalText ?? '这件小事';
      s.flashLine(delta > 0 ? `「${text}」做到啦，+${delta} 活力，今天可以走远一点～` : `「${text}」做到啦，我替你记下了～`);
      s.celebrate('combo', '小事做到啦', goalText ?? '今天又往前挪了一点', delta);
    } catch (error) {
      patch({ noteError: failureText(error, SAVE_FAILED) });
    }
  };

  const goalSkip = async (id: string) => {
    try {
      await invoke('goal_skip', { id });
      s.flashLine('好，这件先搁一搁，我不催你～');
    } catch (error) {
      patch({ noteError: failureText(error, SAVE_FAILED) });
    }
  };

  const goalArchive = async (id: string) => {
    try {
      await invoke('goal_archive', { id });
    } catch (error) {
      patch({ noteError: failureText(error, SAVE_FAILED) });
    }
  };

  const addGoal = async () => {
    const st = d.ref.current;
    const text = st.goalText.trim();
    if (!text || st.goalAdding) return;
    patch({ goalAdding: true, noteError: null });
    try {
      await invoke('goal_add', { id: composerGoalId(), text, scope: st.goalScope });
      patch({ goalText: '' });
      s.flashLine('记下这件小事啦，按你的节奏慢慢做就好～');
    } catch (error) {
      patch({ noteError: failureText(error, SAVE_FAILED) });
    } finally {
      patch({ goalAdding: false });
    }
  };

  const suggestion = async (id: string, apply: boolean) => {
    if (d.ref.current.suggestionBusy) return;
    patch({ suggestionBusy: true });
    try {
      await invoke(apply ? 'ai_suggestion_apply' : 'ai_suggestion_dismiss', { id });
      if (apply) s.flashLine('照这个节奏调整好啦，原来的提醒量都还在，随时能改回去～');
    } catch (error) {
      s.toast(failureText(error, SAVE_FAILED), 'error');
    } finally {
      patch({ suggestionBusy: false });
    }
  };

  // ---- the name ----

  const openRename = () => {
    patch({ nameDraft: snap.settings?.nickname ?? '' });
    s.setPanelError(null);
    s.openPanel('name', s.notebookSpot.current);
  };

  const saveName = () =>
    (async () => {
      if (s.busyRef.current) return;
      const name = d.ref.current.nameDraft.trim();
      if (countGraphemes(name) > 16) {
        s.setPanelError('昵称最多 16 个字符，请缩短一点');
        return;
      }
      await withBusy(async () => {
        s.setPanelError(null);
        try {
          await invoke('set_nickname', { name });
          s.closePanels();
          s.flashLine(name ? `嘿嘿，记住啦！以后你叫我「${name}」我就摇尾巴～` : '好呀，那我就继续用默认名字陪着你～');
        } catch (error) {
          s.setPanelError(failureText(error, SAVE_FAILED));
        }
      });
    })();

  // ---- journeys and stage experiences ----

  const fromResult = (result: unknown, list: 'journeys' | 'stageExperiences', id: string): ExperienceView | null =>
    snapOf(result).growth?.[list]?.find((x) => x.id === id) ?? null;

  const openJourney = async (j: ExperienceView) => {
    if (!(j.unlocked || j.completed) || s.busyRef.current) return;
    s.setPanelError(null);
    patch({ selectedJourneyId: j.id, journey: j });
    if (j.started || j.completed) return;
    await withBusy(async () => {
      try {
        const next = fromResult(await invoke('journey_start', { id: j.id }), 'journeys', j.id);
        if (next) patch((st) => (st.selectedJourneyId === j.id ? { journey: next } : {}));
      } catch (error) {
        s.setPanelError(failureText(error, SAVE_FAILED));
      }
    });
  };

  const advance = async (kind: 'journey' | 'stage', choice: number | null) => {
    const st = d.ref.current;
    const j = kind === 'journey' ? st.journey : st.stageExperience;
    if (!j || s.busyRef.current) return;
    const hasChoices = j.choices.length > 0;
    if (hasChoices && (choice === null || choice < 0)) {
      s.setPanelError(kind === 'journey' ? '先选一个想翻看的方向吧～' : '先做一个选择');
      return;
    }
    await withBusy(async () => {
      s.setPanelError(null);
      try {
        const result = await invoke('journey_advance', { id: j.id, choice: hasChoices ? choice : null });
        const next = fromResult(result, kind === 'journey' ? 'journeys' : 'stageExperiences', j.id);
        if (next) patch(kind === 'journey' ? { journey: next } : { stageExperience: next });
      } catch (error) {
        s.setPanelError(failureText(error, SAVE_FAILED));
      }
    });
  };

  const openStage = async (exp: ExperienceView) => {
    if (s.busyRef.current) return;
    s.setPanelError(null);
    patch({ stageRetry: false, stageExperience: exp });
    s.setPanel('stage');
    if (exp.started || exp.completed) return;
    await withBusy(async () => {
      try {
        const next = fromResult(await invoke('journey_start', { id: exp.id }), 'stageExperiences', exp.id);
        if (next) patch({ stageExperience: next });
      } catch (error) {
        s.setPanelError(failureText(error, SAVE_FAILED));
        patch({ stageRetry: true });
      }
    });
  };

  // ---- the keepsake by the mat ----

  const setDisplay = (item: CollectionItem) =>
    withBusy(async () => {
      s.setPanelError(null);
      try {
        await invoke('set_display_item', { id: item.id });
        patch({ pendingSwap: null, selectedKeepsake: null });
        s.closePanels();
        s.flashLine('嘿嘿，已经摆在垫子边啦，低头就能瞧见～');
      } catch (error) {
        s.setPanelError(failureText(error, SAVE_FAILED));
      }
    });

  const requestDisplay = (item: CollectionItem | null) => {
    if (!item || s.busyRef.current) return;
    const shown = snap.displayCollectionId;
    if (shown && shown !== item.id) patch({ pendingSwap: item.id });
    else void setDisplay(item);
  };

  const putAwayKeepsake = () =>
    withBusy(async () => {
      try {
        await invoke('set_display_item', { id: null });
        patch({ mementoItem: null, selectedKeepsake: null });
        s.closePanels();
        s.flashLine('帮你妥妥收进小篮子里啦，想摆出来随时跟我说～');
      } catch (error) {
        s.setPanelError(failureText(error, SAVE_FAILED));
      }
    });

  /** "去看看纪念物": from the stage dialog to the keepsake in the album. */
  const showStageKeepsake = (exp: ExperienceView) => {
    const item = (snap.growth?.collection ?? []).find((c) => c.souvenir && c.sourceId === exp.id) ?? null;
    s.closePanels(false);
    patch({ ...closedSelections, tab: 'collection', selectedKeepsake: item?.id ?? null });
    s.openPanel('book', s.notebookSpot.current);
  };

  return {
    setTab,
    turnPage,
    saveNote,
    parseCapture,
    commitCapture,
    goalDone,
    goalSkip,
    goalArchive,
    addGoal,
    suggestion,
    openRename,
    saveName,
    openJourney,
    advance,
    openStage,
    requestDisplay,
    setDisplay,
    putAwayKeepsake,
    showStageKeepsake,
  };
}
