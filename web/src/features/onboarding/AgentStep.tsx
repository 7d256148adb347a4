import { useCallback, useEffect, useRef, useState } from 'react';
import type { AiSettings, Settings } from '../../bridge/snapshot';
import { defaultAiSettings } from '../../lib/ai_defaults';
import {
  agentGroups,
  chooseAfterScan,
  failedTest,
  readLocalEnv,
  readTestResult,
  withAgent,
  type AgentRecord,
  type LocalEnv,
  type TestResult,
} from '../../lib/agent_setup';
import { useAppControls } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Character } from '../../ui';
import {
  AgentCard,
  AgentTestResult,
  DesktopAgentRows,
  InstallNoteLine,
  InstallProgressBox,
  MirrorCheck,
  OtherAgents,
  useAgentInstall,
} from '../../ui/agent';

export interface AgentStepProps {
  readonly saved: Settings;
  readonly replay: boolean;
  readonly busy: boolean;
  /** Finishes the guide with this AI part; `then` runs after it closed. */
  onFinish(ai: AiSettings, agentName: string | null, then?: () => void): void;
  onBack(): void;
  /** The AI part when no agent is connected. */
  readonly withoutAi: AiSettings;
  /** Opens the settings page's AI section after finishing. */
  onOtherProviders(): void;
}

/** The AI settings that connect one agent: the saved ones, switched on, with that agent. */
export function connectedAi(saved: Settings, agent: AgentRecord): AiSettings {
  return withAgent({ ...(saved.ai ?? defaultAiSettings), enabled: true }, agent);
}

