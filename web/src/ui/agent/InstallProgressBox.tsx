import type { InstallProgress } from '../../bridge/events';
import { isRunningStage, percentOf, progressTitle } from '../../lib/agent_setup';
import { Button } from '../Button';
import { Unbroken } from '../Unbroken';
import './agent.css';

export interface InstallProgressBoxProps {
  readonly record: InstallProgress;
  readonly log: readonly string[];
  /** The settings page's box: elapsed time, hint, log and a close button. */
  readonly full: boolean;
  readonly logExpanded?: boolean;
  onLogExpanded?(on: boolean): void;
  onCancel(): void;
  onClose?(): void;
}

export function InstallProgressBox({ record, log, full, logExpanded = false, onLogExpanded, onCancel, onClose }: InstallProgressBoxProps) {
  const running = isRunningStage(record.stage);
  const percent = percentOf(record);
  const lines = logExpanded ? log : log.slice(-3);
  return (
    <div className={`agent-progress agent-progress--${record.stage}`} role="group" aria-label={progressTitle(record)}>
      <div className="agent-progress__head">
        <strong className="agent-progress__title">{progressTitle(record)}</strong>
        <span className="agent-progress__percent">
          <Unbroken text={full ? `${percent}% · 已用 ${record.elapsedSec} 秒` : `${percent}%`} />
        </span>
        {running ? (
          <Button kind="ghost" small onClick={onCancel}>
            取消安装
          </Button>
        ) : full && onClose ? (
          <Button kind="ghost" small ariaLabel="关闭安装进度" onClick={onClose}>
            关闭
          </Button>
        ) : null}
      </div>
      <div
        className="agent-progress__bar"
        role="progressbar"
        aria-label={`${record.agentName} 安装进度`}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <span className="agent-progress__fill" style={{ width: `${percent}%` }} />
      </div>
      {record.statusText ? <p className="agent-progress__status">{record.statusText}</p> : null}
      {full && running ? <p className="agent-progress__hint">
          <Unbroken text="一般需要 15–60 秒，可随时取消" />
        </p> : null}
      {full && log.length > 0 ? (
        <div className="agent-progress__log">
          <button type="button" className="agent-link" aria-expanded={logExpanded} onClick={() => onLogExpanded?.(!logExpanded)}>
            {logExpanded ? '只看最新 3 行' : `展开全部 ${log.length} 行日志`}
          </button>
          <pre className="agent-progress__lines">
            <code>{lines.join('\n')}</code>
          </pre>
        </div>
      ) : null}
    </div>
  );
}
