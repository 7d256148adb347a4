import type { Ref } from 'react';
import gazePicture from '../../assets/care/gaze.png';
import movementPicture from '../../assets/care/movement.png';
import waterPicture from '../../assets/care/water.png';
import type { GuideSession } from '../../bridge/snapshot';
import { formatMinutesSeconds } from '../../lib/time';
import { posePicture } from '../../ui/otterPoses';
import { PanelError } from '../../ui/PanelError';
import { Unbroken } from '../../ui/Unbroken';
import { cooldownText, cupSizes, type GuideCountdown } from './model';
import { PanelHead, ScenePanel } from './ScenePanel';

export interface CupState {
  readonly amount: number;
  readonly onlyRecord: boolean;
  readonly customOpen: boolean;
}

interface CommonProps {
  readonly panelRef: Ref<HTMLDivElement>;
  readonly home: boolean;
  readonly busy: boolean;
  readonly panelError: string | null;
  readonly onClose: () => void;
}

// ---- water ----

export interface CupPanelProps extends CommonProps {
  readonly cup: number;
  readonly todayMl: number;
  readonly dailyGoal: number;
  readonly state: CupState;
  readonly onChange: (state: CupState) => void;
  readonly cooldownLeft: number;
  readonly onDrink: () => void;
}

export function CupPanel(p: CupPanelProps) {
  const { state } = p;
  const line = p.home
    ? `“端起手边的杯子润润嗓子吧，今日已喝 ${p.todayMl} / ${p.dailyGoal} ml。”`
    : `“水杯还给你留着呢，今日已喝 ${p.todayMl} / ${p.dailyGoal} ml。”`;
  return (
    <ScenePanel label="杯旁邀请" place="right" panelRef={p.panelRef} className="care-panel care-panel--water">
      <PanelHead picture={waterPicture} title={p.home ? '喝口温水吧' : '木桩上的水杯'} onClose={p.onClose} />
      <p className="care-panel__line">
        <Unbroken text={line} />
      </p>
      <div className="care-panel__pills" role="group" aria-label="选择杯量">
        {cupSizes(p.cup).map((n) => (
          <button
            key={n}
            type="button"
            className="pill"
            aria-pressed={!state.onlyRecord && state.amount === n}
            onClick={() => p.onChange({ ...state, amount: n, onlyRecord: false })}
          >
            <Unbroken text={`${n} ml`} />
          </button>
        ))}
      </div>
      <div className="care-panel__switches">
        <button
          type="button"
          className="pill pill--quiet"
          aria-pressed={state.onlyRecord}
          onClick={() => p.onChange({ ...state, onlyRecord: !state.onlyRecord, customOpen: false })}
        >
          只记喝过，不算毫升
        </button>
        <button
          type="button"
          className="pill pill--quiet"
          aria-expanded={state.customOpen}
          onClick={() => p.onChange({ ...state, customOpen: !state.customOpen, onlyRecord: false })}
        >
          {state.customOpen ? '收起输入' : '自定义毫升'}
        </button>
      </div>
      {state.customOpen && (
        <label className="care-panel__custom">
          <input
            type="number"
            min={50}
            max={2000}
            step={50}
            value={Number.isFinite(state.amount) ? state.amount : ''}
            aria-label="本次水量（毫升）"
            disabled={state.onlyRecord}
            onChange={(e) => p.onChange({ ...state, amount: e.currentTarget.value === '' ? Number.NaN : Number(e.currentTarget.value) })}
          />
          <span>ml</span>
        </label>
      )}
      {p.cooldownLeft > 0 && (
        <p className="care-panel__note">
          <Unbroken text={`刚记过一杯水，现在仍可记下真实饮水（约 ${cooldownText(p.cooldownLeft)} 内不重复发放活力）。`} />
        </p>
      )}
      <PanelError text={p.panelError} />
      <div className="care-panel__actions">
        <button type="button" className="btn btn--primary" data-first-focus disabled={p.busy} onClick={p.onDrink}>
          {p.busy ? '记下中…' : '咕咚，我喝了'}
        </button>
        <button type="button" className="btn btn--ghost" onClick={p.onClose}>
          等会儿再喝
        </button>
      </div>
    </ScenePanel>
  );
}

// ---- the dial and the window ----

