import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Snapshot } from '../../bridge/snapshot';
import { AmbiencePlayer } from '../../lib/ambience';
import { dayKey } from '../../lib/time';
import { writeStorage } from '../../lib/storage';
import { useAppControls, useSnapReader, useSnapSelector } from '../../state/appContext';
import { RestBackdrop } from '../../ui/scene/RestBackdrop';
import { RestPetLayer } from '../../ui/scene/RestPetLayer';
import { useSystemReducedMotion } from '../../ui/scene/reducedMotion';
import { restSceneArt } from '../../ui/scene/restSceneArt';
import type { RestScene } from '../../ui/scene/placement';
import { EyeRestView } from './EyeRestView';
import { LeaveSeatView, type LeaveState } from './LeaveSeatView';
import {
  chooseRestScene,
  ENDED_LEVEL,
  ENDED_RAMP_S,
  EXTENSION_MS,
  EYE_REST_LEVEL,
  HUB_LEVEL,
  leaveSeatActions,
  loadRestPrefs,
  orderMicroActions,
  REPORTED_REST_MS,
  REST_RETURN_KEY,
  restScene,
  saveRestPrefs,
  type RestDuration,
  type RestMicroAction,
} from './model';
import { OffloadView } from './OffloadView';
import { RestHub } from './RestHub';
import './rest.css';

export type RestView = 'hub' | 'eyeRest' | 'offload' | 'leaveSeat';

/** The focus moves into a view this long after it (or the panel) changes. */
export const VIEW_FOCUS_DELAY_MS = 30;
export const PURE_HINT_MS = 4000;
export const WHISPER_MS = 3200;

const NAP_WHISPER = '“蜷在软垫上打个盹，你慢慢歇着～”';
const READ_WHISPER = '“窝在沙发里翻两页书，静静陪着你～”';

export interface EyeRestState {
  readonly totalMs: number;
  readonly endsAt: number;
  readonly remaining: number;
  readonly ended: boolean;
  readonly extended: boolean;
  readonly landingSkipped: boolean;
  readonly fromOffload: boolean;
  readonly eyeTimerReset: boolean;
}

const idleEyeRest: EyeRestState = {
  totalMs: 0,
  endsAt: 0,
  remaining: 0,
  ended: false,
  extended: false,
  landingSkipped: false,
  fromOffload: false,
  eyeTimerReset: false,
};

const idleLeave: LeaveState = { actionIndex: 0, leaveEndsAt: null, leaveRemaining: 0, timedUp: false, returned: false };

// The room is drawn only once a snapshot exists.
const settingsOf = (snap: Snapshot | null) => snap!.settings;
const orderedActionsOf = (snap: Snapshot | null) => orderMicroActions(snap!);
const sameActions = (a: readonly RestMicroAction[], b: readonly RestMicroAction[]) =>
  a.length === b.length && a.every((action, i) => action === b[i]);
const ambientCacheOf = (snap: Snapshot | null) => snap!.ai?.ambientCache ?? null;
const todayOf = (snap: Snapshot | null) => dayKey(snap!.now, snap!.settings.work?.dayCutoffHour ?? 0);
const reflectionsOf = (snap: Snapshot | null) => snap!.reflections;
const aiReadyOf = (snap: Snapshot | null) => snap!.ai?.ready === true;

