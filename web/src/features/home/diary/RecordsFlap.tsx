// The records flap at the back of the diary: every recorded care as a paper
// strip, newest first, with back-fill, revision and deletion through the back
// end's correction commands. The list is read from the back end (the page
// holds only a window of the history) and read again whenever the history
// changes; until an answer arrives the flap keeps what it shows. Before the
// first answer of a filter it draws what the window holds of it, or, where
// the window holds none of the records the history has, the loading bars:
// the list area is never empty and never says "none yet" on a guess. A read
// that fails leaves the flap's own error line there, with "重试".

import { useMemo, useRef, useState } from 'react';
import gazePicture from '../../../assets/care/gaze.png';
import movementPicture from '../../../assets/care/movement.png';
import waterPicture from '../../../assets/care/water.png';
import restPicture from '../../../assets/props/rest.png';
import { eventsTotalOf, historyRevisionOf, shownRecord, windowRecords, windowStartKey, type RecordFilter } from '../../../bridge/historyReads';
import { START_AHEAD_REFUSAL, revisedStartTooFarAhead, startTooFarAhead } from '../../../bridge/recordStart';
import type { CareEvent, CareType, Snapshot } from '../../../bridge/snapshot';
import { careLabels, careTypes } from '../../../lib/care';
import { eventSourceLabel } from '../../../lib/event_source';
import { formatMinutes, formatMonthDayTime } from '../../../lib/time';
import { useAppControls, useSnapReader, useSnapSelector } from '../../../state/appContext';
import { readKey, useHistoryRead } from '../../../state/historyRead';
import { failureText } from '../../../state/toasts';
import { InlineState } from '../../../ui/InlineState';
import { PanelError } from '../../../ui/PanelError';
import { cupOf, cupSizes } from '../model';
import { eventTitle, localTimeText, parseLocalTimeText } from './model';
import { Unbroken } from '../../../ui/Unbroken';

const pictures: Readonly<Record<CareType, string>> = { water: waterPicture, eyes: gazePicture, movement: movementPicture };

function eventPicture(types: readonly CareType[]): string {
  return types.length > 0 ? pictures[types[0]] : restPicture;
}

const QUICK_TIMES = [
  { label: '刚才 (5分钟前)', minutes: 5 },
  { label: '半小时前', minutes: 30 },
  { label: '一小时前', minutes: 60 },
  { label: '两小时前', minutes: 120 },
] as const;

const FALLBACK = '操作失败，请重试';
const LIST_UNREAD = '记录纸条这会儿没能读出来';
const RECORD_UNREAD = '这条记录这会儿没能读出来';

const noEvents: readonly CareEvent[] = [];
const eventsOf = (snap: Snapshot | null) => snap?.events ?? noEvents;
const totalOf = (snap: Snapshot | null) => (snap ? eventsTotalOf(snap) : 0);
const revisionOf = (snap: Snapshot | null) => historyRevisionOf(snap);
const cupMlOf = (snap: Snapshot | null) => snap?.settings?.care?.water?.cupMl;
const cutoffOf = (snap: Snapshot | null) => snap?.settings?.work?.dayCutoffHour ?? 0;
// The window's first day moves once a week, so following it redraws nothing each second.
const firstKeyOf = (snap: Snapshot | null) => (snap ? windowStartKey(snap.now, cutoffOf(snap)) : '');
// The quick times show whole minutes, so they follow the clock by the minute.
const minuteOf = (snap: Snapshot | null) => Math.floor((snap?.now ?? Date.now()) / 60_000);
const noMinute = () => 0;

export interface RecordsFlapProps {
  readonly initialEventId?: string | null;
  readonly onOpenBackup: () => void;
}

function TypeStamps({ types, onToggle }: { readonly types: readonly CareType[]; readonly onToggle: (t: CareType) => void }) {
  return (
    <div className="records-stamps">
      {careTypes.map((t) => (
        <button key={t} type="button" className="records-stamp" aria-pressed={types.includes(t)} onClick={() => onToggle(t)}>
          <img src={pictures[t]} alt="" aria-hidden="true" />
          {careLabels[t]}
        </button>
      ))}
    </div>
  );
}

