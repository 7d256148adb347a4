// The three receipt papers. Every paper is the same strip of thermal paper in
// the same order (banner, title, meta, breakdown, total, note, fortune, foot,
// barcode, signature), themed by its decor, and marked with the role classes
// the image export looks for.

import { Fragment, type CSSProperties, type ReactNode } from 'react';
import type { DailyReceipt, TripReceiptView, WeeklyReceipt } from '../../bridge/snapshot';
import { chooseDailyDecor, chooseTripDecor, chooseWeeklyDecor, receiptNo, type ReceiptDecor } from '../../lib/receipt_decor';
import {
  activeTotal,
  categoryWord,
  compassWord,
  distanceText,
  durationText,
  growthLimit,
  isOffworkReceipt,
  receiptRegion,
  tripTotal,
} from '../../lib/receipt_text';
import type { ReceiptTheme } from '../../lib/receipt_themes';
import { dayKey, formatClock, formatDayKey, formatMonthDayTime } from '../../lib/time';
import { ReceiptMotif, ReceiptRule, ReceiptStamp } from './ReceiptParts';
import { Unbroken, unbrokenCaption } from '../Unbroken';

/** The theme's colours as the paper's style variables. */
export function themeStyle(t: ReceiptTheme): CSSProperties {
  return {
    '--rc-paper-top': t.paperTop,
    '--rc-paper-bottom': t.paperBottom,
    '--rc-paper-edge': t.paperEdge,
    '--rc-band-bg': t.headerBandBg ?? 'transparent',
    '--rc-band-text': t.headerBandText ?? t.ink,
    '--rc-band-sub': t.headerBandSub ?? t.inkMuted,
    '--rc-ink': t.ink,
    '--rc-ink-muted': t.inkMuted,
    '--rc-ink-soft': t.inkSoft,
    '--rc-accent': t.accent,
    '--rc-accent-soft': t.accentSoft,
    '--rc-rule': t.ruleColor,
    '--rc-stamp': t.stampColor,
    '--rc-stamp-bg': t.stampBg,
    '--rc-tape': t.tapeColor,
    '--rc-barcode': t.barcodeColor,
  } as CSSProperties;
}

interface Row {
  readonly label: string;
  readonly value: ReactNode;
}

interface PaperParts {
  readonly kind: 'trip' | 'daily' | 'weekly';
  readonly decor: ReceiptDecor;
  readonly printing: boolean;
  readonly kicker: string;
  readonly number: string;
  readonly title: string;
  readonly subline: string;
  readonly meta: readonly string[];
  readonly breakdown: ReactNode;
  readonly total: { readonly label: string; readonly value: string; readonly unit: string; readonly tail?: string; readonly side: readonly string[] };
  readonly extra?: ReactNode;
  readonly noteLines: readonly string[];
  readonly collectible?: ReactNode;
  readonly foot: readonly [string, string];
  readonly signature: readonly [string, string | null];
}

function Rows({ rows }: { readonly rows: readonly Row[] }) {
  return (
    <div className="receipt-rows rc-anim">
      {rows.map((r) => (
        <div className="rc-row" key={r.label}>
          <span className="rc-row-label">{r.label}</span>
          <span className="rc-row-value">{unbrokenCaption(r.value)}</span>
        </div>
      ))}
    </div>
  );
}

// The kicker is a few short words joined by " · " ("TRAVEL · 日常小绕路 ·
// 轻松旅行票"). Where it does not fit beside the number, it wraps after a
// separator, never inside a word: Chinese text may otherwise break between
// any two characters, and WebKit sets this header wider than Chromium.
function Kicker({ text }: { readonly text: string }) {
  const words = text.split(' · ');
  return (
    <span className="rc-kicker">
      {words.map((word, i) => (
        <Fragment key={i}>
          {i > 0 && ' '}
          <span className="rc-kicker-word">{i < words.length - 1 ? `${word} ·` : word}</span>
        </Fragment>
      ))}
    </span>
  );
}

