// The day page of the diary book: on the left what the user did for
// themselves that day, in handwriting, with today's quick capture and note;
// on the right the day's care at a glance, the pasted receipts and
// specimens, the otter's margin note, the evening goal nudges and links.

import { useEffect, useRef, type ComponentType } from 'react';
import gazePicture from '../../../assets/care/gaze.png';
import movementPicture from '../../../assets/care/movement.png';
import waterPicture from '../../../assets/care/water.png';
import restPicture from '../../../assets/props/rest.png';
import { moodLabels, moodLevels } from '../../../lib/moods';
import { chooseTripDecor } from '../../../lib/receipt_decor';
import { formatClock } from '../../../lib/time';
import { Icon } from '../../../ui/Icon';
import { InlineState } from '../../../ui/InlineState';
import { posePicture } from '../../../ui/otterPoses';
import { PanelError } from '../../../ui/PanelError';
import { Unbroken } from '../../../ui/Unbroken';
import type { DiaryActions } from './actions';
import {
  careEntryStamp,
  careEntryText,
  dayLabel,
  diaryDateTitle,
  distanceText,
  goalLine,
  moodWord,
  proposalCareLabel,
  receiptNo,
  sinceText,
  stepDay,
  type DayData,
  type StampKind,
} from './model';
import { specimenPictures, StagePicture } from './pictures';
import type { DiaryStore, SceneSteps } from './state';

const stampPictures: Readonly<Record<StampKind, string>> = {
  water: waterPicture,
  eyes: gazePicture,
  movement: movementPicture,
  rest: restPicture,
};

export interface DayPageProps {
  readonly steps: SceneSteps;
  readonly store: DiaryStore;
  readonly actions: DiaryActions;
  readonly day: DayData;
  readonly OffworkButton?: ComponentType<{ prominent?: boolean }>;
}

