import type { TestResult } from '../../lib/agent_setup';
import { Button } from '../Button';
import { Unbroken } from '../Unbroken';
import './agent.css';

export interface AgentTestResultProps {
  readonly result: TestResult;
  /** What a failure without an error text says. */
  readonly fallback: string;
  /** Lists the models the test found (the settings page does). */
  readonly showModels?: boolean;
  /** The login button's label, when a login console is offered for this failure. */
  readonly loginLabel?: string | null;
  onLogin?(): void;
}

/** The outcome of "测试连接", shown in place and never as a toast. */
export function AgentTestResult({ result, fallback, showModels = false, loginLabel, onLogin }: AgentTestResultProps) {
  if (result.ok) {
    return (
      <div className="agent-test agent-test--ok" role="status">
        <strong>
          <Unbroken text={`已连通 · ${result.latencyMs} ms`} />
        </strong>
        {result.preview ? <p className="agent-test__preview">{result.preview}</p> : null}
        {showModels && result.models.length > 0 ? <p className="agent-test__models">本机模型：{result.models.join('、')}</p> : null}
      </div>
    );
  }
  return (
    <div className="agent-test agent-test--failed" role="status">
      <strong>这次没连上</strong>
      <p className="agent-test__error">{result.error || fallback}</p>
      {loginLabel && onLogin ? (
        <Button kind="ghost" small onClick={onLogin}>
          {loginLabel}
        </Button>
      ) : null}
    </div>
  );
}