/** The rest nook: a warm room to stop in for a few minutes. */
export function RestNook() {
  // The room reads slices of the snapshot, so the clock moving each second
  // draws it again only when the order of the table's actions changes.
  const settings = useSnapSelector(settingsOf);
  const readSnap = useSnapReader();
  const { invoke, act, go } = useAppControls();
  const systemReduced = useSystemReducedMotion();
  const reduced = systemReduced || !!settings.access?.reducedMotion;
  const largeText = (settings.access?.fontScale ?? 100) >= 175;

  // Read once per visit: the scene the room opens in never jumps under the user.
  const [prefs] = useState(loadRestPrefs);
  const [pick] = useState(() => chooseRestScene(readSnap()!, prefs.lastScene));

  const [view, setView] = useState<RestView>('hub');
  const [scene, setScene] = useState<RestScene>(pick.scene);
  const [sceneChosen, setSceneChosen] = useState(false);
  const [durationMin, setDurationMin] = useState<RestDuration>(prefs.durationMin);
  const [dimEyeCare, setDimEyeCare] = useState(prefs.dimEyeCare);
  const [soundOn, setSoundOn] = useState(prefs.soundOn);
  const [soundUnavailable, setSoundUnavailable] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [panelHidden, setPanelHidden] = useState(false);
  const [pureHint, setPureHint] = useState(false);
  const [eye, setEye] = useState<EyeRestState>(idleEyeRest);
  const [leave, setLeave] = useState<LeaveState>(idleLeave);
  const [poseOverride, setPoseOverride] = useState<'nap' | 'read' | null>(null);
  const [whisper, setWhisper] = useState<string | null>(null);

  // Values the timers and the sound callbacks read without being rebuilt.
  const live = useRef({ soundOn, soundUnavailable, scene, view, eye });
  live.current = { soundOn, soundUnavailable, scene, view, eye };
  const restReported = useRef(false);

  const player = useRef<AmbiencePlayer | null>(null);
  if (player.current === null) player.current = new AmbiencePlayer();

  const onUnavailable = useCallback(() => {
    if (live.current.soundOn) setSoundUnavailable(true);
  }, []);

  const startSound = useCallback(
    (kind: RestScene, level: number) => {
      player.current!.start(kind, { volume: level, muted: !live.current.soundOn, onUnavailable });
    },
    [onUnavailable],
  );

  const invokeQuietly = useCallback(
    (cmd: 'set_rest_active' | 'rest_complete_real', args: Record<string, unknown>) => {
      invoke(cmd, args).catch(() => undefined);
    },
    [invoke],
  );

  // ---- mount and unmount ----
  useEffect(() => {
    if (!prefs.seen) saveRestPrefs({ seen: true });
    invokeQuietly('set_rest_active', { active: true });
    startSound(pick.scene, HUB_LEVEL);
    const p = player.current!;
    return () => {
      p.stop(180);
      invokeQuietly('set_rest_active', { active: false });
    };
    // Once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- moving between views ----
  const hubSound = useCallback(() => {
    if (!live.current.soundUnavailable) startSound(live.current.scene, HUB_LEVEL);
  }, [startSound]);

  const backHome = useCallback(() => {
    player.current!.stop(160);
    invokeQuietly('set_rest_active', { active: false });
    writeStorage(REST_RETURN_KEY, '1', 'session');
    go('life');
  }, [go, invokeQuietly]);

  const backToHub = useCallback(() => {
    setEye((e) => ({ ...e, ended: false, extended: false, landingSkipped: false, fromOffload: false, endsAt: 0, remaining: 0 }));
    setLeave((l) => ({ ...l, timedUp: false, returned: false, leaveEndsAt: null, leaveRemaining: 0 }));
    setDrawerOpen(false);
    setPanelHidden(false);
    setView('hub');
    hubSound();
  }, [hubSound]);

  const startEyeRest = useCallback(
    (minutes: number, fromOffload: boolean) => {
      const totalMs = minutes * 60_000;
      restReported.current = false;
      setEye({
        totalMs,
        endsAt: Date.now() + totalMs,
        remaining: totalMs,
        ended: false,
        extended: false,
        landingSkipped: false,
        fromOffload,
        eyeTimerReset: false,
      });
      setDrawerOpen(false);
      setPanelHidden(false);
      setView('eyeRest');
      saveRestPrefs({ lastScene: live.current.scene });
      if (!live.current.soundUnavailable) startSound(live.current.scene, EYE_REST_LEVEL);
    },
    [startSound],
  );

  const finishEyeRest = useCallback(() => {
    const p = player.current!;
    p.setVolume(ENDED_LEVEL, ENDED_RAMP_S);
    const { soundOn: on, soundUnavailable: off, eye: e } = live.current;
    if (on && !off) p.playWakeChime();
    const report = e.totalMs >= REPORTED_REST_MS && !restReported.current;
    if (report) {
      restReported.current = true;
      invokeQuietly('rest_complete_real', { types: ['eyes'] });
    }
    setEye((cur) => ({ ...cur, remaining: 0, ended: true, eyeTimerReset: cur.eyeTimerReset || report }));
  }, [invokeQuietly]);

  // The eye rest's clock.
  const eyeRunning = view === 'eyeRest' && !eye.ended && eye.endsAt > 0;
  useEffect(() => {
    if (!eyeRunning) return undefined;
    const tick = () => {
      const remaining = Math.max(0, live.current.eye.endsAt - Date.now());
      if (remaining === 0) finishEyeRest();
      else setEye((cur) => (cur.remaining === remaining ? cur : { ...cur, remaining }));
    };
    const id = setInterval(tick, 250);
    return () => clearInterval(id);
  }, [eyeRunning, eye.endsAt, finishEyeRest]);

  const extendEyeRest = useCallback(() => {
    setEye((cur) => ({
      ...cur,
      ended: false,
      extended: true,
      landingSkipped: true,
      totalMs: EXTENSION_MS,
      endsAt: Date.now() + EXTENSION_MS,
      remaining: EXTENSION_MS,
    }));
    if (!live.current.soundUnavailable) player.current!.setVolume(EYE_REST_LEVEL);
  }, []);

  // ---- leave seat ----
  const ordered = useSnapSelector(orderedActionsOf, sameActions);
  const ambientCache = useSnapSelector(ambientCacheOf);
  const actions = useMemo(() => leaveSeatActions({ ai: { ambientCache } }, ordered), [ambientCache, ordered]);
  const action = actions[leave.actionIndex % actions.length];

  const leaveWaiting = view === 'leaveSeat' && leave.leaveEndsAt !== null && !leave.timedUp;
  useEffect(() => {
    if (!leaveWaiting || leave.leaveEndsAt === null) return undefined;
    const endsAt = leave.leaveEndsAt;
    const id = setInterval(() => {
      const remaining = Math.max(0, endsAt - Date.now());
      setLeave((l) => ({ ...l, leaveRemaining: remaining, timedUp: remaining === 0 }));
    }, 500);
    return () => clearInterval(id);
  }, [leaveWaiting, leave.leaveEndsAt]);

  const openLeaveSeat = () => {
    setLeave(idleLeave);
    setDrawerOpen(false);
    setView('leaveSeat');
  };
  const startLeave = () => {
    player.current!.stop(450);
    const endsAt = Date.now() + action.minutes * 60_000;
    setLeave((l) => ({ ...l, returned: false, timedUp: false, leaveEndsAt: endsAt, leaveRemaining: endsAt - Date.now() }));
  };
  const cancelLeave = () => {
    setLeave((l) => ({ ...l, leaveEndsAt: null, timedUp: false }));
    hubSound();
  };
  const returnFromLeave = () => {
    setLeave((l) => ({ ...l, leaveEndsAt: null, timedUp: false, returned: true }));
    invokeQuietly('rest_complete_real', { types: [...action.resetTypes] });
  };

  // ---- sound controls ----
  const toggleSound = () => {
    const next = !soundOn;
    setSoundOn(next);
    live.current = { ...live.current, soundOn: next };
    saveRestPrefs({ soundOn: next });
    const p = player.current!;
    if (!next) p.setMuted(true);
    else if (p.isPlaying) p.setMuted(false);
    else startSound(scene, view === 'eyeRest' && !eye.ended ? EYE_REST_LEVEL : HUB_LEVEL);
  };

  const chooseScene = (id: RestScene) => {
    setScene(id);
    setSceneChosen(true);
    setDrawerOpen(false);
    setPoseOverride(null);
    setWhisper(null);
    saveRestPrefs({ lastScene: id });
    setSoundUnavailable(false);
    live.current = { ...live.current, soundUnavailable: false, scene: id };
    startSound(id, view === 'eyeRest' ? EYE_REST_LEVEL : HUB_LEVEL);
  };

  const chooseDuration = (min: RestDuration) => {
    setDurationMin(min);
    saveRestPrefs({ durationMin: min });
  };

  const toggleDim = () => {
    const next = !dimEyeCare;
    setDimEyeCare(next);
    saveRestPrefs({ dimEyeCare: next });
  };

  // ---- panel ----
  const hidePanel = () => {
    setDrawerOpen(false);
    setPanelHidden(true);
    setPureHint(true);
  };
  useEffect(() => {
    if (!pureHint) return undefined;
    const id = setTimeout(() => setPureHint(false), PURE_HINT_MS);
    return () => clearTimeout(id);
  }, [pureHint]);

  const onRoomClick = () => {
    if (view === 'hub' && panelHidden) setPanelHidden(false);
    else setDrawerOpen(false);
  };

  // ---- the otter ----
  const sceneSeatPose = restSceneArt[scene].seat.pose;
  const pose = poseOverride ?? sceneSeatPose;
  const endSheetShown = view === 'eyeRest' && eye.ended;
  const touchOtter = () => {
    if (endSheetShown) return;
    const next = pose === 'nap' ? 'read' : 'nap';
    setPoseOverride(next);
    setWhisper(next === 'nap' ? NAP_WHISPER : READ_WHISPER);
  };
  useEffect(() => {
    if (!whisper) return undefined;
    const id = setTimeout(() => setWhisper(null), WHISPER_MS);
    return () => clearTimeout(id);
  }, [whisper, poseOverride]);

  // ---- keyboard and focus ----
  const keys = useRef({ drawerOpen, panelHidden, view, backHome, backToHub });
  keys.current = { drawerOpen, panelHidden, view, backHome, backToHub };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
      const k = keys.current;
      event.preventDefault();
      if (k.drawerOpen) setDrawerOpen(false);
      else if (k.view === 'hub' && k.panelHidden) k.backHome();
      else if (k.view !== 'hub') k.backToHub();
      else k.backHome();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const viewRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const id = setTimeout(() => {
      const container = viewRef.current;
      if (!container) return;
      const first = container.querySelector<HTMLElement>('[data-first-focus]');
      (first ?? container).focus();
    }, VIEW_FOCUS_DELAY_MS);
    return () => clearTimeout(id);
  }, [view, panelHidden]);

  // ---- drawing ----
  const info = restScene(scene);
  const eyeDim = view === 'eyeRest' && dimEyeCare && !eye.ended;
  const today = useSnapSelector(todayOf);
  const reflections = useSnapSelector(reflectionsOf);
  const aiReady = useSnapSelector(aiReadyOf);
  const todayReflection = (reflections ?? []).find((r) => r.date === today) ?? null;
  const classes = [
    'rest-nook',
    `rest-nook--${view}`,
    reduced ? 'reduced-motion' : '',
    largeText ? 'rest-nook--large' : '',
    eyeDim ? 'rest-nook--dim' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const pill = { soundOn, soundUnavailable, onToggle: toggleSound };

  return (
    <div className={classes} data-page="rest" data-scene={scene}>
      <div className="rest-nook__room" onClick={onRoomClick}>
        <RestBackdrop scene={scene} animate={!reduced} className="rest-nook__backdrop" />
        <RestPetLayer scene={scene} pose={pose} reduced={reduced} onInteract={touchOtter} className="rest-nook__pet" />
        <div className="rest-nook__scrim" aria-hidden="true" />
        <div className="rest-nook__veil" aria-hidden="true" />
        <div className="rest-nook__grain" aria-hidden="true" />
      </div>
      {whisper ? (
        <p className="rest-nook__whisper" role="status">
          {whisper}
        </p>
      ) : null}
      <div ref={viewRef} className="rest-nook__view" tabIndex={-1} key={view}>
        {view === 'hub' ? (
          <RestHub
            pick={pick}
            scene={info}
            sceneChosen={sceneChosen}
            durationMin={durationMin}
            drawerOpen={drawerOpen}
            panelHidden={panelHidden}
            pureHint={pureHint}
            pill={pill}
            onBackHome={backHome}
            onHidePanel={hidePanel}
            onShowPanel={() => setPanelHidden(false)}
            onDuration={chooseDuration}
            onStartEyeRest={() => startEyeRest(durationMin, false)}
            onOffload={() => {
              setDrawerOpen(false);
              setView('offload');
            }}
            onLeaveSeat={openLeaveSeat}
            onToggleDrawer={() => setDrawerOpen((o) => !o)}
            onCloseDrawer={() => setDrawerOpen(false)}
            onChooseScene={chooseScene}
          />
        ) : null}
        {view === 'eyeRest' ? (
          <EyeRestView
            scene={info}
            eye={eye}
            reduced={reduced}
            dimEyeCare={dimEyeCare}
            pill={pill}
            onStop={backToHub}
            onToggleDim={toggleDim}
            onSkipLanding={() => setEye((e) => ({ ...e, landingSkipped: true }))}
            onClearFromOffload={() => setEye((e) => ({ ...e, fromOffload: false }))}
            onBackHome={backHome}
            onExtend={extendEyeRest}
            onOtherRest={backToHub}
          />
        ) : null}
        {view === 'offload' ? (
          <OffloadView
            hasTodayReflection={todayReflection !== null}
            onBack={backToHub}
            onSave={(text) => act('reflection_save', { date: today, text, mood: todayReflection?.mood ?? null })}
            onPark={() => startEyeRest(2, true)}
            echoOn={aiReady && settings.ai?.features?.restOffloadReply !== false}
            askEcho={async (text, opener) => {
              const reply = (await invoke('ai_offload_reply', { text, opener })) as { lines?: unknown } | null;
              return Array.isArray(reply?.lines) ? reply.lines.filter((l): l is string => typeof l === 'string') : [];
            }}
          />
        ) : null}
        {view === 'leaveSeat' ? (
          <LeaveSeatView
            action={action}
            leave={leave}
            onBack={backToHub}
            onNext={() => setLeave((l) => ({ ...l, actionIndex: l.actionIndex + 1 }))}
            onStart={startLeave}
            onCancel={cancelLeave}
            onReturn={returnFromLeave}
            onBackHome={backHome}
          />
        ) : null}
      </div>
    </div>
  );
}
