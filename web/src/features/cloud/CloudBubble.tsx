import { useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent } from 'react';
import pathNotePng from '../../assets/props/prop-path-note.png';
import type { CommandName } from '../../bridge/commands';
import type { CareType, Snapshot } from '../../bridge/snapshot';
import { awayCapsules, awayChoiceArgs, awayReturnNote, type AwayChoice } from '../../lib/away';
import { profileCopy } from '../../lib/profile_copy';
import { useApp } from '../../state/appContext';
import { CareIconCircle } from '../../ui/CareIconCircle';
import { Icon } from '../../ui/Icon';
import { posePicture } from '../../ui/otterPoses';
import {
  actionButtons,
  actionHint,
  awayCard,
  bubbleCue,
  bubbleLine,
  bubbleName,
  bubblePose,
  bubbleRenders,
  bubbleSettings,
  CLOSE_HINT,
  CLOSE_LABEL,
  deriveBubble,
  entranceTiming,
  errorLine,
  FALLBACK,
  guideCard,
  guideClock,
  headTag,
  initialMemory,
  newOperationId,
  otterOnLeft,
  PREVIEW_CLOSE_LABEL,
  showsMarkedGuide,
  settledAwayEventId,
  waterCard,
  type BubbleView,
  type ConfirmCard,
  type GuideStart,
  type PageMemory,
  type Phase,
  type ReliefKind,
} from './bubble_model';
import { BubbleOtter } from './BubbleOtter';
import { playConfirmChime } from './chime';
import { ConfirmationCard } from './ConfirmationCard';
import { careTypeOf } from './lines';
import { SnoozeMenu } from './SnoozeMenu';
import './cloud.css';
import { Unbroken } from '../../ui/Unbroken';

export interface CloudBubbleProps {
  readonly preview?: boolean;
  readonly silent?: boolean;
}

/** The card plays this long before the bubble starts to leave. */
const CARD_EXIT_MS = 4150;
/** The exit motion (0.24 s) has finished by then. */
const CARD_CLOSE_MS = 4420;
/** Quick feedback: the card only flashes. */
const QUICK_CLOSE_MS = 1800;
/** The back end keeps the window this long while the card plays. */
const SETTLE_MS = 4800;
/** An unanswered away question withdraws on its own. */
const AWAY_AUTO_CLOSE_MS = 25_000;
const AWAY_EXIT_MS = 260;
/** The countdown redraws a few times a second so it never skips a number. */
const GUIDE_TICK_MS = 250;

function loadArt(src: string, done: () => void): () => void {
  let live = true;
  const finish = () => {
    if (live) done();
  };
  const img = new Image();
  img.src = src;
  // A picture that fails to load must not hold the entrance back.
  if (typeof img.decode === 'function') img.decode().then(finish, finish);
  else finish();
  return () => {
    live = false;
  };
}

/** The cloud bubble: the otter's invitation in a screen corner, a short guide,
 * the welcome after an away stretch, evening notes, and the settings preview. */
export function CloudBubble({ preview = false, silent = false }: CloudBubbleProps) {
  // The window's frame stays even while the bubble draws nothing, so the
  // surface is always recognisable (and fills the transparent window).
  return (
    <div className="cloud-window" data-preview={preview ? '1' : '0'} data-silent={silent ? '1' : '0'}>
      <BubbleBody preview={preview} silent={silent} />
    </div>
  );
}

