import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from 'react';
import butterflyPicture from '../../assets/props/butterfly.png';
import pathNotePicture from '../../assets/props/prop-path-note.png';
import bookPicture from '../../assets/props/prop-book.png';
import postcardPicture from '../../assets/props/prop-postcard.png';
import travelPicture from '../../assets/props/travel.png';
import type { CareType, Snapshot } from '../../bridge/snapshot';
import { AmbiencePlayer } from '../../lib/ambience';
import { failureText } from '../../lib/failure_text';
import { profileCopy } from '../../lib/profile_copy';
import { readStorage, removeStorage, writeStorage } from '../../lib/storage';
import { dayKey, formatClock, formatMinutesSeconds, weekKey } from '../../lib/time';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { dayReadCache } from '../../state/historyRead';
import { BenefitSteps, BenefitSticker } from '../../ui/BenefitSticker';
import { Fireflies } from '../../ui/Fireflies';
import { HealingBackground } from '../../ui/HealingBackground';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { otterIconPicture } from '../../ui/otterPoses';
import { useCalm, useCalmClass, useCalmWatch, type CalmWatch } from './calm';
import { CupPanel, GazePanel, MovePanel, type CupState } from './CarePanels';
import {
  ambienceLevel,
  asWeather,
  clampDailyGoal,
  cupOf,
  guideCountdown,
  hotSpotStyle,
  isAfterOffwork,
  isQuiet,
  loadHomeAmbience,
  quietLabel,
  reactionDuration,
  resolvePetScene,
  rewardCooldownLeft,
  SAVE_FAILED,
  saveHomeAmbience,
  sceneOperationId,
  sceneTour,
  sizeClass,
  stretchSuggestions,
  weatherLine,
  weatherPill,
  type HomeAmbience,
  type HomeAmbienceKind,
  type LocalWeather,
  type Reaction,
  type ScenePose,
} from './model';
import { diaryActions } from './diary/actions';
import { DiaryBook } from './diary/DiaryBook';
import { MementoDialog, RenameDialog, StageDialog } from './diary/dialogs';
import type { DiaryTab } from './diary/model';
import { SouvenirPicture } from './diary/pictures';
import { closedSelections, initialDiary, noteFrom, useDiary, type ScenePanelName, type SceneSteps } from './diary/state';
import type { WeeklyButtonProps } from './diary/WeeklyPage';
import { OtterActor, type OtterActorProps } from './OtterActor';
import { PanelHead, ScenePanel } from './ScenePanel';
import { calmRuntime, sameClosedScene, sameOpenBookScene } from './sceneSnapshot';
import { AmbienceMenu, Dock, QuietMenu, type QuietChoice } from './SceneMenus';
import './home.css';

export type { DiaryTab, ScenePanelName };

/** What the away-return card says back when it is answered. */
export interface AwayCardResolved {
  readonly confirmed: boolean;
  readonly types: readonly CareType[];
  readonly undoEventId: string | null;
}

/** Parts of the scene that other pages own; the page table hands them in. */
export interface HomeSceneParts {
  readonly AwayReturnCard?: ComponentType<{ variant?: 'scene' | 'modal'; onResolved?: (r: AwayCardResolved) => void }>;
  readonly TicketBook?: ComponentType<{
    receiptNo: number | null;
    onClose: () => void;
    onOpenDiary: () => void;
    onOpenTravel: () => void;
  }>;
  readonly OffworkButton?: ComponentType<{ prominent?: boolean }>;
  readonly WeeklyButton?: ComponentType<WeeklyButtonProps>;
}

export interface HomeSceneProps {
  /** The life route's param: a book page or a quick action ("book:home", "action:water"). */
  readonly param?: string | null;
  readonly parts?: HomeSceneParts;
}

interface Flash {
  readonly text: string;
  readonly undoEventId: string | null;
}

interface Celebration {
  readonly key: number;
  readonly kind: CareType | 'combo';
  readonly headline: string;
  readonly detail: string;
  readonly vitalityDelta: number;
}

const HINT_KEY = 'tova:firstSceneHint';
/** How long the window stays untouched before its looping decorations rest. */
const CALM_AFTER_MS = 15_000;

function readHint(): boolean {
  return readStorage(HINT_KEY) !== 'dismissed';
}

function readRestNudge(): boolean {
  const text = readStorage('tova:restPrefs');
  if (text === null) return true;
  try {
    const prefs = JSON.parse(text) as { seen?: unknown } | null;
    return !(prefs && typeof prefs === 'object' && prefs.seen === true);
  } catch {
    return true;
  }
}

/** The elements Tab may reach inside a panel: enabled and drawn. */
function panelFocusables(panel: HTMLElement): HTMLElement[] {
  const selector = 'button, a[href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
  return Array.from(panel.querySelectorAll<HTMLElement>(selector)).filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    if (el.getAttribute('tabindex') === '-1') return false;
    if (el.closest('[hidden]')) return false;
    return el.getClientRects().length > 0 || typeof navigator !== 'undefined' && /jsdom/i.test(navigator.userAgent);
  });
}

function CelebrationLayer({ celebration, reduced }: { readonly celebration: Celebration; readonly reduced: boolean }) {
  const { kind } = celebration;
  const care = kind === 'combo' ? null : kind;
  return (
    <div key={celebration.key} className={`scene-celebration scene-celebration--${kind}`} aria-hidden="false">
      <div className="scene-celebration__backdrop" aria-hidden="true">
        {kind === 'water' && (
          <>
            <i className="ripple" />
            <i className="ripple" />
            <i className="ripple" />
            <i className="mist" />
            <i className="mist" />
          </>
        )}
        {kind === 'eyes' && (
          <>
            <i className="veil" />
            <i className="ring" />
            <i className="ring" />
            <i className="leaf" />
            <i className="leaf" />
          </>
        )}
        {(kind === 'movement' || kind === 'combo') && (
          <>
            <i className="ribbon" />
            <i className="ribbon" />
            <i className="ribbon" />
            <i className="glow" />
          </>
        )}
      </div>
      <div className="scene-celebration__banner" role="status">
        {care && <BenefitSticker kind={care} reduced={reduced} className="scene-celebration__sticker" />}
        <div className="scene-celebration__text">
          <p className="scene-celebration__headline">
            <span className="scene-celebration__seal" aria-hidden="true">
              ✓
            </span>
            <Unbroken text={celebration.headline} />
          </p>
          {celebration.vitalityDelta > 0 && <p className="scene-celebration__vitality">+{celebration.vitalityDelta} 活力</p>}
          <p className="scene-celebration__detail">
            <Unbroken text={celebration.detail} />
          </p>
          {care && <BenefitSteps kind={care} />}
        </div>
      </div>
    </div>
  );
}