function Dial({ word, countdown }: { readonly word: string; readonly countdown: GuideCountdown }) {
  const { total, remaining, ready } = countdown;
  const r = 42;
  const c = 2 * Math.PI * r;
  const done = Math.min(1, Math.max(0, (total - remaining) / total));
  return (
    <div role="timer" className="guide-dial" aria-label={ready ? `${word}时间到` : `${word}倒计时 ${formatMinutesSeconds(remaining)}`}>
      <svg viewBox="0 0 100 100" aria-hidden="true">
        <circle cx="50" cy="50" r="47" className="guide-dial__halo" />
        <circle cx="50" cy="50" r={r} className="guide-dial__track" />
        <circle
          cx="50"
          cy="50"
          r={r}
          className="guide-dial__arc"
          strokeDasharray={`${(done * c).toFixed(2)} ${c.toFixed(2)}`}
          transform="rotate(-90 50 50)"
        />
      </svg>
      <span className="guide-dial__time">{ready ? '时间到啦' : formatMinutesSeconds(remaining)}</span>
    </div>
  );
}

export interface HorizonWindowProps {
  readonly active: boolean;
  readonly countdown: GuideCountdown | null;
  readonly reduced: boolean;
}

/** A small window onto the sky and hills, with the otter looking out. */
export function HorizonWindow({ active, countdown, reduced }: HorizonWindowProps) {
  return (
    <div className="horizon-window">
      {/* The otter is placed in the view's own frame, so the dial below never moves it. */}
      <div className="horizon-window__frame">
        <svg className="horizon-window__view" viewBox="0 0 240 140" aria-hidden="true">
          <defs>
            <linearGradient id="horizon-sky" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#cfe6f5" />
              <stop offset="1" stopColor="#e3f2dc" />
            </linearGradient>
          </defs>
          <rect width="240" height="140" rx="14" fill="url(#horizon-sky)" />
          <g className="horizon-window__cloud" fill="#ffffff" opacity="0.9">
            <ellipse cx="60" cy="34" rx="24" ry="9" />
            <ellipse cx="74" cy="28" rx="14" ry="9" />
          </g>
          <g className="horizon-window__cloud horizon-window__cloud--2" fill="#ffffff" opacity="0.8">
            <ellipse cx="170" cy="46" rx="20" ry="7" />
            <ellipse cx="182" cy="41" rx="11" ry="7" />
          </g>
          <path d="M0 104 Q60 70 120 98 T240 92 V140 H0Z" fill="#a9cdb4" />
          <path d="M0 120 Q80 96 160 118 T240 114 V140 H0Z" fill="#8dbf8f" />
        </svg>
        <img className="horizon-window__otter" src={posePicture('gaze', reduced)} alt="" aria-hidden="true" />
      </div>
      {active && countdown ? <Dial word="远眺" countdown={countdown} /> : <p className="horizon-window__caption">望向 6 米外的树梢或窗外天际</p>}
    </div>
  );
}

// ---- the guide panels' actions ----

interface GuideWords {
  readonly done: string;
  readonly cooldown: string;
  readonly start: string;
  readonly recorded: string;
}

const GAZE_WORDS: GuideWords = {
  done: '望过远处啦',
  cooldown: '刚远眺过一次，现在仍可随时再望一会儿',
  start: '远眺',
  recorded: '刚望过',
};

const MOVE_WORDS: GuideWords = {
  done: '动完啦',
  cooldown: '刚活动过一次，现在仍可随时舒展并记录',
  start: '陪我动',
  recorded: '刚动完',
};

type GuidePanelActions = CommonProps & {
  readonly guideSeconds: number;
  readonly cooldownLeft: number;
  readonly onStart: () => void;
  readonly onRecord: () => void;
  readonly onComplete: () => void;
  readonly onCancel: () => void;
};

/** While the guide runs: done, interrupted, back; otherwise: start, already did it, later. */
function GuideActions({ p, running, words }: { readonly p: GuidePanelActions; readonly running: boolean; readonly words: GuideWords }) {
  return running ? (
    <>
      <PanelError text={p.panelError} />
      <div className="care-panel__actions">
        <button type="button" className="btn btn--primary" data-first-focus disabled={p.busy} onClick={p.onComplete}>
          {p.busy ? '记下中…' : words.done}
        </button>
        <button type="button" className="btn btn--secondary" disabled={p.busy} onClick={p.onCancel}>
          打断了
        </button>
        <button type="button" className="btn btn--ghost" onClick={p.onClose}>
          退回草地
        </button>
      </div>
    </>
  ) : (
    <>
      {p.cooldownLeft > 0 && (
        <p className="care-panel__note">
          <Unbroken text={`${words.cooldown}（约 ${cooldownText(p.cooldownLeft)} 内不重复加活力）。`} />
        </p>
      )}
      <PanelError text={p.panelError} />
      <div className="care-panel__actions">
        <button type="button" className="btn btn--primary" data-first-focus disabled={p.busy} onClick={p.onStart}>
          <Unbroken text={`${words.start} ${p.guideSeconds} 秒`} />
        </button>
        <button type="button" className="btn btn--secondary" disabled={p.busy} onClick={p.onRecord}>
          {words.recorded}
        </button>
        <button type="button" className="btn btn--ghost" onClick={p.onClose}>
          稍后
        </button>
      </div>
    </>
  );
}