function BubbleBody({ preview, silent }: { readonly preview: boolean; readonly silent: boolean }) {
  const { snap, invoke } = useApp();

  const [phase, setPhase] = useState<Phase>('enter');
  const [landed, setLanded] = useState(false);
  const [bubbleShown, setBubbleShown] = useState(false);
  /** The appearance whose art has loaded. */
  const [artReadyFor, setArtReadyFor] = useState<string | null>(null);
  const [busy, setBusyState] = useState(false);
  const [snoozeOpen, setSnoozeOpen] = useState(false);
  const [errorText, setErrorText] = useState<string | null>(null);
  const [card, setCard] = useState<ConfirmCard | null>(null);
  const [guideOpenedHere, setGuideOpenedHere] = useState(false);
  const [lastResolvedAwayEventId, setLastResolvedAwayEventId] = useState<string | null>(null);
  const [hovering, setHovering] = useState(false);
  const [clockTick, setClockTick] = useState(() => Date.now());

  const busyRef = useRef(false);
  const inFlight = useRef(false);
  const guideStartMarker = useRef<GuideStart | null>(null);
  const chimedGuideId = useRef<string | null>(null);
  const memory = useRef<PageMemory>(initialMemory);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  const clockOffset = useRef(0);
  const offsetFor = useRef<Snapshot | null>(null);
  /** The view a recording started from, held until its card has played. */
  const held = useRef<BubbleView | null>(null);

  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);
  const clearTimers = useCallback(() => {
    for (const t of timers.current) clearTimeout(t);
    timers.current.clear();
  }, []);
  const later = useCallback((ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.current.delete(t);
      fn();
    }, ms);
    timers.current.add(t);
  }, []);

  // The countdown follows the back end's clock, not this machine's.
  if (snap && offsetFor.current !== snap) {
    offsetFor.current = snap;
    clockOffset.current = snap.now - Date.now();
  }

  const settledAway = snap ? settledAwayEventId(lastResolvedAwayEventId, snap) : lastResolvedAwayEventId;
  useEffect(() => {
    if (settledAway !== lastResolvedAwayEventId) setLastResolvedAwayEventId(settledAway);
  }, [settledAway, lastResolvedAwayEventId]);
  const derived = snap
    ? deriveBubble(snap, { preview, silent }, { ...memory.current, guideOpenedHere, lastResolvedAwayEventId: settledAway })
    : null;
  if (derived) memory.current = derived.memory;
  // Answering clears what was asked (the away record, the guide, the prompt),
  // which would count as a new appearance and drop the card at once; the
  // answered view stays until the card is closed or a new prompt arrives.
  let view = derived?.view ?? null;
  if (held.current && view) {
    const fresh = view.prompt && view.prompt.id !== held.current.shownPrompt?.id;
    if (fresh) held.current = null;
    else view = held.current;
  }
  const s = bubbleSettings(snap?.settings);
  const appearance = view ? `${view.key ?? ''}|${view.action}|${view.awayMode ? 1 : 0}` : null;
  const artReady = artReadyFor !== null && artReadyFor === appearance;

  const reliefKind: ReliefKind = card?.reliefKind ?? 'water';
  const showsCard = card !== null && (phase === 'confirmed' || phase === 'exit');
  const pose = view ? bubblePose(view, showsCard, reliefKind, s.reduced) : null;
  const picture = pose ? posePicture(pose.pose, pose.still) : null;
  // The art preloaded for an entrance is the one before any confirmation.
  const entryPose = view ? bubblePose(view, false, 'water', s.reduced) : null;
  const entranceArt = entryPose ? posePicture(entryPose.pose, entryPose.still) : null;

  const latest = useRef({ snap, view, s, phase, landed, entranceArt });
  latest.current = { snap, view, s, phase, landed, entranceArt };

  // ---- entrance: every new appearance starts over ----
  useLayoutEffect(() => {
    if (appearance === null) return undefined;
    clearTimers();
    setErrorText(null);
    setCard(null);
    setBusy(false);
    setSnoozeOpen(false);
    const { view: v, s: settings, entranceArt: art } = latest.current;
    // Only the marked guide's own appearance stands in place; any other one
    // drops the marker, so it never lingers into an unrelated prompt.
    const skipEntrance = showsMarkedGuide(guideStartMarker.current, v ?? null);
    guideStartMarker.current = null;
    if (skipEntrance) {
      setPhase('settle');
      setLanded(true);
      setBubbleShown(!v?.silent);
    } else {
      setGuideOpenedHere(false);
      if (settings.reduced || v?.noteMode) {
        setPhase('settle');
        setLanded(true);
        setBubbleShown(!v?.silent);
      } else {
        setPhase('enter');
        setLanded(false);
        setBubbleShown(false);
      }
    }
    if (!art) {
      setArtReadyFor(appearance);
      return undefined;
    }
    return loadArt(art, () => setArtReadyFor(appearance));
  }, [appearance, clearTimers, setBusy]);

  // Starting the guide here often keeps the appearance (same prompt, same
  // action): the marker is spent as soon as its guide shows, not later by
  // some unrelated appearance.
  const shownGuideId = view?.guideMode ? (view.guide?.id ?? null) : null;
  useLayoutEffect(() => {
    if (showsMarkedGuide(guideStartMarker.current, latest.current.view)) guideStartMarker.current = null;
  }, [shownGuideId]);

  useEffect(() => {
    const { view: v, phase: p, landed: down } = latest.current;
    if (!artReady || !v || p !== 'enter' || down) return;
    const timing = entranceTiming[v.action];
    later(timing.land, () => {
      setPhase((was) => (was === 'enter' ? 'settle' : was));
      setLanded(true);
    });
    if (!v.silent) later(timing.bubble, () => setBubbleShown(true));
  }, [artReady, appearance, later]);

  useEffect(() => () => clearTimers(), [clearTimers]);

  // ---- guide clock ----
  const guideActive = view?.guideActive ?? false;
  useEffect(() => {
    if (!guideActive) return undefined;
    setClockTick(Date.now());
    const id = setInterval(() => setClockTick(Date.now()), GUIDE_TICK_MS);
    return () => clearInterval(id);
  }, [guideActive]);
  const clock = view?.guide && guideActive ? guideClock(view.guide, clockTick + clockOffset.current) : null;

  const guideDoneHere = !!view?.guideMode && !!clock?.done ? view.guide?.id ?? null : null;
  useEffect(() => {
    if (!guideDoneHere || chimedGuideId.current === guideDoneHere) return;
    chimedGuideId.current = guideDoneHere;
    const { s: settings } = latest.current;
    if (settings.sound) playConfirmChime(settings.volume);
  }, [guideDoneHere]);

  // ---- closing ----
  const rememberAway = useCallback(() => {
    const id = latest.current.snap?.away?.inferredEventId ?? null;
    if (id) setLastResolvedAwayEventId(id);
  }, []);

  const close = useCallback(() => {
    if (busyRef.current) return;
    clearTimers();
    const { view: v } = latest.current;
    if (v?.awayMode) rememberAway();
    held.current = null;
    invoke(v?.preview ? 'cloud_preview_close' : 'cloud_close').catch(() => undefined);
  }, [clearTimers, invoke, rememberAway]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [close]);

  // ---- away question withdraws when left alone ----
  const awayMode = view?.awayMode ?? false;
  useEffect(() => {
    if (!awayMode || !bubbleShown || card || busy || hovering) return undefined;
    const t = setTimeout(() => {
      if (latest.current.s.reduced) {
        rememberAway();
        invoke('cloud_close').catch(() => undefined);
        return;
      }
      setPhase('exit');
      later(AWAY_EXIT_MS, () => {
        rememberAway();
        invoke('cloud_close').catch(() => undefined);
      });
    }, AWAY_AUTO_CLOSE_MS);
    return () => clearTimeout(t);
  }, [awayMode, bubbleShown, card, busy, hovering, appearance, invoke, later, rememberAway]);

  // ---- commands ----
  /** A recording: hold the window, record, then play the card and leave. */
  const record = useCallback(
    async (
      send: () => Promise<unknown>,
      makeCard: (result: Snapshot | null, snap: Snapshot, before: number) => ConfirmCard,
      options: { readonly quickByFeedback: boolean; readonly water?: boolean; readonly onSuccess?: () => void },
    ) => {
      const { snap: start, view: startView } = latest.current;
      if (inFlight.current || !start || !startView) return;
      inFlight.current = true;
      held.current = startView;
      setBusy(true);
      setErrorText(null);
      const before = start.travel?.todayVitality ?? 0;
      let ok = false;
      try {
        await invoke('cloud_settle', { ms: SETTLE_MS });
        const result = (await send()) as Snapshot | null;
        const made = makeCard(result && typeof result === 'object' ? result : null, start, before);
        options.onSuccess?.();
        setCard(made);
        setSnoozeOpen(false);
        setPhase('confirmed');
        const { s: settings } = latest.current;
        if (settings.sound) playConfirmChime(settings.volume);
        const quick = options.quickByFeedback ? settings.quickClose : settings.reduced;
        const finish = () => {
          held.current = null;
          invoke('cloud_close').catch(() => undefined);
        };
        if (quick) {
          later(QUICK_CLOSE_MS, finish);
        } else {
          later(CARD_EXIT_MS, () => setPhase('exit'));
          later(CARD_CLOSE_MS, finish);
        }
        ok = true;
      } catch (error) {
        setErrorText(errorLine(error, FALLBACK.record, options.water));
      } finally {
        if (!ok) {
          held.current = null;
          invoke('cloud_settle', { ms: 0 }).catch(() => undefined);
        }
        inFlight.current = false;
        setBusy(false);
      }
    },
    [invoke, later, setBusy],
  );

  /** A command after which the back end hides the window: the controls stay off. */
  const finalCommand = useCallback(
    async (cmd: CommandName, args: Record<string, unknown> | undefined, fallback: string, then?: () => Promise<unknown>) => {
      if (inFlight.current) return;
      inFlight.current = true;
      setBusy(true);
      setErrorText(null);
      try {
        await invoke(cmd, args);
      } catch (error) {
        setErrorText(errorLine(error, fallback));
        setBusy(false);
        return;
      } finally {
        inFlight.current = false;
      }
      if (then) await then().catch(() => undefined);
    },
    [invoke, setBusy],
  );

  const confirmWater = useCallback(() => {
    const { view: v, s: settings } = latest.current;
    const promptId = v?.shownPrompt?.id;
    const args: Record<string, unknown> = {
      types: ['water'],
      amountMl: settings.cup,
      operationId: newOperationId(),
      confirmation: 'manual',
    };
    if (promptId) args.eventId = `cloud_${promptId}`;
    void record(() => invoke('confirm_care', args), (result, start, before) => waterCard(result, start, before, settings.cup), {
      quickByFeedback: true,
      water: true,
    });
  }, [invoke, record]);

  const startGuide = useCallback(async () => {
    const { view: v } = latest.current;
    if (!v || v.guideActive || inFlight.current) return;
    const careType: CareType = v.shownPrompt?.recommended ?? careTypeOf(v.action);
    inFlight.current = true;
    setBusy(true);
    setErrorText(null);
    setGuideOpenedHere(true);
    guideStartMarker.current = { guideId: null, careType };
    try {
      await invoke('start_guide', { careType });
    } catch (error) {
      setGuideOpenedHere(false);
      guideStartMarker.current = null;
      setErrorText(errorLine(error, FALLBACK.guide));
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  }, [invoke, setBusy]);

  const primary = useCallback(() => {
    if (busyRef.current) return;
    if (latest.current.view?.action === 'water') confirmWater();
    else void startGuide();
  }, [confirmWater, startGuide]);

  const reopenGuide = useCallback(() => {
    const guide = latest.current.view?.guide;
    if (busyRef.current || !guide) return;
    setErrorText(null);
    setSnoozeOpen(false);
    setGuideOpenedHere(true);
    guideStartMarker.current = { guideId: guide.id, careType: guide.type };
  }, []);

  const completeGuide = useCallback(() => {
    const guideType = latest.current.view?.guide?.type ?? 'eyes';
    void record(() => invoke('complete_guide'), (result, _start, before) => guideCard(result, guideType, before), {
      quickByFeedback: true,
    });
  }, [invoke, record]);

  const cancelGuide = useCallback(() => {
    setGuideOpenedHere(false);
    void finalCommand('cancel_guide', undefined, FALLBACK.cancel, () => invoke('cloud_close'));
  }, [finalCommand, invoke]);

  const answerAway = useCallback(
    (choice: AwayChoice) => {
      const { snap: current, s: settings } = latest.current;
      const eventId = current?.away?.inferredEventId;
      if (!eventId) return;
      const args = awayChoiceArgs(choice, settings.cup);
      void record(
        () => invoke('resolve_away', { eventId, ...args }),
        (result, start, before) => awayCard(choice, result, start, before, settings.cup),
        { quickByFeedback: false, onSuccess: () => setLastResolvedAwayEventId(eventId) },
      );
    },
    [invoke, record],
  );

  const snooze = useCallback((minutes: 10 | 30 | 60) => void finalCommand('snooze', { minutes }, FALLBACK.snooze), [finalCommand]);
  const meeting = useCallback(() => void finalCommand('set_meeting', { meeting: true, minutes: 60 }, FALLBACK.meeting), [finalCommand]);
  const mute = useCallback(() => void finalCommand('mute_today', undefined, FALLBACK.mute), [finalCommand]);
  const eveningReceipt = useCallback(
    () => void finalCommand('receipt_print_offwork', undefined, FALLBACK.receipt, () => invoke('cloud_close')),
    [finalCommand, invoke],
  );

  const onBlurAway = useCallback((e: FocusEvent<HTMLElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHovering(false);
  }, []);

  // ---- drawing ----
  if (!snap || !view || !bubbleRenders(snap, view, phase) || !picture) return null;

  const left = otterOnLeft(view.position);
  const showOtter = !view.noteMode || view.silent;
  const showBubble = !view.silent && bubbleShown;
  const line = bubbleLine(snap, view, clock);
  const cue = bubbleCue(view, phase);
  const otterClickable =
    (view.content === 'invite' || view.content === 'pending') && !view.preview && !view.silent && !card && !busy;
  const note = view.awayMode ? awayReturnNote(snap) : null;
  const eveningCopy = profileCopy(snap.settings?.profile);
  const tagType: CareType = view.guideMode && view.guide ? view.guide.type : careTypeOf(view.action);

  const rootClasses = [
    'cloud-bubble',
    `cloud-bubble--${view.action}`,
    left ? 'cloud-bubble--otter-left' : 'cloud-bubble--otter-right',
    view.position.startsWith('top') ? 'cloud-bubble--top' : 'cloud-bubble--bottom',
    view.noteMode ? 'cloud-bubble--note' : '',
    s.reduced ? 'cloud-bubble--reduced' : '',
    s.largeText ? 'cloud-bubble--large' : '',
    phase === 'exit' ? 'is-exiting' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const laterLink = (
    <button type="button" className="cloud-link" disabled={busy} onClick={() => setSnoozeOpen(true)}>
      稍后再叫我
    </button>
  );
  const snoozeMenu = (
    <SnoozeMenu disabled={busy} onSnooze={snooze} onMeeting={meeting} onMute={mute} onBack={() => setSnoozeOpen(false)} />
  );
  const actionButton = (
    <button type="button" className={`cloud-btn cloud-btn--primary cloud-btn--${view.action}`} disabled={busy} onClick={primary}>
      {actionButtons[view.action]}
    </button>
  );

  let content;
  if (card) {
    content = <ConfirmationCard card={card} reduced={s.reduced} onClose={close} />;
  } else if (view.content === 'away' && note) {
    content = (
      <>
        <p className="cloud-line">
          <Unbroken text={note.line} />
        </p>
        {note.travelling && (
          <div className="cloud-route">
            <img src={pathNotePng} alt="" className="cloud-route__pic" draggable={false} />
            <span className="cloud-sub">{note.subline}</span>
          </div>
        )}
        <div className="cloud-capsules" role="group" aria-label="一键记录刚才离开时做的事">
          {awayCapsules.map((c) => (
            <button
              key={c.choice}
              type="button"
              className={`cloud-capsule cloud-capsule--${c.style}`}
              disabled={busy}
              onClick={() => answerAway(c.choice)}
            >
              <img src={c.picture} alt="" className="cloud-capsule__pic" draggable={false} />
              {c.label}
            </button>
          ))}
          <button type="button" className="cloud-capsule cloud-capsule--both" disabled={busy} onClick={() => answerAway('both')}>
            都做了
          </button>
        </div>
        <p className="cloud-foot">不点也会轻轻退回</p>
      </>
    );
  } else if (view.content === 'note') {
    content = (
      <>
        <p className="cloud-line">
          <Unbroken text={line} />
        </p>
        <div className="cloud-route">
          <img src={pathNotePng} alt="" className="cloud-route__pic" draggable={false} />
          <span className="cloud-sub">按你的节奏来就好。</span>
        </div>
        {snoozeOpen ? (
          snoozeMenu
        ) : view.evening ? (
          <div className="cloud-controls">
            <button type="button" className="cloud-btn cloud-btn--primary" disabled={busy} onClick={eveningReceipt}>
              {eveningCopy.eveningCta}
            </button>
            <button type="button" className="cloud-link" disabled={busy} onClick={close}>
              {eveningCopy.eveningSkip}
            </button>
          </div>
        ) : (
          <div className="cloud-controls">
            {actionButton}
            {laterLink}
            <button type="button" className="cloud-link" disabled={busy} onClick={close}>
              知道了
            </button>
          </div>
        )}
      </>
    );
  } else if (view.content === 'preview') {
    content = (
      <>
        <p className="cloud-line">
          <Unbroken text={line} />
        </p>
        <p className="cloud-sub">{actionButtons[view.action]} · 不写入记录，不排期</p>
        <div className="cloud-controls">
          <button type="button" className="cloud-btn cloud-btn--primary" onClick={close}>
            关闭预览
          </button>
        </div>
      </>
    );
  } else if (view.content === 'guide' && view.guide && clock) {
    const eyes = view.guide.type === 'eyes';
    content = (
      <>
        {clock.done ? (
          <p className="cloud-line">
          <Unbroken text={line} />
        </p>
        ) : (
          <p className="cloud-timer" role="timer" aria-live="off">
            {line}
          </p>
        )}
        {!clock.done && (
          <div className="cloud-progress" aria-hidden="true">
            <span className="cloud-progress__fill" style={{ width: `${clock.progress}%` }} />
          </div>
        )}
        <p className="cloud-sub">
          {eyes ? '不用盯着屏幕，放心望望窗外吧～' : view.guide.suggestion || '离开键盘，轻轻转转脖子沉沉肩～'}
        </p>
        <div className="cloud-controls">
          {clock.done ? (
            <>
              <button type="button" className={`cloud-btn cloud-btn--primary cloud-btn--${view.action}`} disabled={busy} onClick={completeGuide}>
                {eyes ? '记下这次远眺' : '记下这次活动'}
              </button>
              <button type="button" className="cloud-link" disabled={busy} onClick={cancelGuide}>
                这次没做
              </button>
            </>
          ) : (
            <>
              <button type="button" className={`cloud-btn cloud-btn--primary cloud-btn--${view.action}`} disabled={busy} onClick={completeGuide}>
                我已经做了
              </button>
              <button type="button" className="cloud-link" disabled={busy} onClick={close}>
                先收起，后台计时
              </button>
            </>
          )}
        </div>
      </>
    );
  } else if (view.content === 'pending') {
    const awaiting = view.guide?.step === 'awaiting';
    content = (
      <>
        <p className="cloud-line">
          <Unbroken text={line} />
        </p>
        <p className="cloud-sub">{awaiting ? '这轮引导还在等你确认；先收尾再继续。' : '这轮引导还没结束；等收尾后再提醒你。'}</p>
        {snoozeOpen ? (
          snoozeMenu
        ) : (
          <div className="cloud-controls">
            <button type="button" className="cloud-btn cloud-btn--primary" disabled={busy} onClick={reopenGuide}>
              {awaiting ? '回去确认' : '回到引导'}
            </button>
            {laterLink}
          </div>
        )}
      </>
    );
  } else {
    content = (
      <>
        <p className="cloud-line">
          <Unbroken text={line} />
        </p>
        <p className="cloud-sub">
          <Unbroken text={actionHint(view.action, s)} />
        </p>
        {snoozeOpen ? (
          snoozeMenu
        ) : (
          <div className="cloud-controls">
            {actionButton}
            {laterLink}
          </div>
        )}
      </>
    );
  }

  const awayHandlers = view.awayMode
    ? {
        onPointerEnter: () => setHovering(true),
        onPointerLeave: () => setHovering(false),
        onFocus: () => setHovering(true),
        onBlur: onBlurAway,
      }
    : {};

  return (
    <div className={rootClasses} data-phase={phase} data-mode={card ? 'confirmed' : view.content}>
      {showOtter && (
        <BubbleOtter
          side={left ? 'left' : 'right'}
          picture={picture}
          phase={phase}
          landed={landed}
          artReady={artReady}
          action={view.action}
          cue={cue}
          reliefKind={reliefKind}
          fontScale={s.fontScale}
          reduced={s.reduced}
          onActivate={otterClickable ? (view.content === 'pending' ? reopenGuide : primary) : undefined}
        />
      )}
      {!view.silent && (
        <section
          className={`cloud-speech${showBubble ? ' is-shown' : ''}${view.noteMode ? ' cloud-speech--note' : ''}`}
          aria-label={bubbleName(snap, view, line, s)}
          hidden={!showBubble}
          {...awayHandlers}
        >
          <header className="cloud-speech__head">
            <span className="cloud-tag">
              {!view.awayMode && <CareIconCircle type={tagType} size={22} className="cloud-tag__icon" />}
              {headTag(view)}
            </span>
            {!card && (
              <button
                type="button"
                className="cloud-close"
                aria-label={view.preview ? PREVIEW_CLOSE_LABEL : CLOSE_LABEL}
                title={view.preview ? PREVIEW_CLOSE_LABEL : CLOSE_HINT}
                onClick={close}
              >
                <Icon name="close" size={16} />
              </button>
            )}
          </header>
          <div className="cloud-speech__body">{content}</div>
          {errorText && (
            <p className="cloud-error" role="alert">
              {errorText}
            </p>
          )}
        </section>
      )}
    </div>
  );
}
