import { useRef, useState } from 'react';
import type { Snapshot, UserMemoryItem } from '../../../bridge/snapshot';
import { useAppControls } from '../../../state/appContext';
import { failureText } from '../../../state/toasts';
import { Button, Card, Unbroken } from '../../../ui';
import { memoryCategories, memoryCategoryLabel, memorySourceLabel, profileChips, waitingSuggestion } from './ai_model';

const MEMORY_MAX = 40;

interface Editing {
  readonly id: string;
  readonly category: string;
  readonly text: string;
}

function CategorySelect({ label, value, onChange }: { label: string; value: string; onChange(value: string): void }) {
  const known = memoryCategories.some((c) => c.value === value);
  return (
    <select className="set-select" aria-label={label} value={value} onChange={(e) => onChange(e.currentTarget.value)}>
      {known ? null : <option value={value}>{value}</option>}
      {memoryCategories.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

/** What the otter knows about the user: the behaviour profile, the memory cards and the two AI refreshes. */
export function MemoryCard({ snap }: { readonly snap: Snapshot }) {
  const { invoke, toast } = useAppControls();
  const [category, setCategory] = useState('rhythm');
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const refreshingRef = useRef(false);
  const [ambientBusy, setAmbientBusy] = useState(false);
  const ambientRef = useRef(false);

  const memories: readonly UserMemoryItem[] = snap.ai?.memories ?? [];
  const chips = profileChips(snap.ai?.behaviorProfile);
  const suggestion = waitingSuggestion(snap.ai?.suggestions);
  const ready = snap.ai?.ready === true;

  /** Runs one memory change at a time; false when it was refused. */
  const withBusy = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const add = () => {
    if (busyRef.current) return;
    const trimmed = text.trim();
    if (!trimmed) {
      toast('先写一句想让它记住的事', 'info');
      return;
    }
    void withBusy(async () => {
      await invoke('ai_memory_upsert', { category, text: trimmed });
      setText('');
      toast('记下了，这张卡只留在本机', 'success');
    });
  };

  const saveEdit = () => {
    if (!editing) return;
    const trimmed = editing.text.trim();
    if (!trimmed) return;
    void withBusy(async () => {
      await invoke('ai_memory_upsert', { id: editing.id, category: editing.category, text: trimmed });
      setEditing(null);
      toast('这张记忆卡改好了', 'success');
    });
  };

  const remove = async (id: string) => {
    try {
      await invoke('ai_memory_delete', { id });
      setEditing((e) => (e?.id === id ? null : e));
      toast('这张记忆卡已删除', 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const refreshMemory = async () => {
    if (refreshingRef.current) return;
    if (!ready) {
      toast('先开启并保存一种可用的 AI 连接，再来整理记忆', 'info');
      return;
    }
    refreshingRef.current = true;
    setRefreshing(true);
    try {
      await invoke('ai_memory_refresh');
      toast('整理好了，可以看看新增的记忆卡与节奏建议', 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    } finally {
      refreshingRef.current = false;
      setRefreshing(false);
    }
  };

  const refreshAmbient = async () => {
    if (ambientRef.current) return;
    if (!ready) {
      toast('先开启并保存一种可用的 AI 连接，再来刷新台词', 'info');
      return;
    }
    ambientRef.current = true;
    setAmbientBusy(true);
    try {
      await invoke('ai_refresh_ambient', { weather: null });
      toast('今天的语境台词已刷新', 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    } finally {
      ambientRef.current = false;
      setAmbientBusy(false);
    }
  };

  return (
    <Card title="小水獭对你的了解">
      <p className="set-caption">这些是它能参考的全部长期记忆，随时可以改或删；你可以点「根据近期记录整理一下」让它重新提炼。</p>
      <div className="ai-profile" role="group" aria-label="近期行为画像">
        {chips.length > 0 ? (
          chips.map((chip) => (
            <span key={chip} className="set-chip">
              <Unbroken text={chip} />
            </span>
          ))
        ) : (
          <span className="set-caption">还没有足够的近期记录，等日常慢慢积累就好。</span>
        )}
      </div>
      {suggestion ? (
        <p className="set-caption set-caption--accent" role="status">
          <Unbroken text={`有一条节奏建议在日记本的「七日小记」里等你：${suggestion.title}`} />
        </p>
      ) : null}

      {memories.length === 0 ? (
        <p className="set-caption ai-memory-empty">还没有记忆卡。你可以亲手写下一条，或先从近期记录里整理一次。</p>
      ) : (
        <ul className="ai-memories" aria-label="记忆卡列表">
          {memories.map((m) =>
            editing?.id === m.id ? (
              <li key={m.id} className="ai-memory ai-memory--editing">
                <CategorySelect label="修改记忆分类" value={editing.category} onChange={(c) => setEditing({ ...editing, category: c })} />
                <input
                  type="text"
                  className="set-textfield ai-input"
                  aria-label="修改记忆内容"
                  maxLength={MEMORY_MAX}
                  value={editing.text}
                  onChange={(e) => setEditing({ ...editing, text: e.currentTarget.value })}
                />
                <Button kind="primary" small disabled={busy || editing.text.trim() === ''} onClick={saveEdit}>
                  保存
                </Button>
                <Button kind="ghost" small onClick={() => setEditing(null)}>
                  取消
                </Button>
              </li>
            ) : (
              <li key={m.id} className="ai-memory">
                <span className="set-tag">{memoryCategoryLabel(m.category)}</span>
                <span className={m.source === 'ai' ? 'ai-memory__source ai-memory__source--ai' : 'ai-memory__source'}>
                  {memorySourceLabel(m.source)}
                </span>
                <span className="ai-memory__text">{m.text}</span>
                <span className="ai-memory__links">
                  <button type="button" className="agent-link" onClick={() => setEditing({ id: m.id, category: m.category, text: m.text })}>
                    修改
                  </button>
                  <button type="button" className="agent-link" aria-label={`删除记忆 ${m.text}`} onClick={() => void remove(m.id)}>
                    删掉
                  </button>
                </span>
              </li>
            ),
          )}
        </ul>
      )}

      <div className="ai-composer">
        <CategorySelect label="记忆分类" value={category} onChange={setCategory} />
        <input
          type="text"
          className="set-textfield ai-input"
          aria-label="写一张记忆卡"
          maxLength={MEMORY_MAX}
          placeholder="比如：喜欢靠窗的位置、午后容易犯困…"
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) add();
          }}
        />
        <Button kind="primary" small disabled={busy || text.trim() === ''} onClick={add}>
          记下这点
        </Button>
      </div>

      <div className="set-actions">
        <Button disabled={refreshing} onClick={() => void refreshMemory()}>
          {refreshing ? '正在整理…' : '根据近期记录整理一下'}
        </Button>
        <Button kind="ghost" disabled={ambientBusy} onClick={() => void refreshAmbient()}>
          {ambientBusy ? '正在刷新…' : '刷新今日语境台词'}
        </Button>
      </div>
      <p className="set-caption">记忆与偏好只保存在这台电脑；整理失败时会保留原有卡片。</p>
    </Card>
  );
}