const noParts: HomeSceneParts = {};
const wholeSnapshot = (snap: Snapshot | null) => snap!;

const BOOK_PANELS: ReadonlySet<ScenePanelName> = new Set(['book', 'memento', 'name', 'stage']);

function sceneEquality(panel: ScenePanelName, ticketBookOpen: boolean): (a: Snapshot | null, b: Snapshot | null) => boolean {
  if (panel === 'none') return ticketBookOpen ? sameOpenBookScene : sameClosedScene;
  return BOOK_PANELS.has(panel) ? sameOpenBookScene : Object.is;
}

export function HomeScene({ param, parts }: HomeSceneProps) {
  const ready = useSnapSelector((snap) => snap !== null);
  if (!ready) return null;
  return <HomeSceneBody param={param ?? null} parts={parts ?? noParts} />;
}

/** The otter, holding its still while the window rests; its loop comes back with the first touch. */
function RestingOtter({ calm, reduced, ...props }: { readonly calm: CalmWatch } & OtterActorProps) {
  const resting = useCalm(calm);
  return <OtterActor {...props} reduced={reduced || resting} />;
}

function HomeSceneBody({ param, parts }: { readonly param: string | null; readonly parts: HomeSceneParts }) {
  const { invoke, toast, go, route, hasAvailableUpdate } = useAppControls();
  const page = route.page;
  const onLife = page === 'life';

  // ---- page state ----
  const [panel, setPanel] = useState<ScenePanelName>('none');
  const [ticketBook, setTicketBook] = useState<{ open: boolean; receiptNo: number | null }>({ open: false, receiptNo: null });
  // With no panel open the scene keeps the snapshot it drew until something
  // it shows changes, so the clock moving each second draws nothing. A book
  // open (the diary, its dialogs, the ticket book) keeps it while only the
  // clock moved, so the pages that list the history are not drawn again
  // each second; a care panel, whose timers count by the second, reads the
  // live snapshot.
  const snap = useSnapSelector(wholeSnapshot, sceneEquality(panel, ticketBook.open));
  const settings = snap.settings;
  const opener = useRef<HTMLElement | null>(null);
  const [returnFocus, setReturnFocus] = useState(false);
  const focusOnReturn = useRef<HTMLElement | null>(null);
  const [busy, setBusyState] = useState(false);
  const busyRef = useRef(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [reaction, setReaction] = useState<Reaction | null>(null);
  const [touchUntil, setTouchUntil] = useState(0);
  const [greetedReturnId, setGreetedReturnId] = useState<string | null>(null);
  const [flash, setFlash] = useState<Flash | null>(null);
  const [celebration, setCelebration] = useState<Celebration | null>(null);
  const [weather, setWeather] = useState<LocalWeather | null>(null);
  const [clock, setClock] = useState(() => Date.now());
  const [firstSceneHint, setFirstSceneHint] = useState(readHint);
  const [restNudge, setRestNudge] = useState(readRestNudge);
  const [tourStep, setTourStep] = useState<number | null>(null);
  // The pose whose picture the otter has on screen, which lags the scene's
  // pose while a new loop decodes.
  const [otterOnScreen, setOtterOnScreen] = useState<string | null>(null);
  const journeyResolveSent = useRef(false);
  const ambientRequestedFor = useRef<string | null>(null);

  // Panel state kept for the mount.
  const cup = cupOf(settings.care?.water?.cupMl);
  const [cupState, setCupState] = useState<CupState>({ amount: cup, onlyRecord: false, customOpen: false });
  const [stretchIndex, setStretchIndex] = useState(0);
  const [ambience, setAmbience] = useState<HomeAmbience>(loadHomeAmbience);

  // ---- elements ----
  const panelRef = useRef<HTMLDivElement>(null);
  const cupSpot = useRef<HTMLButtonElement>(null);
  const pondSpot = useRef<HTMLButtonElement>(null);
  const notebookSpot = useRef<HTMLButtonElement>(null);
  const restSpot = useRef<HTMLButtonElement>(null);
  const dockMove = useRef<HTMLButtonElement>(null);
  const settingsBtn = useRef<HTMLButtonElement>(null);

  // ---- timers ----
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const later = useCallback((name: string, fn: () => void, ms: number) => {
    const old = timers.current.get(name);
    if (old !== undefined) clearTimeout(old);
    timers.current.set(
      name,
      setTimeout(() => {
        timers.current.delete(name);
        fn();
      }, ms),
    );
  }, []);
  const cancelLater = useCallback((name: string) => {
    const old = timers.current.get(name);
    if (old !== undefined) clearTimeout(old);
    timers.current.delete(name);
  }, []);
  useEffect(() => {
    const all = timers.current;
    return () => {
      all.forEach(clearTimeout);
      all.clear();
    };
  }, []);

  // ---- derived ----
  const dailyGoal = clampDailyGoal(settings.care?.water?.dailyMl);
  const cutoff = settings.work?.dayCutoffHour ?? 0;
  const today = dayKey(snap.now, cutoff);
  const size = sizeClass(settings.access?.fontScale);
  const guide = snap.guide ?? null;
  const countdown = guide ? guideCountdown(guide, clock) : null;
  const guideTimer = !!guide && (guide.type === 'eyes' || guide.type === 'movement');
  const awayReturnPending = !!snap.away && snap.away.asked && !!snap.away.inferredEventId;
  const afterOffwork = isAfterOffwork(snap.now, settings.work?.offworkHour ?? 18, cutoff);
  // Resting is followed only by the scene's class and the otter, so the
  // moment the window comes to rest draws two small things, not the scene.
  const calmWatch = useCalmWatch(CALM_AFTER_MS);
  const sceneRoot = useRef<HTMLDivElement>(null);
  useCalmClass(calmWatch, sceneRoot, 'is-calm');
  const reduced = !!settings.access?.reducedMotion || !onLife;
  const copy = profileCopy(settings.profile);
  const nickname = settings.nickname || '小水獭';
  const now = Date.now();
  const scene = resolvePetScene(snap, now, reaction, touchUntil, greetedReturnId);
  const home = scene.presence === 'home';
  const wishOpen = home && snap.pet?.wishDate === today && snap.pet?.wishAnswered === null;
  const wishText = snap.ai?.ambientCache?.wish ? snap.ai.ambientCache.wish : snap.pet?.wish;
  const displayedPose: ScenePose | null = scene.pose === null ? null : awayReturnPending ? 'return' : scene.pose;
  const line = weatherLine(weather);
  const sceneWeatherLine = home && scene.source === 'daily' ? line : null;
  const panelOpen = panel !== 'none';
  const careT = Math.max(snap.now, clock);
  const lastAt = (type: CareType) => snap.care?.items?.[type]?.lastConfirmedAt ?? null;
  const guideSeconds = settings.guideSeconds ?? 20;
  const diary = useDiary(() => initialDiary(today, weekKey(snap.now, cutoff), settings.nickname ?? ''));
  const patchDiary = diary.patch;
  // Answers for the diary's days before this week, kept while the scene lives.
  const dayReads = useMemo(() => dayReadCache(invoke), [invoke]);
  const memento = (snap.growth?.collection ?? []).find((c) => c.id === snap.displayCollectionId) ?? null;

  // ---- shared steps ----
  const setBusy = (value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  };

  const dismissHint = useCallback(() => {
    setFirstSceneHint(false);
    writeStorage(HINT_KEY, 'dismissed');
  }, []);

  const openPanel = useCallback((name: ScenePanelName, from?: HTMLElement | null) => {
    opener.current = from ?? (document.activeElement as HTMLElement | null);
    setPanelError(null);
    setPanel(name);
  }, []);

  const closePanels = useCallback((withFocus = true) => {
    setPanel('none');
    setPanelError(null);
    patchDiary(closedSelections);
    if (withFocus) setReturnFocus(true);
  }, [patchDiary]);

  const flashLine = useCallback(
    (text: string, undoEventId?: string | null) => {
      setFlash({ text, undoEventId: undoEventId ?? null });
      later('flash', () => setFlash((f) => (f && f.text === text ? null : f)), 8000);
    },
    [later],
  );

  const celebrate = useCallback(
    (kind: Celebration['kind'], headline: string, detail: string, vitalityDelta: number) => {
      const key = Date.now();
      setCelebration({ key, kind, headline, detail, vitalityDelta });
      later('celebration', () => setCelebration((c) => (c && c.key === key ? null : c)), 5200);
    },
    [later],
  );

  const showReaction = useCallback(
    (pose: ScenePose, durationMs?: number) => {
      const until = Date.now() + reactionDuration(pose, durationMs);
      setReaction({ pose, until });
      later('reaction', () => setReaction(null), until - Date.now() + 20);
    },
    [later],
  );

  const reflections = snap.reflections;
  const openDiary = useCallback(
    (tab: DiaryTab, from?: HTMLElement | null, recordId: string | null = null) => {
      cancelLater('turn-swap');
      cancelLater('turn-end');
      patchDiary({
        ...closedSelections,
        tab,
        selectedRecordId: recordId,
        pageDay: today,
        turning: null,
        receiptIndex: 0,
        specimenIndex: 0,
        ...noteFrom(reflections ?? [], today),
      });
      setTicketBook({ open: false, receiptNo: null });
      openPanel('book', from ?? notebookSpot.current);
    },
    [openPanel, patchDiary, cancelLater, reflections, today],
  );

  const openTicketBook = useCallback(
    (receiptNo: number | null) => {
      closePanels(false);
      setTicketBook({ open: true, receiptNo });
    },
    [closePanels],
  );

  const leaveScene = useCallback(
    (target: string, targetParam: string | null, returnTo?: HTMLElement | null) => {
      closePanels(false);
      focusOnReturn.current = returnTo ?? notebookSpot.current;
      go(target, targetParam);
    },
    [closePanels, go],
  );

  const resetCup = useCallback(() => setCupState({ amount: cup, onlyRecord: false, customOpen: false }), [cup]);

  // ---- focus and keys ----
  // A panel takes the focus before it is first drawn, and taking it scrolls
  // nothing: a long diary page opens at its top with its date in view, the
  // note field focused further down.
  useLayoutEffect(() => {
    if (!panelOpen) return undefined;
    const el = panelRef.current;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const focusFirst = () => {
      const p = panelRef.current;
      if (!p || p.contains(document.activeElement)) return;
      const first = p.querySelector<HTMLElement>('[data-first-focus]:not([disabled])');
      (first ?? panelFocusables(p).find((b) => b.tagName === 'BUTTON') ?? null)?.focus({ preventScroll: true });
    };
    const settleFocus = () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(focusFirst, 20);
    };
    focusFirst();
    const watcher = el && typeof MutationObserver !== 'undefined' ? new MutationObserver(settleFocus) : null;
    if (el) watcher?.observe(el, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
    return () => {
      if (timer !== null) clearTimeout(timer);
      watcher?.disconnect();
    };
  }, [panel, panelOpen]);

  useEffect(() => {
    if (!returnFocus || panelOpen) return;
    setReturnFocus(false);
    const target = opener.current;
    const candidates = [target, dockMove.current, pondSpot.current, notebookSpot.current];
    const el = candidates.find((c) => c && c.isConnected);
    el?.focus();
  }, [returnFocus, panelOpen]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!onLife) return;
      if (e.key === 'Escape') {
        if (panelOpen) {
          e.preventDefault();
          closePanels(true);
        } else if (tourStep !== null) {
          e.preventDefault();
          setTourStep(null);
        }
        return;
      }
      if (e.key !== 'Tab' || !panelOpen) return;
      const p = panelRef.current;
      if (!p) return;
      const items = panelFocusables(p);
      if (items.length === 0) return;
      e.preventDefault();
      const at = items.indexOf(document.activeElement as HTMLElement);
      if (at < 0) {
        items[e.shiftKey ? items.length - 1 : 0].focus();
        return;
      }
      items[(at + (e.shiftKey ? -1 : 1) + items.length) % items.length].focus();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onLife, panelOpen, tourStep, closePanels]);

  // Leaving "life" for a sheet closes what lies over the scene (the panels,
  // the ticket book, the tour), so nothing of it is drawn over the sheet
  // while the scene beneath is inert; coming back focuses what was marked.
  useEffect(() => {
    if (!onLife) {
      if (panelOpen) closePanels(false);
      setTicketBook((t) => (t.open ? { open: false, receiptNo: null } : t));
      setTourStep(null);
      return undefined;
    }
    const el = focusOnReturn.current;
    if (!el) return undefined;
    focusOnReturn.current = null;
    const frame = requestAnimationFrame(() => el.focus());
    return () => cancelAnimationFrame(frame);
    // Only the page's change matters here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onLife]);

  // ---- clock ----
  const guideKey = guide ? `${guide.id}:${guide.step}` : null;
  useEffect(() => {
    if (!guideKey) return undefined;
    setClock(Date.now());
    const id = setInterval(() => setClock(Date.now()), 400);
    return () => clearInterval(id);
  }, [guideKey]);
  useEffect(() => {
    if (!panelOpen || guideKey) return undefined;
    setClock(Date.now());
    const id = setInterval(() => setClock(Date.now()), 15_000);
    return () => clearInterval(id);
  }, [panelOpen, panel, guideKey]);

  // ---- background calls ----
  const userCity = settings.userCity ?? null;
  const homeCity = snap.travel?.home?.city ?? null;
  const weatherRequest = useRef(0);
  useEffect(() => {
    const n = ++weatherRequest.current;
    invoke('get_local_weather')
      .then((value) => {
        if (n === weatherRequest.current) setWeather(asWeather(value));
      })
      .catch(() => {
        if (n === weatherRequest.current) setWeather(null);
      });
    return () => {
      // A late answer for a page that is gone is dropped.
      if (n === weatherRequest.current) weatherRequest.current += 1;
    };
  }, [invoke, userCity, homeCity]);

  const aiReady = !!snap.ai?.ready;
  const ambientCopyOn = settings.ai?.features?.ambientCopy !== false;
  const ambientDate = snap.ai?.ambientCache?.date ?? null;
  useEffect(() => {
    if (!aiReady || !ambientCopyOn || ambientDate === today || ambientRequestedFor.current === today) return;
    ambientRequestedFor.current = today;
    invoke('ai_refresh_ambient', { weather: null }).catch(() => undefined);
  }, [aiReady, ambientCopyOn, ambientDate, today, invoke]);

  useEffect(() => {
    if (snap.journeyIdentityResolved !== false || journeyResolveSent.current) return;
    journeyResolveSent.current = true;
    invoke('journey_resolve').catch(() => undefined);
  }, [snap.journeyIdentityResolved, invoke]);

  // Greeting a trip that has come home, once per trip and mount.
  const returnedId = snap.pet?.life?.lastReturnedTripId ?? null;
  useEffect(() => {
    if (!returnedId || returnedId === greetedReturnId) return;
    setGreetedReturnId(returnedId);
    showReaction('return', 5208);
  }, [returnedId, greetedReturnId, showReaction]);

  // The rest nook sends focus back to its lantern.
  useEffect(() => {
    if (readStorage('tova:restReturn', 'session') !== '1') return undefined;
    removeStorage('tova:restReturn', 'session');
    const id = setTimeout(() => restSpot.current?.focus(), 40);
    return () => clearTimeout(id);
  }, []);

  // ---- ambience ----
  const player = useRef<AmbiencePlayer | null>(null);
  if (player.current === null) player.current = new AmbiencePlayer();
  const ambienceRef = useRef(ambience);
  ambienceRef.current = ambience;
  const onUnavailable = useCallback(() => {
    const off = { ...ambienceRef.current, enabled: false };
    setAmbience(off);
    saveHomeAmbience(off);
    toast('环境音暂时不可用', 'info');
  }, [toast]);
  useEffect(() => {
    const p = player.current!;
    if (ambience.enabled && onLife) p.start(ambience.kind, { volume: ambienceLevel(ambienceRef.current.volume), onUnavailable });
    else p.stop(380);
  }, [ambience.enabled, ambience.kind, onLife, onUnavailable]);
  useEffect(() => {
    const p = player.current!;
    return () => p.stop(300);
  }, []);

  const changeAmbience = (next: HomeAmbience) => {
    setAmbience(next);
    saveHomeAmbience(next);
  };
  const onAmbienceKind = (kind: HomeAmbienceKind) => {
    if (ambience.enabled && ambience.kind === kind) {
      changeAmbience({ ...ambience, enabled: false });
      player.current!.stop(360);
    } else changeAmbience({ ...ambience, enabled: true, kind });
  };
  const onAmbienceQuiet = () => {
    changeAmbience({ ...ambience, enabled: false });
    player.current!.stop(360);
  };
  const onAmbienceVolume = (value: number) => {
    const volume = Math.min(100, Math.max(0, Math.round(value)));
    changeAmbience({ ...ambience, volume });
    player.current!.setVolume(Math.max(0.02, volume / 100));
  };

  const goRest = () => {
    player.current!.stop(360);
    setRestNudge(false);
    go('rest');
  };

  // ---- route parameters ----
  useEffect(() => {
    if (!onLife || !param) return;
    if (param === 'book:home') openDiary('home');
    else if (param === 'book:review') openDiary('weekly');
    else if (param === 'book:tickets') openTicketBook(null);
    else if (param === 'book:growth' || param === 'book:memoir' || param === 'book:collection') openDiary('collection');
    // A record route without an id names no record: the flap opens on its list.
    else if (param === 'book:records' || param === 'book:record:') openDiary('records');
    else if (param.startsWith('book:record:')) openDiary('records', null, param.slice('book:record:'.length));
    else if (param === 'action:water') {
      resetCup();
      openPanel('cup', cupSpot.current);
    } else if (param === 'action:eyes') openPanel('eyes', pondSpot.current);
    else if (param === 'action:movement') openPanel('cloud', dockMove.current);
    // Only a new param (or coming back to life) acts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [param, onLife]);

  // ---- care ----
  const record = async (type: CareType, amountMl: number | null, note: string | null, done: (result: Snapshot, delta: number) => void) => {
    if (busyRef.current) return;
    setBusy(true);
    setPanelError(null);
    const before = snap.travel?.todayVitality ?? 0;
    try {
      const args: Record<string, unknown> = { types: [type], amountMl, operationId: sceneOperationId() };
      if (type === 'movement') args.note = note;
      const result = (await invoke('confirm_care', args)) as Snapshot;
      closePanels();
      done(result, Math.max(0, (result?.travel?.todayVitality ?? before) - before));
    } catch (error) {
      setPanelError(failureText(error, SAVE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const onDrink = () => {
    if (busyRef.current) return;
    const { amount, onlyRecord, customOpen } = cupState;
    if (customOpen && !onlyRecord && !(Number.isFinite(amount) && amount >= 50 && amount <= 2000)) {
      setPanelError('杯量需在 50–2000 毫升之间');
      return;
    }
    const amountMl = onlyRecord ? null : amount;
    void record('water', amountMl, null, (result, delta) => {
      flashLine(
        amountMl !== null && amountMl > 0
          ? `咕咚咕咚…帮你记下这杯 ${amountMl} ml 的水啦，我也跟着喝了一口！`
          : '记下这次喝水啦，润润嗓子真舒服～',
        result?.undo?.eventId,
      );
      showReaction('drink');
      celebrate(
        'water',
        onlyRecord ? '已记下喝水' : `+${amountMl} mL 温水入账`,
        `今日喝水 ${result?.water?.todayMl ?? (snap.water?.todayMl ?? 0)} / ${result?.water?.goalMl ?? dailyGoal} mL`,
        delta,
      );
    });
  };

  const onEyesRecord = () =>
    void record('eyes', null, null, (result, delta) => {
      flashLine('呼——望了望远处，紧绷的眼睛松快多啦！', result?.undo?.eventId);
      showReaction('gaze');
      celebrate('eyes', '远眺护眼已记下', '望过远处，眼睛松快多啦', delta);
    });

  const suggestion = stretchSuggestions[stretchIndex % stretchSuggestions.length];
  const onMoveRecord = () =>
    void record('movement', null, suggestion, (result, delta) => {
      flashLine('咔哒…伸展完筋骨，肩膀和后背都轻快不少吧！', result?.undo?.eventId);
      showReaction('stretch');
      celebrate('movement', '舒展活动已记下', '伸展完筋骨，肩颈轻快多啦', delta);
    });

  const startGuide = async (careType: 'eyes' | 'movement') => {
    if (busyRef.current) return;
    setBusy(true);
    setPanelError(null);
    try {
      await invoke('start_guide', { careType, suggestion: careType === 'movement' ? suggestion : null });
    } catch (error) {
      setPanelError(failureText(error, SAVE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const completeGuide = async () => {
    if (!guide || busyRef.current) return;
    setBusy(true);
    setPanelError(null);
    const type = guide.type;
    const before = snap.travel?.todayVitality ?? 0;
    try {
      const result = (await invoke('complete_guide')) as Snapshot;
      closePanels();
      const eyes = type === 'eyes';
      flashLine(eyes ? '呼——陪你望了望远处，眼睛舒服多啦！' : '伸展完筋骨，僵住的肩颈松快多啦！', result?.undo?.eventId);
      showReaction(eyes ? 'gaze' : 'stretch');
      celebrate(
        type,
        eyes ? '远眺引导完成' : '舒展引导完成',
        eyes ? '眼睛歇了一口气' : '肩颈放松多啦',
        Math.max(0, (result?.travel?.todayVitality ?? before) - before),
      );
    } catch (error) {
      setPanelError(failureText(error, SAVE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const cancelGuide = async () => {
    if (!guide || busyRef.current) return;
    setBusy(true);
    try {
      await invoke('cancel_guide');
      closePanels();
    } catch (error) {
      setPanelError(failureText(error, SAVE_FAILED));
    } finally {
      setBusy(false);
    }
  };

  const undo = async (eventId: string) => {
    try {
      await invoke('undo_last', { eventId });
      const text = '没问题，刚才那条记录我帮你轻轻擦掉啦～';
      setFlash({ text, undoEventId: null });
      // The banner celebrated what was just taken back: it goes with it.
      cancelLater('celebration');
      setCelebration(null);
      later('flash', () => setFlash((f) => (f && f.text === text ? null : f)), 2200);
    } catch (error) {
      toast(failureText(error, SAVE_FAILED), 'error');
    }
  };

  const answerWish = async (respond: boolean) => {
    if (busyRef.current) return;
    setBusy(true);
    try {
      await invoke('wish_respond', { respond });
      flashLine(respond ? '太好啦，那我们今天就把这个小愿望放在心上～' : '没关系呀，你先安心忙手头的事，我乖乖陪着你～');
    } catch (error) {
      // The dialog that asked is closed by now, so the failure is said in a toast.
      toast(failureText(error, SAVE_FAILED), 'error');
    } finally {
      setBusy(false);
    }
  };

  // ---- quiet modes ----
  const runtime = snap.runtime ?? calmRuntime;
  const meetingMute = !!settings.notify?.meetingMute;
  const quiet = isQuiet(runtime, meetingMute, snap.now);
  const quietText = quietLabel(runtime, meetingMute, snap.now);
  const quietCall = (cmd: Parameters<typeof invoke>[0], args: Record<string, unknown> | undefined, text: string | null) => () => {
    invoke(cmd, args)
      .then(() => {
        if (text) flashLine(text);
      })
      .catch(() => undefined);
  };
  const quietChoices: QuietChoice[] = [
    ...(quiet ? [{ label: '恢复提醒', run: quietCall('clear_quiet_modes', undefined, '已恢复温和提醒，我继续乖乖守候啦～') }] : []),
    { label: '勿扰 1 小时', run: quietCall('set_meeting', { meeting: true, minutes: 60 }, '已开启 1 小时勿扰，到点自动恢复～') },
    { label: '勿扰 2 小时', run: quietCall('set_meeting', { meeting: true, minutes: 120 }, '已开启 2 小时勿扰，专心忙你的事吧～') },
    { label: '今天不再提醒', run: quietCall('mute_today', undefined, '今天不再主动弹出提醒啦，明天见～') },
    { label: runtime.paused ? '继续关怀' : '暂停关怀', run: quietCall('set_paused', { paused: !runtime.paused }, null) },
    ...(settings.work?.mode === 'manual'
      ? [
          runtime.manualSessionStart === null
            ? { label: '开始本次专注', run: quietCall('set_manual_session', { active: true }, '桌角台灯点亮啦，开始这一段专注～') }
            : { label: '结束本次专注', run: quietCall('set_manual_session', { active: false }, '本次专注已收工，安心歇歇吧～') },
        ]
      : []),
  ];

  // ---- pet ----
  const touch = () => {
    dismissHint();
    setTouchUntil(Date.now() + 3400);
    // Nothing else may draw the scene again when the touch is over.
    later('touch', () => setTouchUntil(0), 3400 + 20);
    closePanels(false);
  };

  // ---- the diary book ----
  const steps: SceneSteps = {
    snap,
    today,
    cutoff,
    nickname,
    reduced,
    home,
    afterOffwork,
    dailyGoal,
    busy,
    busyRef,
    setBusy,
    panelError,
    setPanelError,
    invoke,
    toast,
    flashLine,
    celebrate,
    openPanel,
    setPanel: (name) => {
      setPanelError(null);
      setPanel(name);
    },
    closePanels,
    openTicketBook,
    leaveScene: (target, targetParam) => leaveScene(target, targetParam ?? null),
    go,
    later,
    cancelLater,
    notebookSpot,
    dayReads,
    wishOpen,
    wishText: wishText ?? '',
    answerWish,
  };
  const bookActions = diaryActions(steps, diary);

  // ---- the bubble ----
  const bubbleShown = !panelOpen && !awayReturnPending && tourStep === null;
  let bubble: ReactNode = null;
  let bubbleTitle = nickname;
  let bubbleVariant = 'plain';
  let pill: { text: string; label: string } | null = null;
  if (bubbleShown) {
    if (flash) {
      bubbleVariant = 'flash';
      bubble = (
        <>
          <span className="speech-bubble__badge">
            <Icon name="check" size={14} /> 已记下
          </span>
          <p className="speech-bubble__body">
            <Unbroken text={`“${flash.text}”`} />
          </p>
          {flash.undoEventId && (
            <button type="button" className="speech-bubble__link" onClick={() => void undo(flash.undoEventId!)}>
              记错了？撤回
            </button>
          )}
        </>
      );
    } else if (guideTimer && guide && countdown) {
      const word = guide.type === 'eyes' ? '远眺' : '活动';
      bubbleVariant = 'guide';
      bubbleTitle = `${nickname} · 陪你${word}中`;
      bubble = (
        <>
          <p className="speech-bubble__body">
            {countdown.ready
              ? `“呼——${word}时间到啦！刚才有好好让身体放松一下吗？”`
              : `“正在陪你${word}（${formatMinutesSeconds(countdown.remaining)}）…先别看屏幕里的我，安心放松～”`}
          </p>
          <button
            type="button"
            className="speech-bubble__link"
            aria-label={countdown.ready ? undefined : `${word}计时中，展开`}
            onClick={(e) => openPanel(guide.type === 'eyes' ? 'eyes' : 'cloud', e.currentTarget)}
          >
            {countdown.ready ? '来确认一下 →' : '展开计时 →'}
          </button>
        </>
      );
    } else if (firstSceneHint && snap.onboardingDone) {
      bubbleVariant = 'welcome';
      bubbleTitle = `${nickname} · ${scene.title}`;
      bubble = (
        <>
          <button type="button" className="speech-bubble__close" aria-label="关闭开始提示" onClick={dismissHint}>
            ×
          </button>
          <p className="speech-bubble__body">
            “刚坐下开忙吗？渴了就碰碰右边木桩上的水杯，垫子边的日记本随时能翻开，累了就去左边提灯下歇会儿～”
          </p>
          <div className="speech-bubble__actions">
            <button type="button" className="speech-bubble__link" onClick={() => setTourStep(0)}>
              4 步认识小家 →
            </button>
            {!aiReady && (
              <button
                type="button"
                className="speech-bubble__link"
                onClick={() => {
                  dismissHint();
                  go('settings', 'ai');
                }}
              >
                连本地 Agent →
              </button>
            )}
          </div>
        </>
      );
    } else if (!home && snap.travel?.active) {
      bubbleVariant = 'away';
      bubbleTitle = `${nickname} · ${scene.title}`;
      bubble = (
        <>
          <p className="speech-bubble__body">
            “{scene.line}（预计 {formatClock(snap.travel.active.endsAt)} 回来）”
          </p>
          <button type="button" className="speech-bubble__link" onClick={() => go('travel')}>
            去看看旅途 →
          </button>
        </>
      );
    } else {
      bubbleTitle = `${nickname} · ${scene.title}`;
      bubble = (
        <p className="speech-bubble__body">
          <Unbroken text={`“${sceneWeatherLine ?? scene.line}”`} />
        </p>
      );
    }
    if (line && weather && bubbleVariant !== 'flash' && bubbleVariant !== 'guide' && bubbleVariant !== 'welcome') {
      pill = weatherPill(weather);
    }
  }

  const tour = tourStep === null ? null : sceneTour[tourStep];
  const highlight = !panelOpen && tour ? tour.highlight : null;
  const endTour = (then?: () => void) => {
    setTourStep(null);
    dismissHint();
    then?.();
  };
  const showOtter = displayedPose !== null;

  // With large text the bubble leaves the stage: it sits under the top bar, or
  // in the column's flow at the largest size.
  const flowBubble = size !== '';
  const bubbleEl = bubble ? (
              <div
                className={`speech-bubble speech-bubble--${bubbleVariant}${home ? '' : ' is-away'}`}
                role={bubbleVariant === 'flash' ? 'status' : undefined}
                aria-live={bubbleVariant === 'flash' ? 'polite' : undefined}
              >
                <div className="speech-bubble__head">
                  <span className="speech-bubble__title">{bubbleTitle}</span>
                  {pill && (
                    <span className="weather-pill" aria-label={pill.label}>
                      {pill.text}
                    </span>
                  )}
                </div>
                {bubble}
              </div>
  ) : null;

  const showNudge = restNudge && !panelOpen && snap.onboardingDone && !guideTimer;
  const showStats = copy.showCompactStats && !panelOpen;
  const OffworkButton = parts.OffworkButton;
  const AwayCard = parts.AwayReturnCard;
  const TicketBook = parts.TicketBook;

  return (
    <div
      ref={sceneRoot}
      className={['home-scene', size, panelOpen ? 'has-dialog' : '', home ? '' : 'is-away'].filter(Boolean).join(' ')}
      data-page="life"
      data-param={param ?? undefined}
    >
      <div className="home-scene__behind" inert={panelOpen || ticketBook.open}>
        <header className="home-topbar">
          <nav className="home-topbar__nav" aria-label="主导航">
            <button type="button" className="home-nav is-current" aria-current="page" onClick={() => go('life')}>
              <img src={otterIconPicture} alt="" aria-hidden="true" />
              <span>小家</span>
            </button>
            <button type="button" className="home-nav" onClick={() => go('travel')}>
              <img src={travelPicture} alt="" aria-hidden="true" />
              <span>旅行</span>
            </button>
            <button type="button" className="home-nav" onClick={(e) => openDiary('home', e.currentTarget)}>
              <img src={bookPicture} alt="" aria-hidden="true" />
              <span>日记本</span>
            </button>
            <button type="button" className="home-nav" onClick={() => openTicketBook(null)}>
              <img src={postcardPicture} alt="" aria-hidden="true" />
              <span>票册</span>
            </button>
          </nav>
          <div className="home-topbar__tools">
            <AmbienceMenu pref={ambience} onKind={onAmbienceKind} onQuiet={onAmbienceQuiet} onVolume={onAmbienceVolume} />
            <QuietMenu quiet={quiet} label={quietText} choices={quietChoices} />
            <button
              type="button"
              ref={settingsBtn}
              className={`home-settings${highlight === 'settings' ? ' is-tour-highlight' : ''}`}
              onClick={() => (hasAvailableUpdate ? go('settings', 'about') : go('settings'))}
            >
              <Icon name="gear" size={18} />
              <span>设置</span>
              {hasAvailableUpdate && <span className="home-settings__dot" role="img" aria-label="有新版本可用" />}
            </button>
          </div>
        </header>

        {showStats && (
          <p className="home-stats" role="status" aria-label="今日喝水与专注进度">
            <span>
              <Unbroken text={`💧 今日饮水 ${snap.water?.todayMl ?? 0} / ${dailyGoal} mL`} />
            </span>
            <span>
              <Unbroken text={`⏱️ 连续专注 ${Math.round((snap.rhythm?.currentStreakMs ?? 0) / 60000)} 分钟`} />
            </span>
          </p>
        )}

        <div className="home-stage-wrap">
          <div className={`home-stage${celebration?.kind === 'eyes' && !reduced ? ' is-settling' : ''}`}>
            {/* A new eyes celebration starts the backdrop's settling afresh. */}
            <div className="home-stage__bg" key={celebration?.kind === 'eyes' ? celebration.key : 'bg'}>
              <HealingBackground scene="home" showCup={!(showOtter && otterOnScreen === 'drink')} />
            </div>
            <svg className="home-stage__trail" viewBox="0 0 1536 1024" preserveAspectRatio="none" aria-hidden="true">
              <path d="M560 420 C640 360 700 470 780 400 S900 330 960 380" />
            </svg>
            <img className="home-stage__butterfly" src={butterflyPicture} alt="" aria-hidden="true" />
            <Fireflies className="home-stage__fireflies" />

            <button
              type="button"
              ref={pondSpot}
              className="hot-spot hot-spot--gaze"
              style={hotSpotStyle('gaze')}
              aria-label={home ? '和小水獭一起看远处' : '看一会儿远处'}
              onClick={(e) => openPanel('eyes', e.currentTarget)}
            >
              <span className="hot-spot__label">看看远处</span>
            </button>
            <button
              type="button"
              ref={notebookSpot}
              className={`hot-spot hot-spot--notebook${highlight === 'notebook' ? ' is-tour-highlight' : ''}`}
              style={hotSpotStyle('notebook')}
              aria-label="翻翻小册"
              onClick={(e) => openDiary('home', e.currentTarget)}
            >
              <span className="hot-spot__label">翻开日记本</span>
            </button>
            <button
              type="button"
              ref={cupSpot}
              className={`hot-spot hot-spot--cup${highlight === 'waterCup' ? ' is-tour-highlight' : ''}`}
              style={hotSpotStyle('waterCup')}
              aria-label={`记录喝水，按我的杯子 ${cup} 毫升`}
              onClick={(e) => {
                dismissHint();
                resetCup();
                openPanel('cup', e.currentTarget);
              }}
            >
              <span className="hot-spot__label">记一杯水</span>
            </button>
            {memento && (
              <>
                <span className="home-memento" style={hotSpotStyle('memento')} aria-hidden="true">
                  <SouvenirPicture id={memento.id} />
                </span>
                <button
                  type="button"
                  className="hot-spot hot-spot--memento"
                  style={hotSpotStyle('memento')}
                  aria-label={`看看${memento.title}`}
                  onClick={(e) => {
                    patchDiary({ mementoItem: memento.id });
                    openPanel('memento', e.currentTarget);
                  }}
                >
                  <span className="hot-spot__label">摸一摸</span>
                </button>
              </>
            )}
            <button
              type="button"
              ref={restSpot}
              className="hot-spot hot-spot--rest"
              style={hotSpotStyle('restNook')}
              aria-label={`${copy.restNookLabel}，进去坐坐`}
              onClick={goRest}
            >
              <span className="hot-spot__label">{copy.restNookLabel}</span>
            </button>
            {highlight === 'restNook' && <span className="tour-ring" style={hotSpotStyle('restNook')} aria-hidden="true" />}

            {showOtter && (
              <RestingOtter calm={calmWatch} pose={displayedPose!} reduced={reduced} onTouch={(b) => openPanel('pet', b)} onShown={setOtterOnScreen} />
            )}

            {showNudge && (
              <button type="button" className="rest-nudge" onClick={goRest}>
                {copy.restNookNudge}
              </button>
            )}

            {!flowBubble && bubbleEl}

            {celebration && <CelebrationLayer celebration={celebration} reduced={reduced} />}
          </div>
        </div>

        {flowBubble && bubbleEl}

        {/* The away page asks about the same return in its own card. */}
        {!panelOpen && page !== 'away' && AwayCard && (
          <div className="home-away-card">
            <AwayCard
              variant="scene"
              onResolved={(r) => {
                flashLine(
                  r.confirmed
                    ? '好嘞！刚才离开时顺便照顾自己的事，我都帮你写进今天的日记里啦～'
                    : '知道啦，离开屏幕歇了一会儿，眼睛和肩膀也跟着松了口气呢～',
                  r.undoEventId,
                );
                if (r.confirmed) {
                  if (r.types.includes('water')) showReaction('drink');
                  else if (r.types.includes('eyes')) showReaction('gaze');
                  else if (r.types.includes('movement')) showReaction('stretch');
                }
              }}
            />
          </div>
        )}

        {afterOffwork && !panelOpen && !awayReturnPending && OffworkButton && (
          <div className="home-offwork">
            <OffworkButton prominent />
          </div>
        )}

        <Dock
          hidden={panelOpen}
          moveRef={dockMove}
          onWater={() => {
            dismissHint();
            resetCup();
            openPanel('cup', cupSpot.current);
          }}
          onEyes={() => openPanel('eyes', pondSpot.current)}
          onMove={(b) => {
            setPanelError(null);
            openPanel('cloud', b);
          }}
          onRest={goRest}
        />

        {tour && !panelOpen && (
          <div className="scene-tour" role="dialog" aria-label="小家新手导览">
            <span className="scene-tour__step">
              {tourStep! + 1} / 4
            </span>
            <h2 className="scene-tour__title">{tour.title}</h2>
            <p className="scene-tour__body">
              <Unbroken text={tour.body} />
            </p>
            <div className="scene-tour__actions">
              {tourStep! > 0 && (
                <button type="button" className="btn btn--ghost btn--small" onClick={() => setTourStep((s) => (s ?? 1) - 1)}>
                  上一步
                </button>
              )}
              <button type="button" className="btn btn--ghost btn--small" onClick={() => endTour()}>
                跳过导览
              </button>
              {tourStep! < 3 ? (
                <button type="button" className="btn btn--primary btn--small" onClick={() => setTourStep((s) => (s ?? 0) + 1)}>
                  下一步
                </button>
              ) : (
                <>
                  <button type="button" className="btn btn--secondary btn--small" onClick={() => endTour(() => go('settings', 'ai'))}>
                    去连接本地 AI Agent
                  </button>
                  <button type="button" className="btn btn--primary btn--small" onClick={() => endTour()}>
                    完成导览
                  </button>
                </>
              )}
            </div>
          </div>
        )}
      </div>

      {panelOpen && <div className="home-dim" aria-hidden="true" onPointerDown={() => closePanels(true)} />}

      {panel === 'cup' && (
        <CupPanel
          panelRef={panelRef}
          home={home}
          busy={busy}
          panelError={panelError}
          onClose={() => closePanels(true)}
          cup={cup}
          todayMl={(snap.water?.todayMl ?? 0)}
          dailyGoal={dailyGoal}
          state={cupState}
          onChange={setCupState}
          cooldownLeft={rewardCooldownLeft(lastAt('water'), 'water', careT)}
          onDrink={onDrink}
        />
      )}
      {panel === 'eyes' && (
        <GazePanel
          panelRef={panelRef}
          home={home}
          busy={busy}
          panelError={panelError}
          onClose={() => closePanels(true)}
          guide={guide}
          countdown={countdown}
          reduced={reduced}
          guideSeconds={guideSeconds}
          cooldownLeft={rewardCooldownLeft(lastAt('eyes'), 'eyes', careT)}
          onStart={() => void startGuide('eyes')}
          onRecord={onEyesRecord}
          onComplete={() => void completeGuide()}
          onCancel={() => void cancelGuide()}
        />
      )}
      {panel === 'cloud' && (
        <MovePanel
          panelRef={panelRef}
          home={home}
          busy={busy}
          panelError={panelError}
          onClose={() => closePanels(true)}
          guide={guide}
          countdown={countdown}
          suggestion={suggestion}
          reduced={reduced}
          guideSeconds={guideSeconds}
          cooldownLeft={rewardCooldownLeft(lastAt('movement'), 'movement', careT)}
          onNext={() => setStretchIndex((i) => i + 1)}
          onStart={() => void startGuide('movement')}
          onRecord={onMoveRecord}
          onComplete={() => void completeGuide()}
          onCancel={() => void cancelGuide()}
        />
      )}
      {panel === 'pet' && (
        <ScenePanel label="和小水獭说句话" place="left" panelRef={panelRef} className="pet-dialog">
          <PanelHead picture={otterIconPicture} title={home ? nickname : `${nickname}留的便条`} onClose={() => closePanels(true)} />
          <p className="pet-dialog__line">
            {!home
              ? '“我还在外面替你逛呢，垫子先留给你，累了就歇会儿～”'
              : line
                ? `“${line}”`
                : '“盯了这么久屏幕，要揉揉我的脑袋喘口气吗？”'}
          </p>
          {wishOpen && wishText && (
            <div className="pet-dialog__wish">
              <p>“对了，我今天有个小念头：{wishText}，要一起试试吗？”</p>
              <div className="care-panel__actions">
                <button
                  type="button"
                  className="btn btn--secondary btn--small"
                  onClick={() => {
                    closePanels(true);
                    void answerWish(true);
                  }}
                >
                  好呀，一起
                </button>
                <button
                  type="button"
                  className="btn btn--ghost btn--small"
                  onClick={() => {
                    closePanels(true);
                    void answerWish(false);
                  }}
                >
                  改天吧
                </button>
              </div>
            </div>
          )}
          <div className="care-panel__actions">
            <button type="button" className="btn btn--primary" data-first-focus onClick={touch}>
              揉揉脑袋
            </button>
            <button
              type="button"
              className="btn btn--secondary"
              onClick={() => {
                closePanels(false);
                openDiary('home', dockMove.current);
              }}
            >
              翻开日记本
            </button>
          </div>
          <button type="button" className="pet-dialog__foot" onClick={() => leaveScene('away', null, dockMove.current)}>
            <img src={pathNotePicture} alt="" aria-hidden="true" />
            我要离开电脑走走
          </button>
        </ScenePanel>
      )}
      {panel === 'book' && (
        <DiaryBook
          panelRef={panelRef}
          steps={steps}
          store={diary}
          actions={bookActions}
          OffworkButton={parts.OffworkButton}
          WeeklyButton={parts.WeeklyButton}
        />
      )}
      {panel === 'name' && <RenameDialog panelRef={panelRef} steps={steps} store={diary} actions={bookActions} />}
      {panel === 'stage' && <StageDialog panelRef={panelRef} steps={steps} store={diary} actions={bookActions} />}
      {panel === 'memento' && (
        <MementoDialog
          panelRef={panelRef}
          steps={steps}
          store={diary}
          actions={bookActions}
          item={(snap.growth?.collection ?? []).find((c) => c.id === diary.st.mementoItem) ?? memento}
        />
      )}
      {ticketBook.open && TicketBook && (
        <TicketBook
          receiptNo={ticketBook.receiptNo}
          onClose={() => setTicketBook({ open: false, receiptNo: null })}
          onOpenDiary={() => {
            setTicketBook({ open: false, receiptNo: null });
            openDiary('home', notebookSpot.current);
          }}
          onOpenTravel={() => {
            setTicketBook({ open: false, receiptNo: null });
            go('travel');
          }}
        />
      )}
    </div>
  );
}
