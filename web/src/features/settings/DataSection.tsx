import { useEffect, useRef, useState } from 'react';
import { formatMonthDayTime } from '../../lib/time';
import { useAppControls, useSnapshot } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Card, Dialog, Icon, SegmentedControl, Unbroken } from '../../ui';

export interface ImportConflict {
  readonly id: string;
  readonly localSummary: string;
  readonly incomingSummary: string;
}

export interface ImportPreview {
  readonly exportedAt: number;
  readonly eventCount: number;
  readonly ledgerCount: number;
  readonly segmentCount: number;
  readonly newEventCount: number;
  readonly duplicateEventCount: number;
  readonly conflictEventCount: number;
  readonly nickname: string;
  readonly conflicts: readonly ImportConflict[];
}

type ImportMode = 'merge' | 'replace';
type ConflictChoice = 'keepLocal' | 'useImport' | 'skip';
type Scope = 'activity' | 'history' | 'all';

const modeOptions = [
  { value: 'merge' as const, label: '合并' },
  { value: 'replace' as const, label: '替换' },
];
const choiceOptions = [
  { value: 'keepLocal' as const, label: '保留这台电脑的' },
  { value: 'useImport' as const, label: '改用备份的' },
  { value: 'skip' as const, label: '先跳过' },
];
const scopes: readonly { value: Scope; label: string; text: string; done: string }[] = [
  {
    value: 'activity',
    label: '仅清电脑活动记录',
    text: '将删除：活动分段与节奏统计、未处理的离开会话。保留：关怀记录、目标、日结、成长内容与设置。',
    done: '已清除电脑活动记录',
  },
  {
    value: 'history',
    label: '仅清关怀与电脑活动历史',
    text: '将删除：关怀记录与修订、奖励流水、电脑活动与节奏、关怀计时和今日小事。保留：目标、日结、已解锁故事/收藏、设置与昵称。',
    done: '已删除关怀历史',
  },
  {
    value: 'all',
    label: '重置全部本地数据',
    text: '将删除：关怀记录、活动、目标、日结、成长（累计活力、阶段）、故事进度、收藏与全部偏好设置（含昵称）；删除后回到首次引导。',
    done: '已重置全部本地数据',
  },
];

/** The problems a refused preview carries: a list of texts, or one text. */
export function importProblems(error: unknown): string[] {
  if (Array.isArray(error)) return error.map((item) => (typeof item === 'string' ? item : failureText(item, String(item))));
  return [failureText(error, '操作失败，请重试')];
}

/** The confirmation word, spaces around it allowed. */
export function deleteConfirmed(text: string): boolean {
  return text.trim() === '删除';
}

