import { useState } from 'react';
import { desktopInstallLine, otherAgentHint, type AgentRecord, type LocalEnv } from '../../lib/agent_setup';
import { Button } from '../Button';
import './agent.css';

export interface InstallButtonsProps {
  readonly agent: AgentRecord;
  /** The agent an install runs for, if any. */
  readonly installingId: string | null;
  onInstall(agent: AgentRecord): void;
  onCopy(command: string): void;
}

/** "一键安装" and "复制命令" of one agent; every install button waits while any install runs. */
export function InstallButtons({ agent, installingId, onInstall, onCopy }: InstallButtonsProps) {
  return (
    <span className="agent-row__buttons">
      <Button
        kind="primary"
        small
        ariaLabel={`一键安装 ${agent.name}`}
        disabled={installingId !== null || !agent.canAutoInstall}
        onClick={() => onInstall(agent)}
      >
        {installingId === agent.id ? '正在安装…' : '一键安装'}
      </Button>
      <Button kind="ghost" small ariaLabel={`复制 ${agent.name} 的安装命令`} onClick={() => onCopy(agent.installCommand)}>
        复制命令
      </Button>
    </span>
  );
}

export interface DesktopAgentRowsProps extends Omit<InstallButtonsProps, 'agent'> {
  readonly agents: readonly AgentRecord[];
}

/** The agents whose desktop app was found but whose command line is missing. */
export function DesktopAgentRows({ agents, ...buttons }: DesktopAgentRowsProps) {
  return (
    <ul className="agent-rows">
      {agents.map((agent) => (
        <li key={agent.id} className="agent-row">
          <span className="agent-row__words">
            <strong>已发现 {agent.desktopAppName || agent.name}</strong>
            <span className="agent-row__hint">{desktopInstallLine(agent)}</span>
          </span>
          <InstallButtons agent={agent} {...buttons} />
        </li>
      ))}
    </ul>
  );
}

export interface OtherAgentsProps extends Omit<InstallButtonsProps, 'agent'> {
  readonly title: string;
  readonly agents: readonly AgentRecord[];
  readonly env: LocalEnv | null;
  /** Open when it first shows. */
  readonly startOpen?: boolean;
}

/** A disclosure of the agents neither ready nor found on the desktop. */
export function OtherAgents({ title, agents, env, startOpen = false, ...buttons }: OtherAgentsProps) {
  // Only the first drawing decides; afterwards the user opens and closes it.
  const [open] = useState(startOpen);
  return (
    <details className="agent-others" open={open}>
      <summary className="agent-others__title">{title}</summary>
      <ul className="agent-rows">
        {agents.map((agent) => (
          <li key={agent.id} className="agent-row">
            <span className="agent-row__words">
              <strong>{agent.name}</strong>
              <span className="agent-row__hint">{otherAgentHint(agent, env)}</span>
            </span>
            {agent.installPackage ? <InstallButtons agent={agent} {...buttons} /> : null}
          </li>
        ))}
      </ul>
    </details>
  );
}

export interface MirrorCheckProps {
  readonly label: string;
  readonly checked: boolean;
  onChange(on: boolean): void;
}

export function MirrorCheck({ label, checked, onChange }: MirrorCheckProps) {
  return (
    <label className="agent-mirror">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      {label}
    </label>
  );
}
