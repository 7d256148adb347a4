import { useRef, useState } from 'react';
import { formatSeconds } from '../../lib/time';
import type { Snapshot } from '../../bridge/snapshot';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { Icon } from '../../ui/Icon';
import type { IconName } from '../../ui/icon_set';
import { posePicture } from '../../ui/otterPoses';
import { AwayReturnCard } from './AwayReturnCard';
import './away.css';
import { Unbroken } from '../../ui/Unbroken';

export interface AwayKind {
  readonly kind: string;
  readonly label: string;
  /** Shown only; the back end is not told how long. */
  readonly minutes: number;
  readonly icon: IconName;
  readonly description: string;
}

export const awayKinds: readonly AwayKind[] = [
  { kind: 'walk', label: '走动', minutes: 5, icon: 'walk', description: '伸伸腿走两步' },
  { kind: 'water', label: '接水', minutes: 3, icon: 'cup', description: '去添杯温水' },
  { kind: 'window', label: '窗边', minutes: 5, icon: 'window', description: '去窗边吹吹风' },
  { kind: 'stroll', label: '散步', minutes: 15, icon: 'leaf', description: '出门溜达一圈' },
  { kind: 'noon', label: '午间', minutes: 30, icon: 'sun', description: '午饭或小憩' },
];

/** "散步中", or "离开中" for a kind the sign does not know. */
export function awayTag(kind: string | null | undefined): string {
  const found = awayKinds.find((k) => k.kind === kind);
  return `${found ? found.label : '离开'}中`;
}

function PocketWatch({ elapsedMs, still }: { readonly elapsedMs: number; readonly still: boolean }) {
  const seconds = Math.floor(Math.max(0, elapsedMs) / 1000);
  const second = still ? 0 : (seconds % 60) * 6;
  const minute = ((seconds / 60) % 60) * 6;
  return (
    <svg className="away-watch__dial" viewBox="0 0 64 72" width="56" height="63" aria-hidden="true">
      <circle cx="32" cy="7" r="4.5" fill="none" stroke="#a27a3c" strokeWidth="2.4" />
      <rect x="29" y="10" width="6" height="6" rx="1.5" fill="#b88c46" />
      <circle cx="32" cy="42" r="27" fill="#c9a15a" />
      <circle cx="32" cy="42" r="23" fill="#fffaf0" stroke="#8a6a34" strokeWidth="1.2" />
      {Array.from({ length: 12 }, (_, i) => (
        <line
          key={i}
          x1="32"
          y1={i % 3 === 0 ? 22 : 23.5}
          x2="32"
          y2="26"
          stroke="#8a6a34"
          strokeWidth={i % 3 === 0 ? 1.8 : 1}
          transform={`rotate(${i * 30} 32 42)`}
        />
      ))}
      <line x1="32" y1="42" x2="32" y2="29" stroke="#4a3424" strokeWidth="2.2" strokeLinecap="round" transform={`rotate(${minute} 32 42)`} />
      <line
        className="away-watch__second"
        x1="32"
        y1="45"
        x2="32"
        y2="23"
        stroke="#c0563c"
        strokeWidth="1.2"
        strokeLinecap="round"
        transform={`rotate(${second} 32 42)`}
      />
      <circle cx="32" cy="42" r="2" fill="#4a3424" />
    </svg>
  );
}

// The sheet reads only what it shows, so the snapshot of every second draws
// it again only while an away runs (its clock moves) or when the sign or the
// access settings change.
const selectAway = (snap: Snapshot | null) => snap?.away ?? null;
const selectReduced = (snap: Snapshot | null) => !!snap?.settings.access?.reducedMotion;
const selectLarge = (snap: Snapshot | null) => (snap?.settings.access?.fontScale ?? 100) >= 175;
const selectRunningNow = (snap: Snapshot | null) => (snap?.away && snap.away.end === null ? snap.now : 0);

