import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Snapshot, TripReceiptView } from '../../bridge/snapshot';
import { onlyClockMoved } from '../../lib/clockOnly';
import { afterPaint } from '../../lib/drawnInTurn';
import { profileCopy } from '../../lib/profile_copy';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { HealingBackground } from '../../ui/HealingBackground';
import { Unbroken } from '../../ui/Unbroken';
import { otterIconPicture, posePicture } from '../../ui/otterPoses';
import { shellImageCopy } from '../../ui/receipt';
import { bookPicture, bridgeLayer, postcardPicture, roadAwayLayer, roadHomeLayer, stonePicture, transitSign, travelPicture } from './art';
import { DepartureBar, TripBar } from './Docks';
import { copyTripImage, saveTripImage } from './image_actions';
import {
  CLOCK_MS,
  initialOrigin,
  overlayFor,
  PRINTING_MS,
  rangeOf,
  TEAR_MS,
  transitWords,
  tripTiming,
  vitalityNeed,
  whisper,
  type LocatedHome,
  type OriginDraft,
} from './model';
import { OriginForm } from './OriginForm';
import { receiptKit, type ReceiptKit } from './receipt_kit';
import { ReceiptOverlay } from './ReceiptOverlay';
import { SouvenirBox } from './SouvenirBox';
import { TicketBook } from './TicketBook';
import './travel.css';

export interface TravelPageProps {
  /** The receipt papers and their picture export; tests hand in stand-ins. */
  readonly kit?: ReceiptKit;
}

/**
 * The page clock: the snapshot's time carried forward by the wall clock, so
 * the page and the back end agree on when a trip is over.
 *
 * A new snapshot sets no state here: after a clock jump (a laptop waking
 * up) the program publishes a snapshot for every second it catches up on,
 * and a state update per snapshot would queue behind each of them until
 * React stops the page. The snapshot's time and the wall-clock moment it
 * arrived are kept instead, and a one-second tick draws the page again.
 */
function usePageClock(snapNow: number, running: boolean): number {
  const base = useRef({ snapNow, wall: Date.now() });
  if (base.current.snapNow !== snapNow) base.current = { snapNow, wall: Date.now() };
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!running) return undefined;
    const timer = window.setInterval(() => setTick((n) => n + 1), CLOCK_MS);
    return () => window.clearInterval(timer);
  }, [running]);
  return snapNow + Math.max(0, Date.now() - base.current.wall);
}

const wholeSnapshot = (snap: Snapshot | null) => snap!;

// With no trip under way nothing on the page follows the clock, so a
// snapshot in which only the clock moved draws nothing again; during a trip
// the page reads every snapshot and its own tick moves the road.
function samePage(prev: Snapshot, next: Snapshot): boolean {
  return !prev.travel?.active && !next.travel?.active && onlyClockMoved(prev, next);
}

/** What the page reads when a snapshot comes without its travel section. */
const noTravel = {
  introSeen: true,
  home: null,
  active: null,
  receipts: [],
  collectibles: [],
  stage: 0,
  stageName: '幼年',
  todayVitality: 0,
  cumulativeVitality: 0,
  nextStageVitality: null,
} as unknown as Snapshot['travel'];

function receiptWindowOf(snap: Snapshot) {
  return { active: !!snap.receipt?.active, tripId: snap.receipt?.receipt?.tripId ?? null };
}