export function DayPage({ steps, store, actions, day, OffworkButton }: DayPageProps) {
  const { snap, today, nickname } = steps;
  const { st, patch } = store;
  const isToday = st.pageDay === today;
  const prevDay = stepDay(st.pageDay, today, 'prev');
  const nextDay = stepDay(st.pageDay, today, 'next');
  const quickCaptureOn = !!snap.ai?.ready && !!snap.settings?.ai?.features?.quickCapture;
  const todayReflection = (snap.reflections ?? []).find((r) => r.date === today) ?? null;

  return (
    <div className="diary-spread diary-spread--day">
      <section className="diary-page diary-page--left" aria-label="左页">
        <header className="diary-head">
          <p className="diary-kicker">
            {nickname}的共写日记 · {isToday ? '今日页' : '往日页'}
          </p>
          <h3 className="diary-title">{diaryDateTitle(st.pageDay)}</h3>
          <span className="diary-postmark">
            <Unbroken text={`${isToday ? '今日照顾' : '那天照顾'} ${day.careCount} 次`} />
          </span>
        </header>

        {isToday && !steps.home && (
          <p className="diary-away-note">
            小水獭正背着行囊在外面替你吹风，日记照常留着页码。
            <button type="button" className="diary-link" onClick={() => steps.leaveScene('travel')}>
              去看看旅途
            </button>
          </p>
        )}

        <section className="diary-log" aria-label={isToday ? '今日照顾手记' : '往日照顾手记'}>
          {!day.answered ? null : day.entries.length === 0 ? (
            <p className="diary-hand diary-log__empty">
              {isToday
                ? '今天这一页刚翻开，纸面还留着空白。回到草地喝口温水或看看远处，这一页就会慢慢写满。'
                : '安静度过的一天，没有特意留下照顾记录。'}
            </p>
          ) : (
            <ul className="diary-log__list">
              {day.entries.map((e) => (
                <li key={e.id} className="diary-log__line">
                  <span className="diary-log__time">{formatClock(e.startTime)}</span>
                  <img className="diary-log__stamp" src={stampPictures[careEntryStamp(e.types)]} alt="" aria-hidden="true" />
                  <span className="diary-hand">
                    <Unbroken text={careEntryText(e)} />
                  </span>
                </li>
              ))}
            </ul>
          )}
        </section>

        {isToday && quickCaptureOn && <QuickCapture steps={steps} store={store} actions={actions} />}
        {isToday && st.restHint !== null && (
          <p className="diary-rest-hint" role="status">
            <Unbroken text={`记好了。听起来有点累，要不要去暖屋歇 ${st.restHint} 分钟？`} />
            <button
              type="button"
              className="btn btn--secondary btn--small"
              onClick={() => {
                patch({ restHint: null });
                steps.leaveScene('rest');
              }}
            >
              去暖屋
            </button>
            <button type="button" className="diary-link" onClick={() => patch({ restHint: null })}>
              先不用
            </button>
          </p>
        )}

        {isToday ? (
          <section className="diary-note" aria-label="今日随笔与心情印章">
            <div className="diary-note__head">
              <span className="diary-label">今日随笔</span>
              <span className={`diary-seal${st.noteMood ? ' is-stamped' : ''}`}>
                {moodWord(st.noteMood) ? `心情章：${moodWord(st.noteMood)}` : '未盖心情章'}
              </span>
            </div>
            <textarea
              className="diary-note__text diary-hand"
              rows={3}
              maxLength={280}
              aria-label="写一句今天"
              placeholder="写一句今天发生的小事或心情，再从下方挑一枚心情印章盖在右上角…"
              value={st.noteText}
              data-first-focus
              onChange={(e) => patch({ noteText: e.target.value })}
            />
            <div className="diary-note__stamps">
              <span>给这句盖个心情章（可选）：</span>
              <div role="group" aria-label="可选心情" className="diary-moods">
                {moodLevels.map((m) => (
                  <button
                    key={m}
                    type="button"
                    className="diary-mood"
                    aria-pressed={st.noteMood === m}
                    onClick={() => patch((s) => ({ noteMood: s.noteMood === m ? null : m }))}
                  >
                    {moodLabels[m]}
                  </button>
                ))}
              </div>
            </div>
            <button
              type="button"
              className="btn btn--primary btn--small"
              disabled={st.noteSaving || !st.noteText.trim()}
              onClick={() => void actions.saveNote()}
            >
              {st.noteSaving ? '写下中…' : todayReflection ? '改这句' : '记下这句'}
            </button>
          </section>
        ) : (
          <section className="diary-past-note" aria-label="那天的随笔">
            <span className="diary-label">那天的随笔</span>
            {moodWord(day.dayReflection?.mood) && <span className="diary-seal is-stamped">心情章：{moodWord(day.dayReflection?.mood)}</span>}
            {day.dayReflection?.text ? (
              <blockquote className="diary-hand">“{day.dayReflection.text}”</blockquote>
            ) : (
              <p className="diary-hand">那天没有留下文字，也是一段安静的空白。</p>
            )}
          </section>
        )}
        <PanelError text={st.noteError} />

        <footer className="diary-foot">
          <TurnFailed store={store} actions={actions} dir="prev" />
          {prevDay && (
            <button type="button" className="diary-corner diary-corner--prev" aria-label="翻到前一天" onClick={() => actions.turnPage(prevDay, 'prev')}>
              翻到前一天（{dayLabel(prevDay)}）
            </button>
          )}
        </footer>
      </section>

      <section className="diary-page diary-page--right" aria-label="右页">
        <CareRibbon steps={steps} day={day} isToday={isToday} />
        <Scrapbook steps={steps} store={store} day={day} isToday={isToday} />
        <MarginNote steps={steps} careCount={day.careCount} isToday={isToday} />
        {isToday && steps.afterOffwork && (snap.goalNudges ?? []).length > 0 && (
          <section className="diary-nudges" aria-label="还留着的小事">
            <p className="diary-label">小水獭小声说</p>
            {snap.goalNudges.map((n, i) => (
              <p key={n.goalId} className="diary-hand">
                “{goalLine(n, i)}”
              </p>
            ))}
            <div className="diary-row">
              <button type="button" className="btn btn--primary btn--small" disabled={steps.busy} onClick={() => void actions.goalDone(snap.goalNudges[0].goalId, true)}>
                做到啦，记一笔
              </button>
              <button type="button" className="btn btn--ghost btn--small" disabled={steps.busy} onClick={() => void actions.goalSkip(snap.goalNudges[0].goalId)}>
                今天先不了
              </button>
            </div>
          </section>
        )}
        <div className="diary-utility">
          {isToday && OffworkButton && <OffworkButton prominent={steps.afterOffwork} />}
          <button type="button" className="diary-link" onClick={actions.openRename}>
            改名字
          </button>
          <button type="button" className="diary-link" onClick={() => actions.setTab('records')}>
            完整记录、补记与导出
          </button>
        </div>
        <footer className="diary-foot diary-foot--right">
          <TurnFailed store={store} actions={actions} dir="next" />
          {isToday || !nextDay ? (
            <span className="diary-hand diary-foot__hint">已是最新一页 · 按 ← 键翻看往日</span>
          ) : (
            <button type="button" className="diary-corner diary-corner--next" aria-label="翻到后一天" onClick={() => actions.turnPage(nextDay, 'next')}>
              翻到后一天（{dayLabel(nextDay)}）
            </button>
          )}
        </footer>
      </section>
    </div>
  );
}