/** The wooden sign turned over before leaving the computer. */
export function AwayPage() {
  const { act, back } = useAppControls();
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Two presses can land before the disabled state is drawn.
  const busyRef = useRef(false);
  const away = useSnapSelector(selectAway);
  const inProgress = !!away && away.end === null;
  const reduced = useSnapSelector(selectReduced);
  const large = useSnapSelector(selectLarge);
  const now = useSnapSelector(selectRunningNow);

  const run = async (cmd: 'start_away' | 'finish_away', args?: Record<string, unknown>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await act(cmd, args);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const elapsed = inProgress ? Math.max(0, now - away.start) : 0;

  return (
    <div className={`away-page${large ? ' away-page--large' : ''}`} data-page="away">
      <section className="away-sign" aria-labelledby="away-sign-title">
        <header className="away-sign__head">
          <div>
            <p className="away-sign__kicker">挂在草地垫子边的木牌</p>
            <h1 id="away-sign-title" className="away-sign__title">
              离开电脑休息
            </h1>
            <p className="away-sign__caption">把小木牌翻过来，离开一会儿，回来再和小水獭确认实际做了什么</p>
          </div>
          <button type="button" className="away-sign__back" aria-label="返回上一页" onClick={back}>
            返回
          </button>
        </header>

        {inProgress ? (
          <div className="away-sign__body away-sign__body--gone">
            <div className="away-sign__pet">
              <img src={posePicture('nap', reduced)} alt="" draggable={false} />
            </div>
            <div className="away-sign__main">
              <span className="away-sign__tag">{awayTag(away.kind)}</span>
              <p className="away-sign__line">“小木牌已经挂好啦，不用盯着屏幕，安心去放松吧～”</p>
              <div className="away-watch">
                <PocketWatch elapsedMs={elapsed} still={reduced} />
                <div className="away-watch__text">
                  <span className="away-watch__label">垫边怀表已走过</span>
                  <span className="away-watch__time" role="timer" aria-label="离开时长">
                    <Unbroken text={formatSeconds(elapsed)} />
                  </span>
                </div>
              </div>
              <button
                type="button"
                className="btn btn--primary btn--block away-sign__go"
                disabled={busy}
                onClick={() => void run('finish_away')}
              >
                {busy ? '正在记录…' : '我回来了'}
              </button>
            </div>
          </div>
        ) : (
          <div className="away-sign__body">
            <div className="away-sign__pet">
              <img src={posePicture('nap', reduced)} alt="" draggable={false} />
              <p className="away-sign__note">
                “去走走吧！不管是去接杯温水还是到窗边吹吹风，垫子我替你守着，不选直接走也可以～”
              </p>
            </div>
            <div className="away-sign__main">
              <h2 className="away-sign__heading">顺手翻一块随身小木签（可选）</h2>
              <p className="away-sign__sub">不选也能直接出发，回来再确认</p>
              <div className="away-charms" role="group" aria-label="选择离开类型">
                {awayKinds.map((k) => (
                  <button
                    key={k.kind}
                    type="button"
                    className="away-charm"
                    aria-pressed={chosen === k.kind}
                    aria-label={`${k.label}，约 ${k.minutes} 分钟`}
                    onClick={() => setChosen((c) => (c === k.kind ? null : k.kind))}
                  >
                    <Icon name={k.icon} />
                    <span className="away-charm__label">{k.label}</span>
                    <span className="away-charm__min">
                      <Unbroken text={`约 ${k.minutes} 分钟`} />
                    </span>
                    <span className="away-charm__desc">{k.description}</span>
                  </button>
                ))}
              </div>
              <button
                type="button"
                className="btn btn--primary btn--block away-sign__go"
                disabled={busy}
                onClick={() => void run('start_away', chosen ? { kind: chosen } : {})}
              >
                {busy ? '正在记录…' : '开始离开休息'}
              </button>
              <p className="away-sign__foot">挂起木牌期间关怀计时自动冻结；电脑空闲或锁屏只形成推测记录，等你回来确认。</p>
            </div>
          </div>
        )}
      </section>
      <AwayReturnCard variant="modal" />
    </div>
  );
}