const toggled = (types: readonly CareType[], t: CareType): CareType[] =>
  types.includes(t) ? types.filter((x) => x !== t) : careTypes.filter((x) => x === t || types.includes(x));

export function RecordsFlap({ initialEventId = null, onOpenBackup }: RecordsFlapProps) {
  // The flap reads the records and the cup, not the whole snapshot: the clock
  // moving each second draws nothing and sorts no records again.
  const { invoke, toast } = useAppControls();
  const readSnap = useSnapReader();
  const nowOf = () => readSnap()?.now ?? Date.now();
  const windowEvents = useSnapSelector(eventsOf);
  const total = useSnapSelector(totalOf);
  const revision = useSnapSelector(revisionOf);
  const cup = cupOf(useSnapSelector(cupMlOf));
  const cutoff = useSnapSelector(cutoffOf);
  const firstKey = useSnapSelector(firstKeyOf);

  const [filter, setFilter] = useState<RecordFilter>('all');
  const [selectedId, setSelectedId] = useState<string | null>(initialEventId);
  const [fillOpen, setFillOpen] = useState(false);
  const minute = useSnapSelector(fillOpen ? minuteOf : noMinute);
  const [fillTypes, setFillTypes] = useState<CareType[]>(['water']);
  const [fillTime, setFillTime] = useState(() => localTimeText(nowOf() - 30 * 60_000));
  // The default time and a quick chip are read off this computer's clock; a
  // time typed or picked in the field is the user's own. The back end moves
  // the first kind when the time service corrects the clock.
  const [fillFromClock, setFillFromClock] = useState(true);
  const [fillAmount, setFillAmount] = useState<number>(cup);
  const [fillNote, setFillNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [revising, setRevising] = useState(false);
  const [revTypes, setRevTypes] = useState<CareType[]>([]);
  const [revTime, setRevTime] = useState('');
  const [revAmount, setRevAmount] = useState('');
  const [revNote, setRevNote] = useState('');
  const [confirmDelete, setConfirmDelete] = useState(false);

  // The strips: the filter's newest records as the back end lists them.
  const list = useHistoryRead('read_records', { filter }, revision);
  // Until the filter's own answer is in, the window's part of it.
  const answered = list.answer?.filter === filter ? list.answer : null;
  const fromWindow = useMemo(
    () => (answered ? null : windowRecords(windowEvents, filter, firstKey, cutoff)),
    [answered, windowEvents, filter, firstKey, cutoff],
  );
  const strips: readonly CareEvent[] | null = answered?.events ?? (fromWindow && (fromWindow.length > 0 || total === 0) ? fromWindow : null);
  // A selected record outside the window and the list is read by itself.
  const inHand = (id: string) => windowEvents.some((e) => e.id === id) || !!list.answer?.events.some((e) => e.id === id);
  const one = useHistoryRead('read_record', selectedId && !inHand(selectedId) ? { eventId: selectedId } : null, revision);
  // A record removed elsewhere leaves the panel once an answer says so: the
  // selection then matches nothing. While a read is on its way the panel
  // keeps the record it shows.
  const lastShown = useRef<CareEvent | null>(null);
  let selected = selectedId ? shownRecord(selectedId, windowEvents, list.answer, one.answer) : null;
  // A record neither held nor answered for yet: its read is on its way (or
  // about to be sent).
  const oneAnswered = selectedId !== null && one.answerKey === readKey('read_record', { eventId: selectedId });
  const recordPending = selectedId !== null && !selected && !oneAnswered && !one.failed;
  if (!selected && selectedId && lastShown.current?.id === selectedId && (list.reading || one.reading || recordPending)) selected = lastShown.current;
  lastShown.current = selected;

  const select = (id: string | null) => {
    setSelectedId(id);
    setRevising(false);
    setConfirmDelete(false);
    setError(null);
  };

  const toggleFill = () => {
    setFillOpen((o) => !o);
    setSelectedId(null);
    setError(null);
    setFillTime(localTimeText(nowOf() - 30 * 60_000));
    setFillFromClock(true);
  };

  const backfill = async () => {
    if (busy) return;
    if (fillTypes.length === 0) {
      setError('至少选一项要补记的关怀');
      return;
    }
    const at = parseLocalTimeText(fillTime);
    if (at === null || startTooFarAhead(at, Date.now())) {
      setError(START_AHEAD_REFUSAL);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await invoke('create_backfill', {
        types: fillTypes,
        startTime: at,
        endTime: at,
        amountMl: fillTypes.includes('water') ? fillAmount : null,
        note: fillNote.trim() || null,
        timeFromClock: fillFromClock,
      });
      setFillOpen(false);
      setFillNote('');
      toast('已轻轻补记进小册', 'success');
    } catch (e) {
      setError(failureText(e, FALLBACK));
    } finally {
      setBusy(false);
    }
  };

  const startRevision = (e: CareEvent) => {
    setRevTypes([...e.types]);
    setRevTime(localTimeText(e.startTime));
    setRevAmount(e.amountMl === null ? '' : String(e.amountMl));
    setRevNote(e.note ?? '');
    setRevising(true);
    setConfirmDelete(false);
    setError(null);
  };

  const revise = async () => {
    if (busy) return;
    if (!selected || revTypes.length === 0) {
      setError('至少保留一项关怀类型');
      return;
    }
    // The field shows the start to the minute: left as it was shown, the
    // record keeps its own start to the millisecond.
    const at = revTime === localTimeText(selected.startTime) ? selected.startTime : parseLocalTimeText(revTime);
    if (at === null) {
      setError('时间格式不太对');
      return;
    }
    // A record moved ahead would answer no reminder until the clock reached
    // it: the same minute's lead as a back-fill, and the same refusal. One
    // left where it is (stamped ahead by a clock since corrected) is kept.
    if (revisedStartTooFarAhead(selected.startTime, at, Date.now())) {
      setError(START_AHEAD_REFUSAL);
      return;
    }
    const amount = revAmount.trim() === '' ? null : Number(revAmount);
    setBusy(true);
    setError(null);
    try {
      await invoke('revise_event', {
        id: selected.id,
        types: revTypes,
        startTime: at,
        endTime: at + Math.max(0, selected.endTime - selected.startTime),
        amountMl: revTypes.includes('water') && amount !== null && Number.isFinite(amount) ? amount : null,
        note: revNote.trim() || null,
      });
      setRevising(false);
      toast('已更新这条记录，原来的版本保留在更正痕里', 'success');
    } catch (e) {
      setError(failureText(e, FALLBACK));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!selected || busy) return;
    setBusy(true);
    try {
      await invoke('delete_event', { id: selected.id });
      setSelectedId(null);
      setConfirmDelete(false);
      toast('已从记录里轻轻抹掉这条', 'success');
    } catch (e) {
      setError(failureText(e, FALLBACK));
    } finally {
      setBusy(false);
    }
  };

  const errorLine = <PanelError text={error} />;
  // The list could not be read: in place of the list when there is nothing
  // to show, else below the strips still held (an earlier answer's, or the
  // window's part drawn before the first answer).
  const listDrawn = !selected && !recordPending && !(selectedId !== null && one.failed) && strips !== null;
  const listUnread = <InlineState kind="error" title={LIST_UNREAD} action={{ label: '重试', onClick: list.retry }} />;

  return (
    <section className="records" aria-label="完整记录与导出">
      <header className="records__head">
        <h3>完整记录与导出</h3>
        <span className="records__count">
          <Unbroken text={`共 ${total} 条真实记录`} />
        </span>
      </header>
      <p className="records__intro">这里安静收着每一次喝水、远眺与活动的纸条。可以随时补记、更正或去备份导出，只存在你的这台电脑里。</p>
      <div className="records__bar">
        <div role="group" aria-label="按关怀类型筛选" className="records__filter">
          {(['all', ...careTypes] as const).map((f) => (
            <button key={f} type="button" className="pill" aria-pressed={filter === f} onClick={() => setFilter(f)}>
              {f === 'all' ? '全部' : careLabels[f]}
            </button>
          ))}
        </div>
        <button type="button" className="btn btn--secondary btn--small" onClick={toggleFill}>
          {fillOpen ? '收起补记' : '补记一笔'}
        </button>
        <button type="button" className="btn btn--ghost btn--small" onClick={onOpenBackup}>
          导出 / 备份
        </button>
      </div>

      {fillOpen && (
        <section className="records-panel" role="region" aria-label="补记一次关怀">
          <h4>补记一笔刚才或早些时候的照顾</h4>
          <TypeStamps types={fillTypes} onToggle={(t) => setFillTypes((ts) => toggled(ts, t))} />
          <p className="records-panel__hint">⏱️ 拨一下怀表快选时间</p>
          <div role="group" aria-label="快捷补记时间" className="records__chips">
            {QUICK_TIMES.map((q) => {
              const value = localTimeText((minute - q.minutes) * 60_000);
              return (
                <button
                  key={q.minutes}
                  type="button"
                  className="pill"
                  aria-pressed={fillTime === value}
                  onClick={() => {
                    setFillTime(value);
                    setFillFromClock(true);
                  }}
                >
                  <Unbroken text={q.label} />
                </button>
              );
            })}
          </div>
          <label className="records-field">
            <span>大概是什么时候</span>
            <input
              type="datetime-local"
              value={fillTime}
              onChange={(e) => {
                setFillTime(e.target.value);
                setFillFromClock(false);
              }}
            />
          </label>
          {fillTypes.includes('water') && (
            <>
              <div role="group" aria-label="补记快捷杯量" className="records__chips">
                {cupSizes(cup).map((ml) => (
                  <button key={ml} type="button" className="pill records-coaster" aria-pressed={fillAmount === ml} onClick={() => setFillAmount(ml)}>
                    <Unbroken text={ml === cup ? `我的杯 ${ml}ml` : `${ml} ml`} />
                  </button>
                ))}
              </div>
              <label className="records-field">
                <span>水量（毫升）</span>
                <input type="number" min={50} max={2000} step={50} value={fillAmount} onChange={(e) => setFillAmount(Number(e.target.value))} />
              </label>
            </>
          )}
          <label className="records-field">
            <span>备忘一句（可选）</span>
            <input type="text" maxLength={120} placeholder="比如：刚开完会喝了杯温水" value={fillNote} onChange={(e) => setFillNote(e.target.value)} />
          </label>
          {/* The form runs past the page's foot in a small window: its refusal and its buttons stay there together. */}
          <div className="records-panel__foot">
            {errorLine}
            <div className="diary-row">
              <button type="button" className="btn btn--primary btn--small" disabled={busy} onClick={() => void backfill()}>
                {busy ? '记下中…' : '夹进小册'}
              </button>
              <button type="button" className="btn btn--ghost btn--small" onClick={() => setFillOpen(false)}>
                取消
              </button>
            </div>
          </div>
        </section>
      )}

      {selected ? (
        <section className="records-panel" role="region" aria-label="记录详情与更正">
          <div className="records-panel__title">
            <img src={eventPicture(selected.types)} alt="" aria-hidden="true" />
            <h4>{eventTitle(selected.types)}</h4>
            <button type="button" className="diary-link" onClick={() => select(null)}>
              回记录纸条
            </button>
          </div>
          {!revising ? (
            <>
              <div className="records-tags">
                <span className="records-tag">
                  🗓️ {formatMonthDayTime(selected.startTime)}
                  {selected.durationMs !== null && selected.durationMs > 0 ? (
                    <>
                      {' · 持续 '}
                      <Unbroken text={formatMinutes(selected.durationMs)} />
                    </>
                  ) : (
                    ''
                  )}
                  {selected.amountMl !== null ? <Unbroken text={` · ${selected.amountMl} ml`} /> : ''}
                </span>
                <span className="records-tag">🔖 {eventSourceLabel(selected)}</span>
              </div>
              {selected.note && <p className="diary-hand">“{selected.note}”</p>}
              {selected.revisions.length > 0 && (
                <div className="records-revisions">
                  <p>
                    <Unbroken text={`✏️ 页边铅笔更正痕（${selected.revisions.length} 次）`} />
                  </p>
                  {selected.revisions.map((r, i) => (
                    <p key={i} className="diary-hand">
                      {formatMonthDayTime(r.at)} 前曾记为：{r.types.length > 0 ? r.types.map((t) => careLabels[t]).join('、') : '仅离开'}（
                      {formatMonthDayTime(r.startTime)}）
                    </p>
                  ))}
                </div>
              )}
              {errorLine}
              <div className="diary-row">
                <button type="button" className="btn btn--secondary btn--small" onClick={() => startRevision(selected)}>
                  更正这条
                </button>
                <button type="button" className="btn btn--ghost btn--small" onClick={() => setConfirmDelete(true)}>
                  抹掉
                </button>
              </div>
              {confirmDelete && (
                <div className="records-confirm">
                  <p>确定删掉这条记录吗？</p>
                  <button type="button" className="btn btn--danger btn--small" disabled={busy} onClick={() => void remove()}>
                    确认抹掉
                  </button>
                  <button type="button" className="btn btn--ghost btn--small" onClick={() => setConfirmDelete(false)}>
                    留着吧
                  </button>
                </div>
              )}
            </>
          ) : (
            <>
              <TypeStamps types={revTypes} onToggle={(t) => setRevTypes((ts) => toggled(ts, t))} />
              <label className="records-field">
                <span>发生时间</span>
                <input type="datetime-local" value={revTime} onChange={(e) => setRevTime(e.target.value)} />
              </label>
              {revTypes.includes('water') && (
                <label className="records-field">
                  <span>水量（毫升，留空则不计毫升）</span>
                  <input type="number" min={50} max={2000} step={50} value={revAmount} onChange={(e) => setRevAmount(e.target.value)} />
                </label>
              )}
              <label className="records-field">
                <span>备注</span>
                <input type="text" maxLength={120} value={revNote} onChange={(e) => setRevNote(e.target.value)} />
              </label>
              {errorLine}
              <div className="diary-row">
                <button type="button" className="btn btn--primary btn--small" disabled={busy} onClick={() => void revise()}>
                  {busy ? '保存中…' : '保存更正'}
                </button>
                <button type="button" className="btn btn--ghost btn--small" onClick={() => setRevising(false)}>
                  取消
                </button>
              </div>
            </>
          )}
        </section>
      ) : recordPending ? (
        <InlineState kind="loading" title="正在找出这条记录" />
      ) : selectedId !== null && one.failed ? (
        <InlineState kind="error" title={RECORD_UNREAD} action={{ label: '重试', onClick: one.retry }} />
      ) : list.failed && strips === null ? (
        listUnread
      ) : strips === null ? (
        <InlineState kind="loading" title="正在整理记录纸条" />
      ) : strips.length === 0 ? (
        <p className="diary-hand records__empty">还没有这一类的纸条。喝口水、看看远处或走动一下，这里就会慢慢厚起来。</p>
      ) : (
        <ul className="records__strips" aria-label="关怀记录纸条">
          {strips.map((e) => (
            <li key={e.id}>
              <button type="button" className="records-strip" onClick={() => select(e.id)}>
                <img src={eventPicture(e.types)} alt="" aria-hidden="true" />
                <span className="records-strip__title">
                  <Unbroken text={`${eventTitle(e.types)}${e.amountMl !== null ? ` · ${e.amountMl} ml` : ''}`} />
                </span>
                <span className="records-strip__when">
                  {formatMonthDayTime(e.startTime)}
                  {e.note ? ` · “${e.note}”` : ''}
                </span>
                <span className="records-strip__source">{eventSourceLabel(e)}</span>
                {e.revisions.length > 0 && <span className="records-strip__revised">✏️ 已更正</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
      {list.failed && listDrawn ? listUnread : null}
      {!fillOpen && !selected && <PanelError text={error} />}
    </section>
  );
}