/** A page turn whose day could not be read, said just above the corner that turns that way. */
function TurnFailed({ store, actions, dir }: { readonly store: DiaryStore; readonly actions: DiaryActions; readonly dir: 'prev' | 'next' }) {
  const failed = store.st.turnFailed;
  const shown = failed !== null && failed.dir === dir;
  const ref = useRef<HTMLDivElement>(null);
  // It comes in above the corner just pressed and pushes it down: keep both in view.
  useEffect(() => {
    if (shown) ref.current?.scrollIntoView?.({ block: 'nearest' });
  }, [shown, failed]);
  if (!shown) return null;
  return (
    <div ref={ref} className="diary-foot__failed">
      <InlineState
        kind="error"
        title={`${dayLabel(failed.day)}那一页这会儿没能翻开`}
        action={{ label: '重试', onClick: () => actions.turnPage(failed.day, failed.dir) }}
      />
    </div>
  );
}

function CareRibbon({ steps, day, isToday }: { readonly steps: SceneSteps; readonly day: DayData; readonly isToday: boolean }) {
  const { snap } = steps;
  const items = snap.care?.items ?? {};
  const since = (t: 'eyes' | 'movement') => {
    const item = items[t];
    return item && item.recorded ? sinceText(item.elapsedMs) : '暂无记录';
  };
  const count = (t: 'eyes' | 'movement') => day.entries.filter((e) => e.types.includes(t)).length;
  const todayMl = snap.water?.todayMl ?? 0;
  const pills = isToday
    ? [
        { key: 'water', text: `${todayMl}/${steps.dailyGoal}ml`, inked: todayMl > 0 },
        { key: 'eyes', text: `远眺 ${since('eyes')}`, inked: !!items.eyes?.recorded },
        { key: 'movement', text: `舒展 ${since('movement')}`, inked: !!items.movement?.recorded },
      ]
    : [
        { key: 'water', text: `${day.dayWaterMl}ml`, inked: day.dayWaterMl > 0 },
        { key: 'eyes', text: `远眺 ${count('eyes')}次`, inked: count('eyes') > 0 },
        { key: 'movement', text: `舒展 ${count('movement')}次`, inked: count('movement') > 0 },
      ];
  return (
    <ul className="diary-ribbon" aria-label="当日关怀概览">
      {pills.map((p) => (
        <li key={p.key} className={`diary-ribbon__pill diary-ribbon__pill--${p.key}${p.inked ? ' is-inked' : ''}`}>
          <Unbroken text={p.text} />
        </li>
      ))}
    </ul>
  );
}

