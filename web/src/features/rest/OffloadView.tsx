import { useId, useRef, useState } from 'react';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { offloadOpeners, type OffloadOpenerKey } from './model';

export const OFFLOAD_MAX = 160;

export interface OffloadViewProps {
  readonly hasTodayReflection: boolean;
  onBack(): void;
  /** Saves the text as today's reflection; false when it did not save (the error is already shown). */
  onSave(text: string): Promise<boolean>;
  /** Parks the worry: the two-minute eye rest starts. */
  onPark(): void;
  /** AI is ready and its worry-note reply is switched on. */
  readonly echoOn?: boolean;
  /** Asks the AI for one or two lines that receive the worry; nothing is stored. */
  askEcho?(text: string, opener: OffloadOpenerKey | null): Promise<readonly string[]>;
}

/** The worry note: write half a line, put it under the coaster, then rest. */
export function OffloadView({ hasTodayReflection, onBack, onSave, onPark, echoOn = false, askEcho }: OffloadViewProps) {
  const [opener, setOpener] = useState<OffloadOpenerKey | null>(null);
  const [text, setText] = useState('');
  const [logToDiary, setLogToDiary] = useState(false);
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [echo, setEcho] = useState<readonly string[]>([]);
  const [listening, setListening] = useState(false);
  // An answer that comes back after the text changed belongs to words no longer there.
  const echoAsk = useRef(0);
  // A second press can land before the disabled button is drawn.
  const savingRef = useRef(false);
  const fieldId = useId();
  const blank = text.trim() === '';
  const reply = offloadOpeners.find((o) => o.key === opener)?.reply ?? null;

  const clearEcho = () => {
    echoAsk.current += 1;
    setEcho([]);
    setListening(false);
  };

  const listen = async () => {
    if (listening || !askEcho || blank) return;
    const ask = ++echoAsk.current;
    setListening(true);
    setEcho([]);
    try {
      const lines = await askEcho(text.trim(), opener);
      if (ask === echoAsk.current) setEcho(lines.slice(0, 2));
    } catch {
      // A failed echo shows nothing; the note works without it.
    } finally {
      if (ask === echoAsk.current) setListening(false);
    }
  };

  const park = async () => {
    if (savingRef.current) return;
    if (logToDiary && !blank) {
      savingRef.current = true;
      setSaving(true);
      const ok = await onSave(text);
      savingRef.current = false;
      setSaving(false);
      if (!ok) {
        setFailed(true);
        return;
      }
    }
    setText('');
    clearEcho();
    onPark();
  };

  const letGo = () => {
    setNotice(blank ? '“没写出来也没关系，先松口气。”' : '“放下了，先不用马上解决它。”');
    setText('');
    clearEcho();
    setFailed(false);
    setLogToDiary(false);
  };

  const mainLabel = saving ? '正在收好…' : failed ? '重试保存并去歇 2 分钟' : '压在杯垫下，闭眼歇 2 分钟';

  return (
    <div className="rest-offload">
      <header className="rest-topbar">
        <button type="button" className="rest-pill" onClick={onBack}>
          <Icon name="chevron-left" />
          回暖屋
        </button>
        <span className="rest-topbar__note">默认折起即忘，不留记录</span>
      </header>

      <section className="rest-card rest-note" aria-label="窗台便签">
        <p className="rest-note__kicker">窗边便签纸 · 卸下未竟之事</p>
        <h1 className="rest-note__title">先把占着脑子的事，搁在这儿。</h1>
        <p className="rest-note__lead">
          未做完的事会在脑海里一直打转。点一下此刻的感觉，或写半句堵心的话压在杯垫下，大脑就能安心歇会儿了。
        </p>

        <div className="rest-chips rest-chips--openers" role="group" aria-label="此刻脑海的状态">
          {offloadOpeners.map((o, i) => (
            <button
              key={o.key}
              type="button"
              className="rest-chip"
              aria-pressed={o.key === opener}
              data-first-focus={i === 0 ? true : undefined}
              onClick={() => {
                setOpener(o.key);
                setNotice(null);
                clearEcho();
              }}
            >
              {o.label}
            </button>
          ))}
        </div>
        {reply ? (
          <p className="rest-note__reply" role="status">
            {reply}
          </p>
        ) : null}

        <label className="rest-note__label" htmlFor={fieldId}>
          想暂时丢下来的那半句话（可留空）
        </label>
        <textarea
          id={fieldId}
          className="rest-note__field"
          rows={3}
          maxLength={OFFLOAD_MAX}
          value={text}
          aria-invalid={failed}
          placeholder="写半句也没关系，比如“脑子有点满，想先放空一会儿”……"
          onChange={(event) => {
            setText(event.target.value);
            setNotice(null);
            clearEcho();
          }}
        />
        <div className="rest-note__row">
          <label className="rest-note__check">
            <input
              type="checkbox"
              checked={logToDiary}
              onChange={(event) => {
                setLogToDiary(event.target.checked);
                setFailed(false);
              }}
            />
            顺便记进今日随笔
          </label>
          <span className="rest-note__count">
            {text.length} / {OFFLOAD_MAX}
          </span>
        </div>
        {logToDiary && hasTodayReflection ? <p className="rest-note__hint">今天已经写过随笔，保存会更新它。</p> : null}
        {logToDiary && blank ? <p className="rest-note__hint">写下一句话后才会记进今日随笔。</p> : null}
        {failed ? (
          <p className="rest-note__alert" role="alert">
            没存上，话还在这里。可以重试，也可以取消勾选直接压在杯垫下。
          </p>
        ) : null}
        {echoOn && !blank && askEcho ? (
          <div className="rest-note__echo">
            <button type="button" className="rest-button" disabled={listening} onClick={() => void listen()}>
              {listening ? '小水獭正在听…' : '请小水獭接住这句话'}
            </button>
            <span className="rest-note__hint">只回应这一次，不会保存。</span>
            {echo.length > 0 ? (
              <div className="rest-note__echo-lines" role="status" aria-label="小水獭的轻声回应">
                <p className="rest-note__echo-title">小水獭轻轻接住</p>
                {echo.map((line, i) => (
                  <p key={i} className="rest-note__echo-line">
                    {line}
                  </p>
                ))}
              </div>
            ) : null}
          </div>
        ) : null}
        {notice ? (
          <p className="rest-note__notice" role="status">
            {notice}
          </p>
        ) : null}

        <div className="rest-note__actions">
          <button type="button" className="rest-button rest-button--primary" disabled={saving} onClick={() => void park()}>
            <Unbroken text={mainLabel} />
          </button>
          <button type="button" className="rest-button" disabled={saving} onClick={letGo}>
            说出来好多了，直接放下
          </button>
        </div>
        <p className="rest-note__foot">如果这件事让你很难受，找身边可信的人聊聊会比自己扛着更好。</p>
      </section>
    </div>
  );
}