// ---- eyes ----

export interface GazePanelProps extends CommonProps {
  readonly guide: GuideSession | null;
  readonly countdown: GuideCountdown | null;
  readonly reduced: boolean;
  readonly guideSeconds: number;
  readonly cooldownLeft: number;
  readonly onStart: () => void;
  readonly onRecord: () => void;
  readonly onComplete: () => void;
  readonly onCancel: () => void;
}

export function GazePanel(p: GazePanelProps) {
  const running = p.guide?.type === 'eyes';
  return (
    <ScenePanel label="看远处" place="right" panelRef={p.panelRef} className="care-panel care-panel--eyes">
      <PanelHead picture={gazePicture} title={p.home ? '往远处望一会儿' : '给眼睛的小歇息'} onClose={p.onClose} />
      <HorizonWindow active={running} countdown={running ? p.countdown : null} reduced={p.reduced} />
      <p className="care-panel__line">
        {running
          ? '“不用盯着倒计时，安心看窗外的树梢，到点我会轻轻叫你。”'
          : '“把视线投向窗外或房间最远处，让眼睛松一口气吧。”'}
      </p>
      <GuideActions p={p} running={running} words={GAZE_WORDS} />
    </ScenePanel>
  );
}

// ---- movement ----

export interface StretchSlipProps {
  readonly guide: GuideSession | null;
  readonly suggestion: string;
  readonly countdown: GuideCountdown | null;
  readonly reduced: boolean;
  readonly busy: boolean;
  readonly onNext: () => void;
}

/** The day's stretch written on a little plaque, with the otter showing it. */
export function StretchSlip({ guide, suggestion, countdown, reduced, busy, onNext }: StretchSlipProps) {
  const running = guide?.type === 'movement';
  const text = running ? (guide?.suggestion ?? suggestion) : suggestion;
  return (
    <div className="stretch-slip">
      <div className="stretch-slip__head">
        <span className="stretch-slip__title">今日舒展签</span>
        {!guide && (
          <button type="button" className="stretch-slip__next" disabled={busy} onClick={onNext}>
            换一个动作
          </button>
        )}
      </div>
      <div className="stretch-slip__body">
        <img className="stretch-slip__otter" src={posePicture('stretch', reduced)} alt="" aria-hidden="true" />
        <p className="stretch-slip__line">“{text}”</p>
      </div>
      {running && countdown && (
        <p className="stretch-slip__timer" role="timer">
          {countdown.ready ? '时间到啦' : formatMinutesSeconds(countdown.remaining)}
        </p>
      )}
    </div>
  );
}

export interface MovePanelProps extends CommonProps {
  readonly guide: GuideSession | null;
  readonly countdown: GuideCountdown | null;
  readonly suggestion: string;
  readonly reduced: boolean;
  readonly guideSeconds: number;
  readonly cooldownLeft: number;
  readonly onNext: () => void;
  readonly onStart: () => void;
  readonly onRecord: () => void;
  readonly onComplete: () => void;
  readonly onCancel: () => void;
}

export function MovePanel(p: MovePanelProps) {
  const running = p.guide?.type === 'movement';
  return (
    <ScenePanel label="活动一下" place="left" panelRef={p.panelRef} className="care-panel care-panel--movement">
      <PanelHead picture={movementPicture} title={p.home ? '松松肩颈' : '垫子边的活动签'} onClose={p.onClose} />
      <StretchSlip
        guide={p.guide}
        suggestion={p.suggestion}
        countdown={running ? p.countdown : null}
        reduced={p.reduced}
        busy={p.busy}
        onNext={p.onNext}
      />
      <GuideActions p={p} running={running} words={MOVE_WORDS} />
    </ScenePanel>
  );
}
