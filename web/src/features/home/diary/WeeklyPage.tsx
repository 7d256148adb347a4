// The week's spread: care counts, water goal days, computer time and a bar
// per day on the left; the otter's rhythm suggestion and the user's small
// goals on the right.

import { useEffect, useRef, useState, type ComponentType } from 'react';
import { historyRevisionOf } from '../../../bridge/historyReads';
import { moodLabels } from '../../../lib/moods';
import { addDays, formatMinutes, weekKey } from '../../../lib/time';
import { Icon } from '../../../ui/Icon';
import { InlineState } from '../../../ui/InlineState';
import { PanelError } from '../../../ui/PanelError';
import type { DiaryActions } from './actions';
import { asReview, barLabel, barPercent, dayLabel, isMood, weekGoals, weekStats } from './model';
import type { DiaryStore, SceneSteps } from './state';
import { Unbroken } from '../../../ui/Unbroken';

const WEEK_UNREAD = '这一周的记录这会儿没能读出来';

export interface WeeklyButtonProps {
  readonly weekStart?: string | null;
  readonly label?: string;
}

export interface WeeklyPageProps {
  readonly steps: SceneSteps;
  readonly store: DiaryStore;
  readonly actions: DiaryActions;
  readonly WeeklyButton?: ComponentType<WeeklyButtonProps>;
}

