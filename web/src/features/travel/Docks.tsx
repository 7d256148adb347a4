// The departure bar (a home is set, no trip) and the trip bar (a trip runs).

import type { HomeView, TripView } from '../../bridge/snapshot';
import { pathStrip } from './art';
import { Unbroken } from '../../ui/Unbroken';
import {
  rangeOf,
  remainingWords,
  returnClock,
  sourceWord,
  stripPercent,
  WORLD_VITALITY,
  type StageRange,
  type TripTiming,
} from './model';

export interface DepartureBarProps {
  readonly home: HomeView;
  readonly stage: number;
  readonly stageName: string;
  readonly cumulativeVitality: number;
  readonly nextStageVitality: number | null;
  readonly todayVitality: number;
  readonly need: number;
  readonly firstTrip: boolean;
  readonly busy: boolean;
  readonly onChangeOrigin: () => void;
  readonly onStart: () => void;
  readonly onGoHome: () => void;
}

function nextRangeLine(range: StageRange, cumulative: number, next: number | null): string {
  if (range.stage >= 4) return `已解锁全部旅行范围 · 今日活力达 ${WORLD_VITALITY} 点时有机会飞往世界地标`;
  const needed = next === null || next === undefined ? 0 : Math.max(0, next - cumulative);
  const following = rangeOf(range.stage + 1);
  return `按成长阶段自动解锁 · 再累计 ${needed} 活力升至「${following.stageName}」解锁「${following.label}」`;
}

export function DepartureBar(p: DepartureBarProps) {
  const range = rangeOf(p.stage);
  const low = p.todayVitality < p.need;
  const origin = `出发地：${p.home.label}${p.home.city && p.home.city !== p.home.label ? ` · ${p.home.city}` : ''} · 来源：${sourceWord(p.home.source)}`;
  return (
    <section className="travel-dock travel-depart" aria-label="出发">
      <header className="travel-dock__head">
        <p className="travel-depart__origin">{origin}</p>
        <button type="button" className="travel-link" onClick={p.onChangeOrigin}>
          更换出发地
        </button>
      </header>
      <div className="travel-depart__main">
        <div className="travel-range" role="group" aria-label="当前成长阶段解锁范围">
          <span className="travel-badge">{`${p.stageName} · ${range.label}`}</span>
          <div className="travel-range__title">
            <strong>{range.label}</strong>
            <span className="travel-pill">
              <Unbroken text={range.radius} />
            </span>
          </div>
          <p className="travel-range__desc">{range.description}</p>
          <p className="travel-range__next">
            <Unbroken text={nextRangeLine(range, p.cumulativeVitality, p.nextStageVitality)} />
          </p>
        </div>
        <div className="travel-depart__go">
          <button
            type="button"
            className={`btn btn--primary btn--block travel-go${low ? ' is-low' : ''}`}
            data-low-vitality={low || undefined}
            disabled={p.busy}
            onClick={p.onStart}
          >
            {p.busy ? '正在出发…' : '让它出门'}
          </button>
          {low && (
            <p className="travel-tip">
              <Unbroken
                text={
                  p.firstTrip
                    ? `今日活力 ${p.todayVitality}（首次旅行只需 4 点活力）· 记一次喝水或远眺（+4）就能出发`
                    : `今日活力 ${p.todayVitality}（日常旅行需 12 点活力）· 完成约 3 次关怀就能出发`
                }
              />
              <button type="button" className="travel-link" onClick={p.onGoHome}>
                回小家记一次关怀 →
              </button>
            </p>
          )}
        </div>
      </div>
    </section>
  );
}

export interface TripBarProps {
  readonly trip: TripView;
  readonly timing: TripTiming;
  readonly homeLabel: string | null;
  readonly rangeLabel: string;
  readonly onSettle: () => void;
  readonly onGoHome: () => void;
}

export function TripBar({ trip, timing, homeLabel, rangeLabel, onSettle, onGoHome }: TripBarProps) {
  const { arrived, returning } = timing;
  const title = arrived ? '它回来了，小票机已就绪' : returning ? '正在往回赶' : '已经出发';
  const badge = arrived ? 'ARRIVED' : returning ? 'HEADING HOME' : `${rangeLabel} · ON THE WAY`;
  const end = arrived ? '已归来' : returning ? '快到家啦' : '未知风景';
  const percent = stripPercent(timing);
  return (
    <section className="travel-dock travel-trip" aria-label={arrived ? '它回来了' : '已经出发'}>
      <header className="travel-dock__head">
        <h2 className="travel-dock__title">{title}</h2>
        <span className="travel-badge" data-testid="trip-badge">
          {badge}
        </span>
      </header>
      <div className="travel-strip">
        <span className="travel-strip__end">{homeLabel || '出发地'}</span>
        <div className="travel-strip__track" style={{ backgroundImage: `url(${pathStrip})` }}>
          <div className="travel-strip__fill" data-percent={percent} style={{ width: `${percent}%` }} />
          <span className="travel-strip__pet" style={{ left: `${percent}%` }} aria-hidden="true" />
        </div>
        <span className="travel-strip__end">{end}</span>
      </div>
      {arrived ? (
        <div className="travel-trip__foot">
          <p>小票会告诉你它今天去了哪处真实风景。</p>
          <button type="button" className="btn btn--primary" onClick={onSettle}>
            去打印小票
          </button>
        </div>
      ) : (
        <div className="travel-trip__foot">
          <div>
            <p className="travel-trip__left" role="timer">
              <Unbroken text={`${remainingWords(timing.remaining)} · 预计 ${returnClock(trip.endsAt)} 回来`} />
            </p>
            <p className="travel-caption">它已放心踏上旅途，你可以先回小家安心忙，回来时会自动为你打出小票。</p>
          </div>
          <button type="button" className="btn btn--ghost" onClick={onGoHome}>
            先回小家
          </button>
        </div>
      )}
    </section>
  );
}
