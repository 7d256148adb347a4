import { protocolBadge, type AgentRecord } from '../../lib/agent_setup';
import { Icon } from '../Icon';
import './agent.css';

export interface AgentCardProps {
  readonly agent: AgentRecord;
  readonly selected: boolean;
  readonly disabled?: boolean;
  onPick(agent: AgentRecord): void;
}

/** A ready agent as a pressed-state button: name, protocol badge, check mark, summary. */
export function AgentCard({ agent, selected, disabled, onPick }: AgentCardProps) {
  return (
    <button
      type="button"
      className={selected ? 'agent-card agent-card--on' : 'agent-card'}
      aria-pressed={selected}
      disabled={disabled}
      onClick={() => onPick(agent)}
    >
      <span className="agent-card__head">
        <strong className="agent-card__name">{agent.name}</strong>
        <span className="agent-card__badge">{protocolBadge(agent)}</span>
        {selected ? (
          <span className="agent-card__check" aria-hidden="true">
            <Icon name="check" size={16} />
          </span>
        ) : null}
      </span>
      {agent.summary ? <span className="agent-card__summary">{agent.summary}</span> : null}
    </button>
  );
}