function Paper(p: PaperParts) {
  const { decor } = p;
  const t = decor.theme;
  const band = t.headerBandBg != null;
  const cls = ['receipt-paper', `rc-paper--${p.kind}`, p.printing ? 'is-printing' : ''].filter(Boolean).join(' ');
  return (
    <article className={cls} data-receipt-theme={t.id} data-receipt-layout={t.layout} style={themeStyle(t)}>
      <div className="rc-grain" aria-hidden="true" />
      {t.layout === 'tram-ticket' && (
        <>
          <span className="rc-notch is-left" aria-hidden="true" />
          <span className="rc-notch is-right" aria-hidden="true" />
        </>
      )}
      {t.layout === 'gilded-rare' && (
        <>
          <span className="rc-corner is-left" aria-hidden="true">✦</span>
          <span className="rc-corner is-right" aria-hidden="true">✦</span>
        </>
      )}
      <header className={['receipt-theme-banner', 'rc-anim', band ? 'is-band' : ''].filter(Boolean).join(' ')}>
        <div className="rc-banner-top">
          <Kicker text={p.kicker} />
          <span className="rc-number">
            <Unbroken text={p.number} />
          </span>
        </div>
        <div className="rc-trigger">
          <span className="receipt-theme-chip">
            <Unbroken text={`${t.name} · ${decor.triggerReason}`} />
          </span>
          {decor.surpriseBadge && <span className="receipt-surprise-pill">{decor.surpriseBadge}</span>}
        </div>
      </header>
      <div className="rc-title-row rc-anim">
        <div className="rc-title-text">
          <h3 className="rc-title">{p.title}</h3>
          <p className="rc-subline">
            <Unbroken text={p.subline} />
          </p>
        </div>
        <div className="receipt-motif-box">
          <ReceiptMotif theme={t} />
        </div>
      </div>
      <div className="rc-meta rc-anim">
        {p.meta.map((m) => (
          <p key={m}>
            <Unbroken text={m} />
          </p>
        ))}
      </div>
      <ReceiptRule theme={t} />
      <div className="rc-heading rc-anim">
        <span className="rc-heading-zh">{decor.breakdownTitle}</span>
        <span className="rc-heading-en">{decor.breakdownEn}</span>
      </div>
      {p.breakdown}
      <div className="rc-total rc-anim">
        <div className="rc-total-main">
          <span className="rc-total-label">{p.total.label}</span>
          <span className="rc-total-value">
            <b>{p.total.value}</b>
            <span className="rc-total-unit">{p.total.unit}</span>
            {p.total.tail ? <span className="rc-total-tail">{p.total.tail}</span> : null}
          </span>
        </div>
        <div className="rc-total-side">
          {p.total.side.map((s) => (
            <p key={s}>
              <Unbroken text={s} />
            </p>
          ))}
        </div>
      </div>
      {p.extra}
      <ReceiptRule theme={t} />
      <div className="rc-heading rc-anim">
        <span className="rc-heading-zh">{decor.noteTitle}</span>
        <span className="rc-heading-en">{decor.noteEn}</span>
      </div>
      <div className="rc-note rc-anim">
        {p.noteLines.map((l, i) => (
          <p key={i}>
            <Unbroken text={l} />
          </p>
        ))}
      </div>
      {p.collectible}
      <div className="receipt-fortune rc-anim">
        <span className="rc-fortune-label">{decor.fortuneLabel}</span>
        <p className="rc-fortune-text">{decor.fortuneText}</p>
      </div>
      <ReceiptRule theme={t} />
      <div className="rc-foot rc-anim">
        <span>
          <Unbroken text={p.foot[0]} />
        </span>
        <span>
          <Unbroken text={p.foot[1]} />
        </span>
      </div>
      <div className="receipt-barcode rc-anim" aria-hidden="true">
        {decor.barcode.map((w, i) => (
          <i key={i} style={{ width: w }} />
        ))}
      </div>
      <div className="rc-signature rc-anim">
        <div className="rc-signature-text">
          <p className="rc-signature-line">
            <Unbroken text={p.signature[0]} />
          </p>
          {p.signature[1] && <p className="rc-signature-sub">{p.signature[1]}</p>}
        </div>
        <ReceiptStamp theme={t} top={decor.sealTop} main={decor.sealBottom} />
      </div>
    </article>
  );
}

export interface TripReceiptPaperProps {
  readonly receipt: TripReceiptView;
  readonly printing?: boolean;
  readonly themePreference?: string | null;
}