function PreviewDialog({ preview, onClose }: { readonly preview: ImportPreview; onClose(): void }) {
  const { invoke, toast } = useAppControls();
  const [mode, setMode] = useState<ImportMode>('merge');
  const [choices, setChoices] = useState<Record<string, ConflictChoice>>({});
  const [committing, setCommitting] = useState(false);
  const blocked = mode === 'merge' && preview.conflicts.some((c) => !choices[c.id]);

  const commit = async () => {
    if (committing) return;
    if (blocked) {
      toast('请先逐条处理导入冲突。', 'error');
      return;
    }
    setCommitting(true);
    const conflictChoices = mode === 'merge' ? preview.conflicts.map((c) => ({ id: c.id, mode: choices[c.id] })) : [];
    try {
      await invoke('import_commit', { mode, conflictChoices });
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
      setCommitting(false);
      return;
    }
    toast('导入完成，已建立可恢复快照', 'success');
    onClose();
  };

  return (
    <Dialog
      title="导入备份预览"
      onClose={onClose}
      primary={{ label: committing ? '导入中…' : '确认导入', disabled: committing || blocked, onClick: () => void commit() }}
      secondary={{ label: '取消，保留当前', onClick: onClose }}
    >
      <dl className="set-facts">
        <dt>导出时间</dt>
        <dd>{formatMonthDayTime(preview.exportedAt)}</dd>
        <dt>关怀记录</dt>
        <dd>
          <Unbroken text={`${preview.eventCount} 条`} />
        </dd>
        <dt>新增 / 重复 / 冲突</dt>
        <dd>
          {preview.newEventCount} · {preview.duplicateEventCount} · {preview.conflictEventCount}
        </dd>
        <dt>备份中的昵称</dt>
        <dd>{preview.nickname}（合并时保留本机偏好）</dd>
      </dl>
      <hr className="set-divider" />
      <div className="set-field">
        <div className="set-row__label">导入方式</div>
        <SegmentedControl options={modeOptions} value={mode} label="导入方式" onChange={setMode} />
        <p className="set-caption">
          {mode === 'merge'
            ? '合并：同一时间、同一件事只保留一份；内容不一致时，逐条选择保留哪份。重复导入不会叠加奖励。'
            : '替换：记录、目标、收藏与成长进度会被备份替换，设置保留；替换前会先建立并校验可恢复快照。'}
        </p>
      </div>
      {mode === 'merge' && preview.conflicts.length > 0 ? (
        <div className="set-conflicts">
          <p className="set-text">
            <Unbroken text={`发现 ${preview.conflicts.length} 条同一时间但内容不同的记录，请逐条选择`} />
          </p>
          {preview.conflicts.map((c, i) => (
            <div key={c.id} className="set-conflict">
              <p className="set-caption">这台电脑：{c.localSummary}</p>
              <p className="set-caption">备份文件：{c.incomingSummary}</p>
              <SegmentedControl
                options={choiceOptions}
                value={choices[c.id] ?? null}
                label={`第 ${i + 1} 条记录保留哪份`}
                onChange={(v) => setChoices((now) => ({ ...now, [c.id]: v }))}
              />
            </div>
          ))}
          {blocked ? <p className="set-error">还有记录未选择，暂时不能提交。</p> : null}
        </div>
      ) : null}
      <p className="set-caption">导入失败时原有数据保持不变；提交前会自动保存并校验可恢复快照。选择跳过不会改动这台电脑上的记录。</p>
    </Dialog>
  );
}

function DeleteDialog({ exporting, onExport, onClose }: { readonly exporting: boolean; onExport(): void; onClose(): void }) {
  const { invoke, toast } = useAppControls();
  const [scope, setScope] = useState<Scope>('history');
  const [text, setText] = useState('');
  const [deleting, setDeleting] = useState(false);
  const keepRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    // After the dialog's own first focus, so "保留记录" ends up focused.
    const timer = setTimeout(() => keepRef.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);

  const remove = async () => {
    if (deleting || !deleteConfirmed(text)) return;
    setDeleting(true);
    try {
      await invoke('delete_data', { scope });
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
      setDeleting(false);
      return;
    }
    toast(scopes.find((s) => s.value === scope)!.done, 'success');
    onClose();
  };

  const ready = deleteConfirmed(text) && !deleting && !exporting;
  return (
    <Dialog title="删除本地数据" onClose={onClose}>
      <div className="set-scopes" role="radiogroup" aria-label="删除范围">
        {scopes.map((s) => (
          <label key={s.value} className={scope === s.value ? 'set-scope set-scope--on' : 'set-scope'}>
            <input type="radio" name="delete-scope" checked={scope === s.value} onChange={() => setScope(s.value)} />
            <span>
              <span className="set-scope__label">{s.label}</span>
              <span className="set-caption">{s.text}</span>
            </span>
          </label>
        ))}
      </div>
      <Button small disabled={exporting} onClick={onExport}>
        {exporting ? '导出中…' : '删除前可以先导出'}
      </Button>
      <div className="set-field">
        <div className="set-row__label">确认操作</div>
        <p className="set-caption">此操作不可撤销，输入「删除」后才能提交。</p>
        <input
          type="text"
          className="set-textfield"
          placeholder="输入删除"
          aria-label="输入删除以确认"
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
        />
      </div>
      <div className="dialog__foot set-dialog-foot">
        <Button kind="danger" block disabled={!ready} onClick={() => void remove()}>
          {deleting ? '删除中…' : '确认删除'}
        </Button>
        <button ref={keepRef} type="button" className="btn btn--secondary btn--block" onClick={onClose}>
          保留记录
        </button>
      </div>
    </Dialog>
  );
}

