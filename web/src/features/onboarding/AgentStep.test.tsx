// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { InstallProgress } from '../../bridge/events';
import { Listeners } from '../../bridge/listeners';
import type { Settings, Snapshot } from '../../bridge/snapshot';
import { makeTestBridge, type TestBridge } from '../../bridge/testBridge';
import type { AgentRecord } from '../../lib/agent_setup';
import { AppProvider } from '../../state/AppProvider';
import { Onboarding } from './Onboarding';
import { wholeText } from '../../ui/testWholeText';

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

function agent(id: string, name: string, fields: Partial<AgentRecord> = {}): AgentRecord {
  return {
    id,
    name,
    protocol: 'acp',
    summary: '',
    command: id,
    path: `/home/u/bin/${id}`,
    available: true,
    desktopAppFound: false,
    desktopAppName: '',
    installPackage: `@x/${id}`,
    installCommand: `npm install -g @x/${id}`,
    canAutoInstall: true,
    ...fields,
  };
}
const env = (agents: AgentRecord[]) => ({
  ollamaOk: false,
  ollamaUrl: 'http://127.0.0.1:11434',
  models: [],
  agents,
  installEnv: { nodeOk: true, nodeVersion: 'v20', npmOk: true, npmPath: '/usr/bin/npm' },
});

function snapshot(): Snapshot {
  const s = JSON.parse(JSON.stringify(fixed));
  s.onboardingDone = false;
  s.settings.ai = { ...s.settings.ai, enabled: false, provider: 'disabled', agentPreset: '', agentCommand: '' };
  return s as Snapshot;
}

async function mount(answers: Record<string, unknown>) {
  const bridge: TestBridge = makeTestBridge({
    get_snapshot: snapshot(),
    update_peek: null,
    take_pending_route: null,
    save_settings: [],
    set_nickname: null,
    complete_onboarding: null,
    ...answers,
  });
  const install = new Listeners<InstallProgress>();
  (bridge as { subscribeInstallProgress: TestBridge['subscribeInstallProgress'] }).subscribeInstallProgress = (l) => install.add(l);
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <Onboarding replay={false} onClose={() => undefined} />
    </AppProvider>,
  );
  await screen.findByRole('region', { name: '连接本地 AI Agent' });
  return { bridge, progress: (e: InstallProgress) => act(() => install.emit(e)) };
}

const calls = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('tova:onboardingStep', '2');
});
afterEach(cleanup);

describe('step 3: a local agent', () => {
  it('chooses the one ready agent on opening, tests it and finishes with it connected', async () => {
    const { bridge } = await mount({
      ai_detect_local_env: env([agent('claude', 'Claude Code')]),
      ai_test_connection: { ok: true, provider: 'localAgent', latencyMs: 88, preview: '嗨，我在这儿。', models: [], error: '' },
    });
    await screen.findByText('当前选中：Claude Code，启用后即刻陪你聊天与整理');
    expect(calls(bridge, 'ai_detect_local_env')).toEqual([{ ollamaUrl: 'http://127.0.0.1:11434' }]);
    expect(document.querySelector('.toast')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '测试连接' }));
    await screen.findByText(wholeText('已连通 · 88 ms'));
    const connected = {
      enabled: true,
      provider: 'localAgent',
      agentTransport: 'auto',
      agentPreset: 'claude',
      agentCommand: '/home/u/bin/claude',
      agentArgs: '',
    };
    expect((calls(bridge, 'ai_test_connection')[0] as { settings: unknown }).settings).toMatchObject(connected);

    fireEvent.click(screen.getByRole('button', { name: '启用 Claude Code 并走进草地' }));
    await screen.findByText('已连接本地 Agent：Claude Code');
    const saved = calls(bridge, 'save_settings')[0] as { settings: Settings };
    expect(saved.settings.ai).toMatchObject(connected);
    expect(calls(bridge, 'complete_onboarding')).toHaveLength(1);
  });

  it('an install from a desktop app shows its progress, then chooses the installed agent', async () => {
    let finish!: (v: unknown) => void;
    const qoder = agent('qoder', 'Qoder CLI', { available: false, path: '', desktopAppFound: true, desktopAppName: 'Qoder 桌面端' });
    const { bridge, progress } = await mount({
      ai_detect_local_env: env([qoder]),
      ai_install_agent: () => new Promise((r) => (finish = r)),
    });
    await screen.findByText('暂未找到已安装并就绪的本地 AI Agent；可以从下方一键补装，或先跳过以后再设。');
    fireEvent.click(screen.getByRole('button', { name: '一键安装 Qoder CLI' }));
    progress({ agentId: 'qoder', agentName: 'Qoder CLI', stage: 'installing', percent: 60, statusText: '正在写入', elapsedSec: 4, logLine: 'npm x' });
    expect(screen.getByText('正在安装 Qoder CLI')).toBeTruthy();
    expect(screen.getByText('60%')).toBeTruthy();
    expect(screen.queryByText(/npm x/)).toBeNull();
    progress({ agentId: 'qoder', agentName: 'Qoder CLI', stage: 'done', percent: 100, statusText: '装好了', elapsedSec: 9, logLine: null });
    await act(async () =>
      finish({ ok: true, agentId: 'qoder', packageName: '@x/qoder', command: '', output: '', error: '', env: env([{ ...qoder, available: true, path: '/home/u/bin/qodercli' }]) }),
    );
    await screen.findByText('Qoder CLI 已就绪，已替你自动选中，可直接测试连接。');
    expect(screen.getByText('Qoder CLI · 已完成')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Qoder CLI/, pressed: true })).toBeTruthy();
    expect(screen.getByRole('button', { name: '启用 Qoder CLI 并走进草地' })).toBeTruthy();
    expect(calls(bridge, 'ai_install_agent')).toEqual([{ agentId: 'qoder', useCnMirror: true }]);
  });

  it('a failed install marks the record whatever its stage; a login failure offers the login console', async () => {
    let finish!: (v: unknown) => void;
    const qoder = agent('qoder', 'Qoder CLI', { available: false, path: '', desktopAppFound: true, desktopAppName: 'Qoder 桌面端' });
    const { bridge, progress } = await mount({
      ai_detect_local_env: env([agent('kimi', 'Kimi Code'), qoder]),
      ai_install_agent: () => new Promise((r) => (finish = r)),
      ai_test_connection: { ok: false, provider: 'localAgent', latencyMs: 0, preview: '', models: [], error: 'Kimi Code 需要先登录' },
      ai_open_agent_login: 'kimi login',
    });
    fireEvent.click(await screen.findByRole('button', { name: '一键安装 Qoder CLI' }));
    progress({ agentId: 'qoder', agentName: 'Qoder CLI', stage: 'done', percent: 100, statusText: '装好了', elapsedSec: 9, logLine: null });
    await act(async () => finish({ ok: false, error: '已取消安装，未产生改动。', command: '', env: null }));
    expect(screen.getByText('Qoder CLI · 已取消')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '测试连接' }));
    await screen.findByText('这次没连上');
    fireEvent.click(screen.getByRole('button', { name: '打开登录终端' }));
    await screen.findByText('已打开 Kimi Code 登录终端，完成后再试一次');
    expect(calls(bridge, 'ai_open_agent_login')).toEqual([{ agentId: 'kimi' }]);
  });
});