export function TripReceiptPaper({ receipt: r, printing = false, themePreference }: TripReceiptPaperProps) {
  const decor = chooseTripDecor(r, themePreference);
  const region = receiptRegion(r.place?.admin, r.place?.country);
  const limit = growthLimit(r.growth);
  const rows: Row[] = [];
  if (region !== '真实地点') rows.push({ label: '所在地', value: region });
  rows.push({ label: '距离', value: distanceText(r.distanceM) });
  rows.push({ label: '时长', value: `${Math.round(r.durationMs / 60000)} 分钟` });
  if (r.weather) rows.push({ label: '天气', value: r.weather });
  rows.push({ label: '今日活力', value: `-${r.cost}` });
  rows.push({ label: '回程余额', value: String(r.todayLeft) });
  const total = tripTotal(r.distanceM);
  const no = receiptNo(r.no);
  return (
    <Paper
      kind="trip"
      decor={decor}
      printing={printing}
      kicker={`TRAVEL · ${decor.kickerSuffix}`}
      number={`No. ${no} · ${dayKey(r.endsAt)}`}
      title={r.place?.name ?? ''}
      subline={`${region} · ${categoryWord(r.place?.category)} · 1 位旅伴`}
      meta={[
        `${formatClock(r.startedAt)} 出发 · ${formatClock(r.endsAt)} 回来`,
        `${distanceText(r.distanceM)} · ${compassWord(r.bearingDeg)}`,
        `从 ${r.originLabel || '上次的出发地'}`,
      ]}
      breakdown={<Rows rows={rows} />}
      total={{ label: '这一趟', value: total.value, unit: total.unit, side: [decor.totalNote ?? ''] }}
      noteLines={r.experience ?? []}
      collectible={
        r.collectible ? (
          <div className="receipt-collectible rc-anim">
            <span className="rc-collectible-en">COLLECTIBLE</span>
            <span className="rc-collectible-name">{r.collectible.name}</span>
            <span className="rc-collectible-visit">
              <Unbroken text={`第 ${r.visitNo} 次`} />
            </span>
          </div>
        ) : undefined
      }
      foot={[limit == null ? `GROWTH ${r.growth} / MAX` : `GROWTH ${r.growth} / ${limit}`, '真实地点 · 真实坐标']}
      signature={[`No. ${no} · ${(r.place?.lat ?? 0).toFixed(4)} N ${(r.place?.lon ?? 0).toFixed(4)} E`, null]}
    />
  );
}

function restSide(restCount: number, restMs: number): string[] {
  const side = [`离开屏幕休息 ${restCount} 次`];
  if (restMs > 0) side.push(`共 ${durationText(restMs)}`);
  return side;
}

function CarePills({ water, eyes, movement }: { readonly water: number; readonly eyes: number; readonly movement: number }) {
  return (
    <div className="rc-pills rc-anim">
      {water > 0 && <span className="receipt-care-pill">{`💧 喝水 ${water}`}</span>}
      {eyes > 0 && <span className="receipt-care-pill">{`👀 远眺 ${eyes}`}</span>}
      {movement > 0 && <span className="receipt-care-pill">{`🌿 活动 ${movement}`}</span>}
    </div>
  );
}

function waterValue(count: number, ml: number): string {
  return ml > 0 ? `${count} 次 · ${ml} ml` : `${count} 次`;
}

export interface DailyReceiptPaperProps {
  readonly summary: DailyReceipt;
  readonly printing?: boolean;
  readonly mode?: 'offwork' | 'yesterday';
  readonly profile?: string | null;
  readonly themePreference?: string | null;
}