export function TravelPage({ kit = receiptKit }: TravelPageProps) {
  const snap = useSnapSelector(wholeSnapshot, samePage);
  const { invoke, toast, go } = useAppControls();
  const travel = snap.travel ?? noTravel;
  const settings = snap.settings;
  const nickname = settings.nickname;
  const reduced = !!settings.access?.reducedMotion;
  const fontScale = settings.access?.fontScale ?? 100;
  const themePreference = settings.desktop?.receiptTheme;
  const now = usePageClock(snap.now, !!travel.active);

  const home = travel.home;
  const active = travel.active;
  const receipts = travel.receipts ?? [];
  const collectibles = travel.collectibles ?? [];
  const timing = tripTiming(active, now);
  const range = rangeOf(travel.stage);
  const firstTrip = receipts.length === 0;
  const need = vitalityNeed(receipts);

  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [changing, setChanging] = useState(false);
  const [draft, setDraft] = useState<OriginDraft>(() => initialOrigin(home, settings.userCity));
  const [hint, setHint] = useState('');
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<readonly LocatedHome[]>([]);
  const [coordsOpen, setCoordsOpen] = useState(false);
  const [book, setBook] = useState<{ open: boolean; receiptNo: number | null }>({ open: false, receiptNo: null });
  const [boxOpen, setBoxOpen] = useState(false);
  const [shown, setShown] = useState<TripReceiptView | null>(null);
  const [printing, setPrinting] = useState(false);
  const [tearing, setTearing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [copying, setCopying] = useState(false);
  const [introDismissed, setIntroDismissed] = useState(false);
  const imageClipboard = !!snap.capabilities?.imageClipboard;
  const shellCopy = useMemo(() => shellImageCopy({ imageClipboard }, invoke), [imageClipboard, invoke]);
  const canCopy = useMemo(() => {
    try {
      return kit?.canCopyImages(shellCopy) ?? false;
    } catch {
      return false;
    }
  }, [kit, shellCopy]);
  const lastShown = useRef(0);
  const settledFor = useRef(new Set<string>());

  // The printing and the tear each end on a timer of their own, so a
  // remount cannot leave a receipt printing for ever.
  useEffect(() => {
    if (!printing) return undefined;
    const timer = window.setTimeout(() => setPrinting(false), PRINTING_MS);
    return () => window.clearTimeout(timer);
  }, [printing, shown]);
  useEffect(() => {
    if (!tearing) return undefined;
    const timer = window.setTimeout(() => {
      setShown(null);
      setTearing(false);
    }, TEAR_MS);
    return () => window.clearTimeout(timer);
  }, [tearing]);

  // The form follows the saved home until the user starts editing it.
  const homeKey = home ? `${home.label}|${home.city}|${home.lat}|${home.lon}|${home.source}` : '';
  useEffect(() => {
    if (!changing && home) setDraft(initialOrigin(home, settings.userCity));
    // Only a changed home refills the form.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [homeKey]);

  // A fresh receipt is printed on the page once. The page is drawn first and
  // the printer comes over it in the frames after: laying out a paper costs
  // more than the whole page behind it, and the page is what the tap that
  // opened it should show at once.
  const newest = receipts[0];
  const receiptsKey = newest ? `${receipts.length}:${newest.no}:${newest.tornAt ?? ''}` : '';
  const [queued, setQueued] = useState<TripReceiptView | null>(null);
  useEffect(() => {
    const decision = overlayFor(receipts, lastShown.current, receiptWindowOf(snap));
    lastShown.current = decision.lastShown;
    if (decision.show) setQueued(decision.show);
    // The newest receipt's number and tear mark are what matter.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [receiptsKey]);
  useEffect(() => {
    if (!queued) return undefined;
    return afterPaint(() => {
      setQueued(null);
      setShown(queued);
      setTearing(false);
      setPrinting(!reduced);
    });
    // The motion setting is read when the receipt comes out.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [queued]);

  // One automatic settle per trip state once the pet is back.
  useEffect(() => {
    if (!active || !timing.arrived || active.status === 'settled') return;
    const key = `${active.id}:${active.status}`;
    if (settledFor.current.has(key)) return;
    settledFor.current.add(key);
    invoke('travel_settle', { tripId: active.id }).catch(() => undefined);
  }, [active, timing.arrived, invoke]);

  // The intro shows until dismissed or until a trip starts.
  const introShows = !travel.introSeen && !active && !introDismissed;
  const introWasShowing = useRef(introShows);
  const markIntroSeen = useCallback(() => {
    setIntroDismissed(true);
    if (!travel.introSeen) invoke('travel_set_intro_seen').catch(() => undefined);
  }, [travel.introSeen, invoke]);
  useEffect(() => {
    if (introWasShowing.current && active && !introDismissed) markIntroSeen();
    introWasShowing.current = introShows;
  }, [active, introShows, introDismissed, markIntroSeen]);

  const showForm = !active && (!home || changing);
  const showDeparture = !active && !!home && !changing;

  const leaveChanging = useCallback(() => {
    setChanging(false);
    setHint('');
    setResults([]);
    setQuery('');
  }, []);

  const startChanging = () => {
    if (home) setDraft(initialOrigin(home, settings.userCity));
    setHint('');
    setResults([]);
    setQuery('');
    setCoordsOpen(false);
    setChanging(true);
  };

  const start = async () => {
    if (!home || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await invoke('travel_start_random', { nonce: Date.now() });
    } catch (error) {
      toast(failureText(error, '暂时没出发，请再试一次'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const settleNow = () => {
    if (active) invoke('travel_settle', { tripId: active.id }).catch(() => undefined);
  };

  const tear = useCallback(() => {
    if (!shown || tearing) return;
    setTearing(true);
    invoke('travel_tear', { tripId: shown.tripId }).catch(() => undefined);
  }, [shown, tearing, invoke]);

  const save = async (mount: HTMLElement | null) => {
    if (!kit || !shown || saving) return;
    setSaving(true);
    await saveTripImage(kit, mount, shown.no, invoke, toast);
    setSaving(false);
  };

  const copy = async (mount: HTMLElement | null) => {
    if (!kit || copying) return;
    setCopying(true);
    await copyTripImage(kit, mount, shellCopy, toast);
    setCopying(false);
  };

  // Escape closes the topmost thing first; the book takes its own keys.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      if (shown) {
        e.preventDefault();
        if (!printing) tear();
        return;
      }
      if (book.open) return;
      e.preventDefault();
      if (boxOpen) setBoxOpen(false);
      else if (changing && home) leaveChanging();
      else go('life');
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [shown, printing, tear, book.open, boxOpen, changing, home, leaveChanging, go]);

  const scene = timing.state === 'outbound' ? 'road-away' : timing.state === 'returning' ? 'road-home' : 'home';
  const words = timing.state ? transitWords[timing.state] : null;
  const line = whisper({
    timing,
    hasHome: !!home,
    changingOrigin: changing,
    todayVitality: travel.todayVitality,
    firstTrip,
    homeLabel: home?.label ?? '',
    rangeLabel: range.label,
    stageName: travel.stageName,
  });
  const large = fontScale >= 150;

  return (
    <div className={`travel-page${large ? ' is-large' : ''}${reduced ? ' is-still' : ''}`} data-page="travel" data-scene={scene}>
      <div className="travel-backdrop" data-scene={scene} aria-hidden="true">
        <HealingBackground scene="home" showCup={false} showNotebook={false} showRestNook={false} />
        <img className="healing-bg__layer travel-backdrop__layer" src={bridgeLayer} alt="" draggable={false} />
        {scene === 'road-away' && <img className="healing-bg__layer travel-backdrop__layer" src={roadAwayLayer} alt="" draggable={false} />}
        {scene === 'road-home' && <img className="healing-bg__layer travel-backdrop__layer" src={roadHomeLayer} alt="" draggable={false} />}
      </div>

      <div className="travel-page__behind" inert={!!shown || book.open || boxOpen}>
        <header className="travel-topbar">
          <nav className="travel-topbar__nav" aria-label="主导航">
            <button type="button" className="travel-nav" onClick={() => go('life')}>
              <img src={otterIconPicture} alt="" aria-hidden="true" />
              <span>小家</span>
            </button>
            <button type="button" className="travel-nav is-current" aria-current="page">
              <img src={travelPicture} alt="" aria-hidden="true" />
              <span>旅行</span>
            </button>
            <button type="button" className="travel-nav" onClick={() => go('life', 'book:home')}>
              <img src={bookPicture} alt="" aria-hidden="true" />
              <span>日记本</span>
            </button>
            <button type="button" className="travel-nav" onClick={() => setBook({ open: true, receiptNo: null })}>
              <img src={postcardPicture} alt="" aria-hidden="true" />
              <span>票册</span>
            </button>
          </nav>
          <p className="travel-vitality" aria-label={`今日活力 ${travel.todayVitality}，成长阶段 ${travel.stageName}`}>
            {`今日活力 ${travel.todayVitality} · ${travel.stageName}`}
          </p>
        </header>

        <main className="travel-centre">
          {active && words && timing.state ? (
            <section className={`travel-transit is-${timing.state}`} aria-label={`旅途中：${words.word}`}>
              <img className="travel-transit__sign" src={transitSign} alt="" aria-hidden="true" />
              <div className="travel-transit__text">
                <p className="travel-kicker">{`旅行 · ${nickname} · ${words.word}`}</p>
                <span className="travel-badge">{words.badge}</span>
                <p className="travel-hint-line">{words.hint}</p>
                <p className="travel-whisper">
                  <Unbroken text={line} />
                </p>
              </div>
              <img className="travel-transit__pet" src={posePicture(words.pose, reduced)} alt="" aria-hidden="true" />
            </section>
          ) : (
            <section className="travel-bubble" aria-label="木桥边">
              <div className="travel-bubble__text">
                <p className="travel-kicker">{`旅行 · ${nickname} · 在木桥边等你`}</p>
                {introShows ? (
                  <>
                    <p className="travel-whisper">{profileCopy(settings.profile).travelIntro}</p>
                    <button type="button" className="travel-link" onClick={markIntroSeen}>
                      好呀，我知道啦
                    </button>
                  </>
                ) : (
                  <p className="travel-whisper">
                    <Unbroken text={line} />
                  </p>
                )}
              </div>
              <img className="travel-bubble__pet" src={posePicture('pack', reduced)} alt="" aria-hidden="true" />
            </section>
          )}

          <div className="travel-props">
            <button
              type="button"
              className="travel-tile"
              aria-label={`翻开旅行票册（已收 ${receipts.length} 张小票）`}
              onClick={() => setBook({ open: true, receiptNo: null })}
            >
              <img src={postcardPicture} alt="" aria-hidden="true" />
              <span className="travel-tile__name">旅行票册</span>
              <span className="travel-tile__count">
                <Unbroken text={receipts.length > 0 ? `${receipts.length} 张` : '空册'} />
              </span>
            </button>
            <button
              type="button"
              className="travel-tile"
              aria-label={`打开路边收藏盒（已收 ${collectibles.length} 件标本）`}
              onClick={() => setBoxOpen(true)}
            >
              <img src={stonePicture} alt="" aria-hidden="true" />
              <span className="travel-tile__name">路边收藏</span>
              <span className="travel-tile__count">
                <Unbroken text={collectibles.length > 0 ? `${collectibles.length} 件` : '空盒'} />
              </span>
            </button>
          </div>
        </main>

        <footer className="travel-dock-area">
          {showForm && (
            <OriginForm
              draft={draft}
              setDraft={setDraft}
              changing={changing}
              hasHome={!!home}
              onLeaveChanging={leaveChanging}
              onSaved={leaveChanging}
              busy={busy}
              setBusy={setBusy}
              hint={hint}
              setHint={setHint}
              query={query}
              setQuery={setQuery}
              results={results}
              setResults={setResults}
              coordsOpen={coordsOpen}
              setCoordsOpen={setCoordsOpen}
            />
          )}
          {showDeparture && home && (
            <DepartureBar
              home={home}
              stage={travel.stage}
              stageName={travel.stageName}
              cumulativeVitality={travel.cumulativeVitality}
              nextStageVitality={travel.nextStageVitality}
              todayVitality={travel.todayVitality}
              need={need}
              firstTrip={firstTrip}
              busy={busy}
              onChangeOrigin={startChanging}
              onStart={() => void start()}
              onGoHome={() => go('life')}
            />
          )}
          {active && (
            <TripBar
              trip={active}
              timing={timing}
              homeLabel={home?.label ?? null}
              rangeLabel={range.label}
              onSettle={settleNow}
              onGoHome={() => go('life')}
            />
          )}
        </footer>
      </div>

      {book.open && (
        <TicketBook
          kit={kit}
          receiptNo={book.receiptNo}
          inert={!!shown}
          onClose={() => setBook({ open: false, receiptNo: null })}
          onOpenDiary={() => {
            setBook({ open: false, receiptNo: null });
            go('life', 'book:home');
          }}
        />
      )}
      {boxOpen && <SouvenirBox nickname={nickname} collectibles={collectibles} onClose={() => setBoxOpen(false)} />}
      {shown && (
        <ReceiptOverlay
          kit={kit}
          receipt={shown}
          themePreference={themePreference}
          fontScale={fontScale}
          printing={printing}
          tearing={tearing}
          saving={saving}
          copying={copying}
          canCopy={canCopy}
          onTear={tear}
          onSave={(m) => void save(m)}
          onCopy={(m) => void copy(m)}
        />
      )}
    </div>
  );
}