export function DataSection() {
  const snap = useSnapshot();
  const { invoke, toast } = useAppControls();
  const [exporting, setExporting] = useState(false);
  const [reading, setReading] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [problems, setProblems] = useState<string[] | null>(null);
  const [deleteOpen, setDeleteOpen] = useState(false);

  const exportData = async () => {
    if (exporting) return;
    setExporting(true);
    try {
      const name = await invoke('export_data');
      toast(typeof name === 'string' && name !== '' ? `备份已导出：${name}` : '备份已导出', 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    } finally {
      setExporting(false);
    }
  };

  const importData = async () => {
    if (reading) return;
    setReading(true);
    try {
      setPreview((await invoke('import_preview')) as ImportPreview);
    } catch (error) {
      setProblems(importProblems(error));
    } finally {
      setReading(false);
    }
  };

  const backup = snap.backup;
  return (
    <>
      <Card title="本地存储">
        <div className="set-luggage">
          <Icon name="folder" size={20} />
          <span>本机私有存储</span>
        </div>
        <p className="set-text">数据由应用统一保存在这台电脑，不会自动上传。为防止误改影响运行，不直接开放内部文件目录。</p>
        <p className="set-caption">{backup.writable ? '当前存储状态正常' : '当前存储不可写入，请检查系统权限'}</p>
      </Card>
      <Card title="备份">
        <h3 className="set-box__title">备份与恢复</h3>
        <p className="set-text">导出一份完整备份，换电脑或重置前把和小水獭的共同记忆妥妥收好。</p>
        <div className="set-actions">
          <Button kind="primary" disabled={exporting} onClick={() => void exportData()}>
            {exporting ? '导出中…' : '导出备份'}
          </Button>
          <Button disabled={reading} onClick={() => void importData()}>
            {reading ? '读取中…' : '导入备份'}
          </Button>
        </div>
        <p className="set-seal">
          {backup.lastBackupAt !== null
            ? `最近的安全快照：${formatMonthDayTime(backup.lastBackupAt)}`
            : '最近的安全快照：暂无（首次导入前会自动创建）'}
        </p>
        <p className="set-caption">导入替换前会自动创建内部安全快照；如需换机或自行保存副本，请使用上方「导出备份」。</p>
      </Card>
      <Card title="删除本地数据">
        <p className="set-text">可以只清电脑活动、只清关怀历史，或重置全部数据；每一步都会明确列出受影响的数据类型。</p>
        <Button kind="danger" onClick={() => setDeleteOpen(true)}>
          删除本地数据
        </Button>
      </Card>
      {problems ? (
        <Dialog title="无法导入该备份" onClose={() => setProblems(null)} secondary={{ label: '关闭', onClick: () => setProblems(null) }}>
          <ul className="set-problems">
            {problems.map((p, i) => (
              <li key={i} className="set-error">
                {p}
              </li>
            ))}
          </ul>
          <p className="set-caption">当前数据未被修改，可以检查文件后重试。</p>
        </Dialog>
      ) : null}
      {preview ? <PreviewDialog preview={preview} onClose={() => setPreview(null)} /> : null}
      {deleteOpen ? <DeleteDialog exporting={exporting} onExport={() => void exportData()} onClose={() => setDeleteOpen(false)} /> : null}
    </>
  );
}