export function DailyReceiptPaper({ summary: s, printing = false, mode = 'yesterday', profile, themePreference }: DailyReceiptPaperProps) {
  const off = mode === 'offwork' || isOffworkReceipt(s);
  const decor = chooseDailyDecor(s, off, themePreference, profile);
  const total = activeTotal(s.activeMs);
  const breakdown =
    s.careCount > 0 ? (
      <>
        <CarePills water={s.waterCount} eyes={s.eyesCount} movement={s.movementCount} />
        <Rows
          rows={[
            { label: '喝水', value: waterValue(s.waterCount, s.waterMl) },
            { label: '远眺', value: `${s.eyesCount} 次` },
            { label: '活动', value: `${s.movementCount} 次` },
            { label: '一共记录', value: `${s.careCount} 次` },
            ...(s.vitalityEarned > 0 ? [{ label: '收获活力', value: `+${s.vitalityEarned}` }] : []),
          ]}
        />
      </>
    ) : (
      <p className="rc-empty rc-anim">{off ? '今天还没有关怀记录，喝口温水，早点休息吧。' : '昨天没有关怀记录，今天从一杯水开始吧。'}</p>
    );
  return (
    <Paper
      kind="daily"
      decor={decor}
      printing={printing}
      kicker={`${off ? 'OFF-WORK' : 'DAILY'} · ${decor.kickerSuffix}`}
      number={s.date}
      title={decor.title ?? ''}
      subline={`${formatDayKey(s.date)} · ${decor.subtitle ?? ''}`}
      meta={[`打印于 ${formatMonthDayTime(s.generatedAt)}`]}
      breakdown={breakdown}
      total={{ label: '在电脑前', ...total, side: restSide(s.restCount, s.restMs) }}
      noteLines={s.lines ?? []}
      foot={[`最长连续 ${durationText(s.longestActiveMs)}`, decor.footerRight ?? '']}
      signature={[
        `${off ? 'OFFWORK' : 'DAILY'} · ${s.date} · Vemora`,
        off ? '记下今天照顾自己的每一刻' : '记下昨天照顾自己的每一刻',
      ]}
    />
  );
}

export interface WeeklyReceiptPaperProps {
  readonly summary: WeeklyReceipt;
  readonly printing?: boolean;
  readonly themePreference?: string | null;
}

export function WeeklyReceiptPaper({ summary: s, printing = false, themePreference }: WeeklyReceiptPaperProps) {
  const decor = chooseWeeklyDecor(s, themePreference);
  const total = activeTotal(s.activeMs);
  const lit = Math.max(0, Math.min(7, s.waterGoalDays));
  const dots = (
    <span className="rc-week-dots">
      {Array.from({ length: 7 }, (_, i) => (
        <span key={i} className={i < lit ? 'receipt-week-dot is-lit' : 'receipt-week-dot'} />
      ))}
    </span>
  );
  const places = s.tripsPlaces ?? [];
  return (
    <Paper
      kind="weekly"
      decor={decor}
      printing={printing}
      kicker={`WEEKLY · ${decor.kickerSuffix}`}
      number={`${formatDayKey(s.weekStart)}–${formatDayKey(s.weekEnd)}`}
      title={decor.title ?? ''}
      subline={decor.subtitle ?? ''}
      meta={[`打印于 ${formatMonthDayTime(s.generatedAt)}`]}
      breakdown={
        <Rows
          rows={[
            { label: '喝水', value: waterValue(s.waterCount, s.waterMl) },
            {
              label: '饮水达标',
              value: (
                <>
                  <Unbroken text={`${s.waterGoalDays} / 7 天`} />
                  {dots}
                </>
              ),
            },
            { label: '远眺 / 活动', value: `${s.eyesCount} 次 / ${s.movementCount} 次` },
            { label: '本周关怀总计', value: `${s.careCount} 次` },
            ...(s.vitalityEarned > 0 ? [{ label: '累计收获活力', value: `+${s.vitalityEarned}` }] : []),
          ]}
        />
      }
      total={{ label: '本周在电脑前', ...total, side: [`最长连续 ${durationText(s.longestActiveMs)}`] }}
      extra={
        places.length > 0 ? (
          <>
            <ReceiptRule theme={decor.theme} />
            <div className="rc-heading rc-anim">
              <span className="rc-heading-zh">本周替你去过</span>
              <span className="rc-heading-en">FOOTPRINTS</span>
            </div>
            <p className="rc-places rc-anim">{places.join(' · ')}</p>
          </>
        ) : undefined
      }
      noteLines={s.lines ?? []}
      foot={[`离屏休息 ${s.restCount} 次`, decor.footerRight ?? '']}
      signature={[`WEEKLY · ${s.weekStart} · Vemora`, '记下这一周照顾自己的每一步']}
    />
  );
}