/** Step 3 of the guide: find a local agent, install one, test it and choose it. */
export function AgentStep({ saved, replay, busy, onFinish, onBack, withoutAi, onOtherProviders }: AgentStepProps) {
  const { invoke, toast, bridge } = useAppControls();
  const [env, setEnv] = useState<LocalEnv | null>(null);
  const [detecting, setDetecting] = useState(false);
  const detectingRef = useRef(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const [test, setTest] = useState<TestResult | null>(null);
  const [testing, setTesting] = useState(false);
  const testingRef = useRef(false);
  const savedPreset = saved.ai?.agentPreset ?? '';

  const takeEnv = useCallback(
    (found: LocalEnv) => {
      setEnv(found);
      setChosen((current) => chooseAfterScan(current, savedPreset, agentGroups(found.agents).ready));
    },
    [savedPreset],
  );

  const choose = useCallback((agent: AgentRecord) => {
    setChosen(agent.id);
    setTest(null);
  }, []);

  const install = useAgentInstall(
    { bridge, invoke, toast, errorText: (e) => failureText(e, '操作失败，请重试') },
    {
      keepLog: false,
      failAnyStage: true,
      successNote: (name) => `${name} 已就绪，已替你自动选中，可直接测试连接。`,
      onEnv: takeEnv,
      onReady: choose,
    },
  );

  const ollamaUrl = saved.ai?.ollamaUrl || defaultAiSettings.ollamaUrl;
  const detect = useCallback(
    async (manual: boolean) => {
      if (detectingRef.current) return;
      detectingRef.current = true;
      setDetecting(true);
      try {
        const found = readLocalEnv(await invoke('ai_detect_local_env', { ollamaUrl }));
        if (found) {
          takeEnv(found);
          if (manual) toast(`已识别 ${agentGroups(found.agents).ready.length} 个可用本地 Agent`, 'success');
        }
      } catch (error) {
        if (manual) toast(failureText(error, '操作失败，请重试'), 'error');
      } finally {
        detectingRef.current = false;
        setDetecting(false);
      }
    },
    [invoke, toast, ollamaUrl, takeEnv],
  );

  // The step scans by itself, silently, each time it opens.
  const detectRef = useRef(detect);
  detectRef.current = detect;
  useEffect(() => {
    void detectRef.current(false);
  }, []);

  const groups = agentGroups(env?.agents ?? []);
  const chosenAgent = groups.ready.find((a) => a.id === chosen) ?? null;

  const runTest = async () => {
    if (!chosenAgent || testingRef.current) return;
    testingRef.current = true;
    setTesting(true);
    setTest(null);
    try {
      setTest(readTestResult(await invoke('ai_test_connection', { settings: connectedAi(saved, chosenAgent) }), 'localAgent'));
    } catch (error) {
      setTest(failedTest('localAgent', failureText(error, '操作失败，请重试')));
    } finally {
      testingRef.current = false;
      setTesting(false);
    }
  };

  const openLogin = async () => {
    if (!chosenAgent) return;
    try {
      await invoke('ai_open_agent_login', { agentId: chosenAgent.id });
      toast(`已打开 ${chosenAgent.name} 登录终端，完成后再试一次`, 'info');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const buttons = { installingId: install.installingId, onInstall: (a: AgentRecord) => void install.install(a), onCopy: (c: string) => void install.copy(c) };
  const record = install.progress.record;
  const finishLabel = busy
    ? '正在进入…'
    : chosenAgent
      ? `启用 ${chosenAgent.name} 并${replay ? '返回小家' : '走进草地'}`
      : replay
        ? '完成设置，返回小家'
        : '完成设置，走进草地';

  return (
    <section className="ob-step" aria-label="连接本地 AI Agent">
      <div className="ob-head">
        <Character pose="read" size={72} />
        <div>
          <h2 className="ob-title">连接本地 AI Agent</h2>
          <p className="ob-caption">直接复用你电脑上已登录的本地 AI 助手，不用填 API Key；不连也能正常使用全部基础功能。</p>
        </div>
      </div>
      <div role="group" aria-label="本地 AI 隐私边界" className="ob-chips">
        <span className="ob-chip">不开也能完整使用</span>
        <span className="ob-chip">不读屏幕与窗口</span>
        <span className="ob-chip">不发精确坐标</span>
        <span className="ob-chip">随时可关闭</span>
      </div>

      <section className="ob-box ob-agents" aria-label="已就绪的本机 Agent">
        <div className="ob-agents__head">
          <h3 className="ob-box__title">已就绪的本机 Agent</h3>
          <Button kind="ghost" small disabled={detecting} onClick={() => void detect(true)}>
            {detecting ? '正在识别…' : '重新扫描'}
          </Button>
        </div>
        {groups.ready.length > 0 ? (
          <>
            <div className="agent-grid">
              {groups.ready.map((agent) => (
                <AgentCard key={agent.id} agent={agent} selected={agent.id === chosen} onPick={choose} />
              ))}
            </div>
            <div className="ob-actions ob-actions--left">
              <Button kind="primary" small disabled={!chosenAgent || testing || busy} onClick={() => void runTest()}>
                {testing ? '正在连接…' : '测试连接'}
              </Button>
              {chosenAgent ? <span className="ob-caption">当前选中：{chosenAgent.name}，启用后即刻陪你聊天与整理</span> : null}
            </div>
          </>
        ) : (
          <p className="ob-caption">
            {detecting || !env ? '正在自动识别本机已登录的 AI 助手…' : '暂未找到已安装并就绪的本地 AI Agent；可以从下方一键补装，或先跳过以后再设。'}
          </p>
        )}
        {test ? (
          <AgentTestResult
            result={test}
            fallback="请确认已在终端登录，或先直接走进草地。"
            loginLabel={chosenAgent && test.error.includes('登录') ? '打开登录终端' : null}
            onLogin={() => void openLogin()}
          />
        ) : null}
      </section>

      {groups.desktopFound.length > 0 ? (
        <section className="ob-box" aria-label="已发现你的桌面端">
          <h3 className="ob-box__title">已发现你的桌面端</h3>
          <MirrorCheck label="使用国内镜像加速" checked={install.mirror} onChange={install.setMirror} />
          <p className="ob-caption">补装伴生 CLI 后可直接复用桌面端登录态，不用填 API Key。</p>
          <DesktopAgentRows agents={groups.desktopFound} {...buttons} />
        </section>
      ) : null}

      {record ? <InstallProgressBox record={record} log={[]} full={false} onCancel={() => void install.cancel()} /> : null}
      {install.note ? <InstallNoteLine note={install.note} onCopy={(c) => void install.copy(c)} /> : null}

      {groups.others.length > 0 ? (
        <OtherAgents
          title={`其他可安装本地 Agent（${groups.others.length}）`}
          agents={groups.others}
          env={env}
          startOpen={groups.ready.length === 0 && groups.desktopFound.length === 0}
          {...buttons}
        />
      ) : null}

      <div className="ob-actions">
        <Button
          kind="primary"
          disabled={busy}
          onClick={() => (chosenAgent ? onFinish(connectedAi(saved, chosenAgent), chosenAgent.name) : onFinish(withoutAi, null))}
        >
          {finishLabel}
        </Button>
        <Button kind="ghost" disabled={busy} onClick={onBack}>
          上一步
        </Button>
        <Button kind="ghost" disabled={busy} onClick={onOtherProviders}>
          改用 Ollama 或大模型 API
        </Button>
        {chosenAgent ? (
          <Button kind="ghost" disabled={busy} onClick={() => onFinish(withoutAi, null)}>
            跳过，暂不用 AI
          </Button>
        ) : null}
      </div>
    </section>
  );
}