function Scrapbook({ steps, store, day, isToday }: { readonly steps: SceneSteps; readonly store: DiaryStore; readonly day: DayData; readonly isToday: boolean }) {
  const { st, patch } = store;
  const { snap } = steps;
  const receipts = day.dayReceipts;
  const n = receipts.length;
  const top = n > 0 ? receipts[st.receiptIndex % n] : null;
  const specimens = day.daySpecimens;
  const sn = specimens.length;
  const specimen = sn > 0 ? specimens[st.specimenIndex % sn] : null;
  const stage = Math.min(4, Math.max(0, Math.floor(snap.totals?.stage ?? 0)));
  // The pasted paper is the one the trip was printed on: its own theme,
  // chosen from the trip and the user's theme preference.
  const decor = top ? chooseTripDecor(top, snap.settings?.desktop?.receiptTheme) : null;
  const theme = decor?.theme;
  return (
    <section className="diary-scrap" aria-label="当日贴票与标本剪贴区">
      <div className="diary-scrap__slot">
        <div className="diary-scrap__label">
          <span className="diary-label">{isToday ? '今日贴票' : '那天的小票'}</span>
          {n > 1 && (
            <span className="diary-count">
              <Unbroken text={`${(st.receiptIndex % n) + 1} / ${n}`} />
            </span>
          )}
        </div>
        {top && decor && theme ? (
          <>
            <div className={`diary-ticket-stack diary-ticket-stack--${Math.min(n, 3)}`}>
              {n >= 2 && <span className="diary-ticket-edge" aria-hidden="true" />}
              {n > 2 && <span className="diary-ticket-edge diary-ticket-edge--2" aria-hidden="true" />}
              <button
                type="button"
                className="diary-ticket"
                style={{ background: `linear-gradient(${theme.paperTop}, ${theme.paperBottom})`, color: theme.ink, borderColor: theme.paperEdge }}
                aria-label={`在旅行票册中完整展开 ${receiptNo(top.no)} ${top.place?.name ?? ''}`}
                onClick={() => steps.openTicketBook(top.no)}
              >
                <span className="diary-tape" style={{ background: theme.tapeColor }} aria-hidden="true" />
                <span className="diary-ticket__no">{receiptNo(top.no)}</span>
                <span className="diary-ticket__theme" style={{ color: theme.accent }} data-theme={theme.id}>
                  {`${decor.isSurprise ? '✨ ' : ''}${theme.name}`}
                </span>
                <span className="diary-ticket__place">{top.place?.name}</span>
                <hr style={{ borderColor: theme.ruleColor }} />
                <span className="diary-ticket__meta">
                  <Unbroken text={`${distanceText(top.distanceM)} · ${formatClock(top.endsAt)}`} />
                </span>
                <span className="diary-ticket__seal" style={{ color: theme.stampColor, borderColor: theme.stampColor }}>
                  完整展开
                </span>
              </button>
            </div>
            {n > 1 && (
              <button type="button" className="diary-link" onClick={() => patch((s) => ({ receiptIndex: s.receiptIndex + 1 }))}>
                <Icon name="refresh" size={14} /> <Unbroken text={`翻看下一张（叠了 ${n} 张）`} />
              </button>
            )}
          </>
        ) : (
          <p className="diary-hand diary-scrap__empty">
            {isToday ? '今天出门带回的小票，会用纸胶带贴在这里。' : '那天没有出门贴票。'}
            {isToday && (
              <button type="button" className="diary-link" onClick={() => steps.leaveScene('travel')}>
                去木桥边出门 →
              </button>
            )}
          </p>
        )}
      </div>
      <div className="diary-scrap__slot">
        {specimen ? (
          <>
            <div className="diary-scrap__label">
              <span className="diary-label">{isToday ? '今日标本' : '那天的标本'}</span>
              {sn > 1 && (
                <span className="diary-count">
                  <Unbroken text={`${(st.specimenIndex % sn) + 1} / ${sn}`} />
                </span>
              )}
            </div>
            <button
              type="button"
              className="diary-specimen"
              aria-label={`在旅行票册中查看标本 ${specimen.name}`}
              onClick={() => steps.openTicketBook(specimen.no)}
            >
              <span className="diary-tape diary-tape--corner" aria-hidden="true" />
              <img src={specimenPictures[st.specimenIndex % 4]} alt="" aria-hidden="true" />
              <span className="diary-specimen__name">{specimen.name}</span>
              <span className="diary-specimen__place">{specimen.placeName}</span>
            </button>
            {sn > 1 && (
              <button type="button" className="diary-link" onClick={() => patch((s) => ({ specimenIndex: s.specimenIndex + 1 }))}>
                <Icon name="refresh" size={14} /> <Unbroken text={`翻看下一件（叠了 ${sn} 件）`} />
              </button>
            )}
          </>
        ) : (
          <>
            <div className="diary-scrap__label">
              <span className="diary-label">成长插画</span>
            </div>
            <button
              type="button"
              className="diary-polaroid"
              title="翻到纪念夹页查看成长插画"
              onClick={() => patch({ tab: 'collection', selectedKeepsake: null })}
            >
              <span className="diary-tape" aria-hidden="true" />
              <StagePicture id={`stage_${stage}`} />
              <span className="diary-hand">
                {snap.totals?.stageName} · 活力 {snap.totals?.energy ?? 0}
              </span>
            </button>
          </>
        )}
      </div>
    </section>
  );
}

