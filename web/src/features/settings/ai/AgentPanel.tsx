import type { AiSettings } from '../../../bridge/snapshot';
import { agentGroups, installEnvLine, type AgentRecord, type LocalEnv } from '../../../lib/agent_setup';
import { Button, SegmentedControl } from '../../../ui';
import { AgentCard, DesktopAgentRows, InstallNoteLine, InstallProgressBox, MirrorCheck, OtherAgents, type AgentInstall } from '../../../ui/agent';
import { AiField, SecretInput, TextInput } from './fields';

export interface AgentPanelProps {
  readonly ai: AiSettings;
  readonly env: LocalEnv | null;
  readonly detecting: boolean;
  readonly selectedId: string | null;
  readonly install: AgentInstall;
  readonly tokenShown: boolean;
  onTokenShown(shown: boolean): void;
  onRescan(): void;
  onPick(agent: AgentRecord): void;
  editAi(change: (ai: { -readonly [K in keyof AiSettings]: AiSettings[K] }) => void): void;
}

/** The local agent block: ready agents to pick, desktop apps to complete, other agents, the install and the advanced transports. */
export function AgentPanel({ ai, env, detecting, selectedId, install, tokenShown, onTokenShown, onRescan, onPick, editAi }: AgentPanelProps) {
  const groups = agentGroups(env?.agents ?? []);
  const buttons = { installingId: install.installingId, onInstall: (a: AgentRecord) => void install.install(a), onCopy: (c: string) => void install.copy(c) };
  const record = install.progress.record;
  const transport = ai.agentTransport === 'http' ? 'http' : 'acp';
  return (
    <div className="ai-agents">
      <div className="ai-lead">
        <p className="set-text">复用你电脑上已经登录好的 AI 助手，不用填 API Key，也不用写任何命令或提示词。</p>
        <Button kind="ghost" small disabled={detecting} onClick={onRescan}>
          {detecting ? '正在识别…' : '重新扫描'}
        </Button>
      </div>

      <section className="ai-block" aria-label="已就绪的本机 Agent">
        <h3 className="ai-block__title">已就绪的本机 Agent</h3>
        {groups.ready.length === 0 ? (
          <p className="set-caption">
            {detecting || !env ? '正在识别本机已登录的 AI 助手…' : '暂时没找到已登录的 AI 助手；安装或补装下方任意一个即可。'}
          </p>
        ) : (
          <>
            <div className="agent-grid">
              {groups.ready.map((agent) => (
                <AgentCard key={agent.id} agent={agent} selected={agent.id === selectedId} onPick={onPick} />
              ))}
            </div>
            {selectedId === null ? <p className="set-caption">点选上方任意一个即可直接测试连接。</p> : null}
          </>
        )}
      </section>

      {groups.desktopFound.length > 0 ? (
        <section className="ai-block" aria-label="已发现你的桌面端">
          <h3 className="ai-block__title">已发现你的桌面端</h3>
          <p className="set-caption">补装官方伴生 CLI 后，就能共用桌面端的登录态，不用再填 API Key。</p>
          <DesktopAgentRows agents={groups.desktopFound} {...buttons} />
          <MirrorCheck label="使用国内镜像加速（npmmirror）" checked={install.mirror} onChange={install.setMirror} />
        </section>
      ) : null}

      {record ? (
        <InstallProgressBox
          record={record}
          log={install.progress.log}
          full
          logExpanded={install.logExpanded}
          onLogExpanded={install.setLogExpanded}
          onCancel={() => void install.cancel()}
          onClose={install.closeProgress}
        />
      ) : null}
      <p className="set-caption ai-env">{installEnvLine(env)}</p>

      {groups.others.length > 0 ? (
        <OtherAgents title={`其他可安装 Agent（${groups.others.length}）`} agents={groups.others} env={env} {...buttons} />
      ) : null}

      {install.note ? <InstallNoteLine note={install.note} onCopy={(c) => void install.copy(c)} /> : null}

      <details className="ai-advanced">
        <summary>高级：接入其他 ACP Agent 或本机 HTTP 网关</summary>
        <div className="ai-advanced__body">
          {ai.agentTransport !== 'auto' ? (
            <Button kind="ghost" small onClick={() => editAi((a) => void (a.agentTransport = 'auto'))}>
              回到一键直连
            </Button>
          ) : null}
          <AiField title="连接方式">
            <SegmentedControl
              label="高级连接方式"
              options={[
                { value: 'acp', label: '标准 ACP 协议' },
                { value: 'http', label: '本机 HTTP 网关' },
              ]}
              value={transport}
              onChange={(value) => editAi((a) => void (a.agentTransport = value))}
            />
          </AiField>
          {transport === 'http' ? (
            <>
              <AiField title="网关地址">
                <TextInput
                  label="本地网关地址"
                  placeholder="http://127.0.0.1:8787/mora-vi"
                  value={ai.agentEndpoint}
                  onChange={(v) => editAi((a) => void (a.agentEndpoint = v))}
                />
              </AiField>
              <AiField title="网关令牌" note="可留空；只在本机请求头里使用，不会出现在脱敏预览中。">
                <SecretInput
                  label="网关令牌"
                  placeholder="可选"
                  value={ai.agentToken}
                  shown={tokenShown}
                  onShown={onTokenShown}
                  onChange={(v) => editAi((a) => void (a.agentToken = v))}
                />
              </AiField>
              <p className="set-caption">网关会收到 POST 请求体：{'{ task, systemPrompt, userPrompt, context }'}；其中 context 就是下方可预览的脱敏内容。</p>
            </>
          ) : (
            <>
              <AiField title="可执行命令" note="能按标准 ACP 启动的任意本机命令；只在本机运行。">
                <TextInput label="ACP Agent 命令" placeholder="my-agent" value={ai.agentCommand} onChange={(v) => editAi((a) => void (a.agentCommand = v))} />
              </AiField>
              <AiField title="启动参数" note="可留空；按标准 ACP 协议只读对话，权限请求会自动拒绝。">
                <TextInput label="ACP Agent 启动参数" placeholder="acp" value={ai.agentArgs} onChange={(v) => editAi((a) => void (a.agentArgs = v))} />
              </AiField>
            </>
          )}
        </div>
      </details>
    </div>
  );
}