export function WeeklyPage({ steps, store, actions, WeeklyButton }: WeeklyPageProps) {
  const { snap, invoke, cutoff, dailyGoal } = steps;
  const { st, patch } = store;
  const currentWeek = weekKey(snap.now, cutoff);
  // The page holds only a window of the care events: any change of the
  // stored history (a back-fill into an old week, a revision, an import)
  // moves the revision, whatever the window's length does.
  const historyRevision = historyRevisionOf(snap);
  const goalCount = (snap.goals ?? []).length;
  const reflectionCount = (snap.reflections ?? []).length;

  // Only the newest request's answer is kept, and none once the tab is left.
  // A read that fails is never drawn as a week of zeros: the page keeps the
  // week it holds, if it is this one, and says it could not read it, with 重试.
  // Figures are only ever drawn under their own week's dates: while another
  // week is read (a turn of the week, or 重试 after a failed read), the page
  // says it is reading rather than show the week it holds.
  const request = useRef(0);
  // The week whose last read failed, and a count that 重试 moves.
  const [failedWeek, setFailedWeek] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    const n = ++request.current;
    const week = st.weekStart;
    patch({ reviewLoading: true });
    setFailedWeek(null);
    invoke('weekly_review', { weekStart: week })
      .then((value) => {
        if (n === request.current) patch({ review: asReview(value), reviewWeek: week });
      })
      .catch(() => {
        if (n === request.current) setFailedWeek(week);
      })
      .finally(() => {
        if (n === request.current) patch({ reviewLoading: false });
      });
    return () => {
      if (n === request.current) {
        request.current += 1;
        patch({ reviewLoading: false });
      }
    };
  }, [invoke, patch, st.weekStart, historyRevision, goalCount, reflectionCount, attempt]);

  const unread = failedWeek === st.weekStart;
  const review = st.reviewWeek === st.weekStart ? st.review : null;
  const stats = weekStats(review, dailyGoal);
  const days = review?.days ?? [];
  const unreadLine = <InlineState kind="error" title={WEEK_UNREAD} action={{ label: '重试', onClick: () => setAttempt((a) => a + 1) }} />;
  const { done, open } = weekGoals(snap.goals ?? [], st.weekStart);
  const suggestion = (snap.ai?.suggestions ?? []).find((s) => !s.applied && !s.dismissed) ?? null;
  const reflections = review?.reflections ?? [];

  return (
    <div className="diary-spread diary-spread--weekly">
      <section className="diary-page diary-page--left" aria-label="左页">
        <header className="diary-head">
          <p className="diary-kicker">这七天的日常</p>
          <h3 className="diary-title">
            {dayLabel(st.weekStart)} — {dayLabel(addDays(st.weekStart, 6))}
          </h3>
        </header>
        <div role="group" aria-label="切换周次" className="diary-row">
          <button type="button" className="pill" onClick={() => patch({ weekStart: addDays(st.weekStart, -7) })}>
            ← 上周
          </button>
          {st.weekStart !== currentWeek && (
            <>
              <button type="button" className="pill" onClick={() => patch({ weekStart: currentWeek })}>
                本周
              </button>
              <button type="button" className="pill" onClick={() => patch({ weekStart: addDays(st.weekStart, 7) })}>
                下周 →
              </button>
            </>
          )}
        </div>
        {review === null ? (
          unread ? (
            unreadLine
          ) : (
            <section className="week-bars" aria-label="每日饮水与用机趋势">
              <p className="diary-hand">正在翻看这一周的记录…</p>
            </section>
          )
        ) : (
          <>
            <dl className="week-stats">
              <div>
                <dt>本周关怀</dt>
                <dd>
                  <Unbroken text={`${stats.careCount} 次`} />
                </dd>
              </div>
              <div>
                <dt>饮水达标</dt>
                <dd>
                  <Unbroken text={`${stats.waterMetDays} / 7 天`} />
                  <small>
                    <Unbroken text={`共 ${stats.totalWater} mL`} />
                  </small>
                </dd>
              </div>
              <div>
                <dt>电脑活跃</dt>
                <dd>
                  <Unbroken text={formatMinutes(stats.activeTotal)} />
                  <small>
                    最长连续 <Unbroken text={formatMinutes(stats.longest)} />
                  </small>
                </dd>
              </div>
            </dl>
            <section className="week-bars" aria-label="每日饮水与用机趋势">
              {st.reviewLoading && days.length === 0 ? (
                <p className="diary-hand">正在翻看这一周的记录…</p>
              ) : (
                days.map((d, i) => {
                  const goal = d.waterGoalMl ?? dailyGoal;
                  const minutes = Math.round(d.activeMs / 60_000);
                  return (
                    <div key={`${d.date}-${i}`} className={`week-bar${d.missing ? ' is-missing' : ''}`}>
                      <span className="week-bar__label">{barLabel(i, d.date)}</span>
                      <span className="week-bar__track" title={`饮水 ${d.waterMl} / ${goal} mL`}>
                        <span className={`week-bar__fill${d.waterMl >= goal ? ' is-met' : ''}`} style={{ width: `${barPercent(d.waterMl, goal)}%` }} />
                      </span>
                      <span className="week-bar__meta">
                        {d.missing ? (
                          '暂无'
                        ) : (
                          <>
                            <span>{d.waterMl}mL</span> · <span>{d.careCount}次</span>
                            {minutes > 0 && (
                              <>
                                {' · '}
                                <span>
                                  <Unbroken text={formatMinutes(d.activeMs)} />
                                </span>
                              </>
                            )}
                          </>
                        )}
                      </span>
                    </div>
                  );
                })
              )}
            </section>
            {unread && unreadLine}
          </>
        )}
        {WeeklyButton && <WeeklyButton weekStart={st.weekStart} label="打印本周小票" />}
      </section>

      <section className="diary-page diary-page--right" aria-label="右页">
        <header className="diary-head">
          <p className="diary-kicker">给自己的一件小事</p>
          <h3 className="diary-title">想做的小事</h3>
        </header>
        {suggestion && (
          <section className="week-suggestion" aria-label="小水獭的节奏建议">
            <Icon name="star" size={16} />
            <div>
              <p className="diary-label">小水獭从最近两周里看见：</p>
              <p className="week-suggestion__title">
                <Unbroken text={suggestion.title} />
              </p>
              <p className="diary-hand">
                <Unbroken text={suggestion.reason} />
              </p>
              <div className="diary-row">
                <button type="button" className="btn btn--primary btn--small" disabled={st.suggestionBusy} onClick={() => void actions.suggestion(suggestion.id, true)}>
                  照这个调整
                </button>
                <button type="button" className="btn btn--ghost btn--small" disabled={st.suggestionBusy} onClick={() => void actions.suggestion(suggestion.id, false)}>
                  先不用
                </button>
                <button type="button" className="diary-link" onClick={() => steps.go('settings', 'ai')}>
                  管理它对你的了解
                </button>
              </div>
            </div>
          </section>
        )}
        <div className="week-composer">
          <div className="diary-row">
            <input
              type="text"
              maxLength={80}
              aria-label="添加一件小事"
              placeholder={st.goalScope === 'week' ? '写一件这周想为自己做的小事…' : '写一件今天想为自己做的小事…'}
              value={st.goalText}
              onChange={(e) => patch({ goalText: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void actions.addGoal();
                }
              }}
            />
            <button type="button" className="btn btn--primary btn--small" disabled={st.goalAdding || !st.goalText.trim()} onClick={() => void actions.addGoal()}>
              加入
            </button>
          </div>
          <div role="group" aria-label="这件事想在什么时候做" className="diary-row">
            {(['day', 'week'] as const).map((scope) => (
              <button key={scope} type="button" className="pill" aria-pressed={st.goalScope === scope} onClick={() => patch({ goalScope: scope })}>
                {scope === 'day' ? '今天' : '这周'}
              </button>
            ))}
          </div>
        </div>
        <PanelError text={st.noteError} />
        {done.length === 0 && open.length === 0 ? (
          <p className="diary-hand">这一周还没有写下的小事，比如“今晚早点躺下”或“把桌角理整齐”。</p>
        ) : (
          <>
            {done.length > 0 && (
              <section className="week-goals" aria-label="这周做到的小事">
                <p className="diary-label">这周做到的小事</p>
                {done.map((g) => (
                  <div key={g.id} className="week-goal is-done">
                    <label>
                      <input type="checkbox" checked onChange={() => void actions.goalDone(g.id, false)} />
                      <span className="diary-hand">{g.text}</span>
                    </label>
                    <button type="button" className="diary-link" aria-label={`删除小事 ${g.text}`} onClick={() => void actions.goalArchive(g.id)}>
                      删去
                    </button>
                  </div>
                ))}
              </section>
            )}
            {open.length > 0 && (
              <section className="week-goals" aria-label="还留着的">
                <p className="diary-label">还留着的</p>
                {open.map((g) => (
                  <div key={g.id} className="week-goal">
                    <label>
                      <input type="checkbox" checked={false} onChange={() => void actions.goalDone(g.id, true)} />
                      <span className="diary-hand">{g.text}</span>
                    </label>
                    <span className="week-goal__tag">{g.scope === 'week' ? '这周' : '今天'}</span>
                    <button type="button" className="diary-link" aria-label={`删除小事 ${g.text}`} onClick={() => void actions.goalArchive(g.id)}>
                      删去
                    </button>
                  </div>
                ))}
              </section>
            )}
          </>
        )}
        {reflections.length > 0 && (
          <section className="week-moods" aria-label="本周随笔与心情">
            <p className="diary-label">本周留下的句子与心情章</p>
            {reflections.map((r) => (
              <p key={r.id} className="diary-hand">
                {dayLabel(r.date)}
                {isMood(r.mood) ? ` · ${moodLabels[r.mood]}` : ''}：“{r.text}”
              </p>
            ))}
          </section>
        )}
      </section>
    </div>
  );
}