function MarginNote({ steps, careCount, isToday }: { readonly steps: SceneSteps; readonly careCount: number; readonly isToday: boolean }) {
  const { snap, nickname } = steps;
  if (isToday && snap.pet?.wish) {
    const answered = snap.pet.wishAnswered;
    return (
      <aside className="diary-margin">
        <img src={posePicture('read', true)} alt="" aria-hidden="true" />
        <div>
          <p className="diary-label">{nickname}在页边写道：</p>
          <p className="diary-hand">“{steps.wishText}”</p>
          {answered ? (
            <p className="diary-hand diary-margin__answer">{answered === 'responded' ? '今天已经一起答应了这个小念头' : '今天先安心忙，改天再说'}</p>
          ) : (
            <div className="diary-row">
              <button type="button" className="btn btn--secondary btn--small" disabled={steps.busy} onClick={() => void steps.answerWish(true)}>
                一起回应
              </button>
              <button type="button" className="btn btn--ghost btn--small" disabled={steps.busy} onClick={() => void steps.answerWish(false)}>
                今天先不了
              </button>
            </div>
          )}
        </div>
      </aside>
    );
  }
  return (
    <aside className="diary-margin">
      <div>
        <p className="diary-label">{nickname}的页边批注</p>
        <p className="diary-hand">
          <Unbroken text={careCount > 0 ? `“这一天你停下来照顾了自己 ${careCount} 次，每一笔我都乖乖替你留着。”` : '“今天还没动笔，随手写一句也很好。”'} />
        </p>
      </div>
    </aside>
  );
}

function QuickCapture({ steps, store, actions }: { readonly steps: SceneSteps; readonly store: DiaryStore; readonly actions: DiaryActions }) {
  const { st, patch } = store;
  const p = st.held?.proposal ?? null;
  return (
    <section className="diary-capture" aria-label="随手说一句">
      {!st.captureOpen ? (
        <button type="button" className="diary-capture__open" onClick={() => patch({ captureOpen: true, captureError: null })}>
          <Icon name="pencil" size={16} />
          <span>随手说一句</span>
          <span className="diary-hand diary-capture__hint">“刚喝了杯水，眼睛有点酸，明天记得早点睡”</span>
        </button>
      ) : (
        <>
          <label className="diary-label" htmlFor="diary-capture-text">
            随手说一句
          </label>
          <textarea
            id="diary-capture-text"
            rows={2}
            maxLength={200}
            aria-label="随手说一句的内容"
            placeholder="像平常说话一样写下来，小水獭帮你归置成可确认的记录…"
            value={st.captureText}
            onChange={(e) => patch({ captureText: e.target.value, held: null })}
          />
          <div className="diary-row">
            <button
              type="button"
              className="btn btn--secondary btn--small"
              disabled={st.parsing || !st.captureText.trim()}
              onClick={() => void actions.parseCapture()}
            >
              {st.parsing ? '正在归置…' : '帮我归置一下'}
            </button>
            <span className="diary-caption">会先整理成草稿，确认后再记入。</span>
            <button type="button" className="diary-link" onClick={() => patch({ captureOpen: false, held: null, captureError: null })}>
              收起
            </button>
          </div>
          {p && (
            <div className="diary-proposal">
              <p className="diary-hand">“{p.otterReply}”</p>
              {(p.careTypes.length > 0 || p.waterMl !== null) && (
                <label className="diary-check">
                  <input type="checkbox" checked={st.useCare} onChange={(e) => patch({ useCare: e.target.checked })} />
                  <Unbroken text={proposalCareLabel(p)} />
                </label>
              )}
              {p.reflectionText && (
                <label className="diary-check">
                  <input type="checkbox" checked={st.useReflection} onChange={(e) => patch({ useReflection: e.target.checked })} />
                  写成今日随笔：“{p.reflectionText}”{moodWord(p.mood) ? ` · 心情章 ${moodWord(p.mood)}` : ''}
                </label>
              )}
              {p.goals.length > 0 && (
                <label className="diary-check">
                  <input type="checkbox" checked={st.useGoals} onChange={(e) => patch({ useGoals: e.target.checked })} />
                  记下小事：{p.goals.join('、')}
                </label>
              )}
              <div className="diary-row">
                <button type="button" className="btn btn--primary btn--small" disabled={st.committing} onClick={() => void actions.commitCapture()}>
                  {st.committing ? '正在记入…' : '确认记入今日'}
                </button>
                {p.suggestRestMin !== null && p.suggestRestMin !== 0 && (
                  <button
                    type="button"
                    className="btn btn--ghost btn--small"
                    onClick={() => {
                      patch({ held: null, captureError: null });
                      steps.leaveScene('rest');
                    }}
                  >
                    <Unbroken text={`去暖屋歇 ${p.suggestRestMin} 分钟`} />
                  </button>
                )}
                <button type="button" className="diary-link" onClick={() => patch({ held: null, captureError: null })}>
                  先不记
                </button>
              </div>
            </div>
          )}
        </>
      )}
      <PanelError text={st.captureError} />
    </section>
  );
}
