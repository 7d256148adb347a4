// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../../bridge/mockSnapshot.json';
import type { InstallProgress } from '../../../bridge/events';
import { Listeners } from '../../../bridge/listeners';
import type { Snapshot } from '../../../bridge/snapshot';
import { makeTestBridge, Rejection, type TestBridge } from '../../../bridge/testBridge';
import { AppProvider } from '../../../state/AppProvider';
import type { AgentRecord, LocalEnv } from '../../../lib/agent_setup';
import { SettingsPage } from '../SettingsPage';
import { wholeText } from '../../../ui/testWholeText';

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Loose = Record<string, any>;
const KEY = 'sk-live-secret-123';

function snapWith(ai: Loose, view: Loose = {}): Snapshot {
  const s = structuredClone(fixed) as unknown as Loose;
  s.settings.ai = { ...s.settings.ai, apiKey: KEY, ...ai };
  s.ai = { ...s.ai, ...view };
  return s as unknown as Snapshot;
}

function agent(id: string, name: string, fields: Partial<AgentRecord> = {}): AgentRecord {
  return {
    id,
    name,
    protocol: 'acp',
    summary: `${name} 的说明`,
    command: id,
    path: `/home/u/.local/bin/${id}`,
    available: true,
    desktopAppFound: false,
    desktopAppName: '',
    installPackage: `@x/${id}`,
    installCommand: `npm install -g @x/${id}`,
    canAutoInstall: true,
    ...fields,
  };
}

function env(agents: AgentRecord[], models: string[] = []): LocalEnv {
  return {
    ollamaOk: models.length > 0,
    ollamaUrl: 'http://127.0.0.1:11434',
    models,
    agents,
    installEnv: { nodeOk: true, nodeVersion: 'v20.1.0', npmOk: true, npmPath: '/usr/bin/npm' },
  };
}

const claude = agent('claude', 'Claude Code', { protocol: 'headless' });
const qoderMissing = agent('qoder', 'Qoder CLI', { available: false, path: '', desktopAppFound: true, desktopAppName: 'Qoder 桌面端' });
const deepseekMissing = agent('deepseek', 'DeepSeek Harness', { available: false, path: '', desktopAppFound: true, desktopAppName: 'DeepSeek Harness 桌面端' });
const gooseManual = agent('goose', 'Goose', { available: false, path: '', installPackage: '', installCommand: '', canAutoInstall: false });

interface Mounted {
  readonly bridge: TestBridge;
  progress(event: InstallProgress): void;
}

async function mount(snap: Snapshot, answers: Record<string, unknown>): Promise<Mounted> {
  const bridge = makeTestBridge({ get_snapshot: snap, update_peek: null, take_pending_route: null, ...answers });
  const install = new Listeners<InstallProgress>();
  (bridge as { subscribeInstallProgress: TestBridge['subscribeInstallProgress'] }).subscribeInstallProgress = (l) => install.add(l);
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <SettingsPage section="ai" />
    </AppProvider>,
  );
  await screen.findByRole('heading', { name: '开启与接入' });
  return { bridge, progress: (e) => act(() => install.emit(e)) };
}

const sent = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const button = (name: string | RegExp) => screen.getByRole('button', { name });

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let consoleLines: string[] = [];
beforeEach(() => {
  consoleLines = [];
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
      consoleLines.push(args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '));
    });
  }
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  localStorage.clear();
});

/** Whatever the section did, the key reached neither storage, the console nor a toast. */
function expectKeyKept() {
  const stored = Object.keys(localStorage).map((k) => localStorage.getItem(k) ?? '');
  stored.push(...Object.keys(sessionStorage).map((k) => sessionStorage.getItem(k) ?? ''));
  expect(stored.join('\n')).not.toContain(KEY);
  expect(consoleLines.join('\n')).not.toContain(KEY);
  for (const t of document.querySelectorAll('.toast')) expect(t.textContent).not.toContain(KEY);
}

describe('switching on with a local agent', () => {
  it('detects once silently, picks an agent and tests the unsaved copy with enabled forced on', async () => {
    const { bridge } = await mount(snapWith({ enabled: false, provider: 'disabled', agentPreset: '', agentCommand: '' }), {
      ai_detect_local_env: env([claude, qoderMissing, gooseManual]),
      ai_test_connection: { ok: true, provider: 'localAgent', latencyMs: 42, preview: '你好呀，我在。', models: [], error: '' },
    });
    expect(screen.getByRole('region', { name: '推荐通过本地 AI Agent 开启' })).toBeTruthy();
    expect(sent(bridge, 'ai_detect_local_env')).toEqual([]);

    fireEvent.click(button('用本地 AI Agent 开启'));
    const card = await screen.findByRole('button', { name: /Claude Code/ });
    expect(sent(bridge, 'ai_detect_local_env')).toEqual([{ ollamaUrl: 'http://127.0.0.1:11434' }]);
    expect(card.getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByText('点选上方任意一个即可直接测试连接。')).toBeTruthy();
    expect(screen.getByText('本机环境：Node v20.1.0 · npm 就绪')).toBeTruthy();
    expect(document.querySelector('.toast')).toBeNull();
    // Switching providers back and forth does not scan again once the environment is known.
    fireEvent.click(within(screen.getByRole('group', { name: '接入方式' })).getByRole('button', { name: '本地 Ollama' }));
    fireEvent.click(within(screen.getByRole('group', { name: '接入方式' })).getByRole('button', { name: '本地 AI Agent' }));
    expect(sent(bridge, 'ai_detect_local_env')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: /Claude Code/ }));
    expect(screen.getByRole('button', { name: /Claude Code/ }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('已修改，尚未保存')).toBeTruthy();

    // Nothing is saved yet, and the saved settings are off: the test tries the working copy, switched on.
    fireEvent.click(button('测试连接'));
    await screen.findByText(wholeText('已连通 · 42 ms'));
    expect(screen.getByText('你好呀，我在。')).toBeTruthy();
    const tested = sent(bridge, 'ai_test_connection')[0] as { settings: Loose };
    expect(tested.settings).toMatchObject({
      enabled: true,
      provider: 'localAgent',
      agentTransport: 'auto',
      agentPreset: 'claude',
      agentCommand: '/home/u/.local/bin/claude',
      agentArgs: '',
    });

    // The other groups: the desktop app with its two buttons, the manual-only agent in the disclosure.
    expect(screen.getByText('已发现 Qoder 桌面端')).toBeTruthy();
    expect(screen.getByText('补装 Qoder CLI 后即可共用登录态一键直连')).toBeTruthy();
    expect(screen.getByText('其他可安装 Agent（1）')).toBeTruthy();
    expect(screen.getByText('请按官方文档手动安装')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '一键安装 Goose' })).toBeNull();
    expectKeyKept();
  });

  it('"回到一键直连" brings the selection back after an advanced transport', async () => {
    await mount(snapWith({ enabled: true, provider: 'localAgent', agentTransport: 'acp', agentPreset: 'claude' }), {
      ai_detect_local_env: env([claude]),
    });
    const card = await screen.findByRole('button', { name: /Claude Code/ });
    expect(card.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(button('回到一键直连'));
    expect(screen.getByRole('button', { name: /Claude Code/ }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a manual scan that fails says so; a login failure offers the console for the preset', async () => {
    let scans = 0;
    const { bridge } = await mount(snapWith({ enabled: true, provider: 'localAgent', agentPreset: 'claude' }), {
      ai_detect_local_env: () => (++scans === 1 ? env([claude]) : new Rejection('扫描失败了')),
      ai_test_connection: new Rejection('Claude Code 还没有登录，请先在终端登录'),
      ai_open_agent_login: 'Claude Code 登录',
    });
    await screen.findByRole('button', { name: /Claude Code/ });
    fireEvent.click(button('重新扫描'));
    await screen.findByText('扫描失败了');
    fireEvent.click(button('测试连接'));
    await screen.findByText('这次没连上');
    expect(screen.getByText('Claude Code 还没有登录，请先在终端登录')).toBeTruthy();
    fireEvent.click(button('打开终端去登录'));
    await screen.findByText('已在终端打开 Claude Code 登录，完成登录后回来点「测试连接」即可');
    expect(sent(bridge, 'ai_open_agent_login')).toEqual([{ agentId: 'claude' }]);
  });
});

describe('installing an agent', () => {
  it('follows the events, keeps other installs off, and a cancel ends as "已取消" with the command to copy', async () => {
    const answer = deferred<unknown>();
    const { bridge, progress } = await mount(snapWith({ enabled: true, provider: 'localAgent' }), {
      ai_detect_local_env: env([qoderMissing, deepseekMissing]),
      ai_install_agent: () => answer.promise,
      ai_install_agent_cancel: true,
    });
    fireEvent.click(await screen.findByRole('button', { name: '一键安装 Qoder CLI' }));
    expect(sent(bridge, 'ai_install_agent')).toEqual([{ agentId: 'qoder', useCnMirror: true }]);
    expect(screen.getByText('正在安装 Qoder CLI')).toBeTruthy();
    expect(screen.getByText('正在准备 npm 安装环境…')).toBeTruthy();
    const other = button('一键安装 DeepSeek Harness') as HTMLButtonElement;
    expect(other.disabled).toBe(true);
    fireEvent.click(button('一键安装 Qoder CLI'));
    expect(sent(bridge, 'ai_install_agent')).toHaveLength(1);

    for (let i = 1; i <= 5; i++) {
      progress({ agentId: 'qoder', agentName: 'Qoder CLI', stage: 'installing', percent: 40 + i, statusText: '正在安装', elapsedSec: i, logLine: `npm line ${i}` });
    }
    expect(screen.getByText(wholeText('45% · 已用 5 秒'))).toBeTruthy();
    expect(screen.getByText(/npm line 5/).textContent).toBe('npm line 3\nnpm line 4\nnpm line 5');
    fireEvent.click(button('展开全部 5 行日志'));
    expect(screen.getByText(/npm line 1/).textContent).toContain('npm line 1\nnpm line 2');

    fireEvent.click(button('取消安装'));
    await waitFor(() => expect(sent(bridge, 'ai_install_agent_cancel')).toEqual([{}]));
    await act(async () => answer.resolve({ ok: false, agentId: 'qoder', packageName: '@x/qoder', command: '', output: '', error: '已取消安装，未产生改动。', env: null }));
    await screen.findByText('Qoder CLI · 已取消');
    expect(screen.getAllByText('已取消安装，未产生改动。').length).toBeGreaterThan(0);
    expect(screen.getByText('npm install -g @x/qoder')).toBeTruthy();
    expect((button('一键安装 DeepSeek Harness') as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(button('关闭安装进度'));
    expect(screen.queryByText('Qoder CLI · 已取消')).toBeNull();
  });

  it('a finished install picks the agent the new scan finds ready', async () => {
    const { bridge } = await mount(snapWith({ enabled: true, provider: 'localAgent', agentPreset: '', agentCommand: '' }), {
      ai_detect_local_env: env([qoderMissing]),
      ai_install_agent: {
        ok: true,
        agentId: 'qoder',
        packageName: '@x/qoder',
        command: 'npm install -g @x/qoder',
        output: '',
        error: '',
        env: env([{ ...qoderMissing, available: true, path: '/home/u/.npm-global/bin/qodercli' }]),
      },
    });
    fireEvent.click(await screen.findByLabelText('使用国内镜像加速（npmmirror）'));
    fireEvent.click(button('一键安装 Qoder CLI'));
    await screen.findByText('Qoder CLI 已就绪，已替你选中，可以直接测试连接。');
    expect(sent(bridge, 'ai_install_agent')).toEqual([{ agentId: 'qoder', useCnMirror: false }]);
    expect(screen.getByRole('button', { name: /Qoder CLI/, pressed: true })).toBeTruthy();
    expect(screen.getByText('Qoder CLI 已就绪')).toBeTruthy();
  });

  it('the cancel of an install that already ended only explains', async () => {
    const answer = deferred<unknown>();
    const { bridge } = await mount(snapWith({ enabled: true, provider: 'localAgent' }), {
      ai_detect_local_env: env([qoderMissing]),
      ai_install_agent: () => answer.promise,
      ai_install_agent_cancel: false,
    });
    fireEvent.click(await screen.findByRole('button', { name: '一键安装 Qoder CLI' }));
    fireEvent.click(button('取消安装'));
    await screen.findByText('这次安装已经结束，不用再取消。');
    expect(sent(bridge, 'ai_install_agent_cancel')).toHaveLength(1);
    await act(async () => answer.resolve({ ok: false, error: '', command: '', env: null }));
    expect(await screen.findAllByText('安装没有完成，可以复制命令到终端里再试一次。')).toHaveLength(2);
    expect(screen.getByText('Qoder CLI · 未完成')).toBeTruthy();
  });
});

describe('the chat API block', () => {
  it('marks OpenAI after its chip, then "自定义" once the model changes; the key is masked until shown', async () => {
    await mount(snapWith({ enabled: true, provider: 'openaiCompatible' }), {});
    const presets = screen.getByRole('group', { name: '常用大模型预设' });
    expect(within(presets).getByRole('button', { name: 'DeepSeek', pressed: true })).toBeTruthy();
    fireEvent.click(within(presets).getByRole('button', { name: 'OpenAI' }));
    expect(within(presets).getByRole('button', { name: 'OpenAI', pressed: true })).toBeTruthy();
    expect((screen.getByLabelText('API 接口地址') as HTMLInputElement).value).toBe('https://api.openai.com/v1');
    fireEvent.change(screen.getByRole('textbox', { name: '模型名称' }), { target: { value: 'gpt-4o' } });
    expect(within(presets).getByRole('button', { name: '自定义', pressed: true })).toBeTruthy();

    const key = screen.getByLabelText('API Key') as HTMLInputElement;
    expect(key.type).toBe('password');
    expect(key.getAttribute('autocomplete')).toBe('off');
    expect(key.getAttribute('spellcheck')).toBe('false');
    fireEvent.click(button('显示'));
    expect(key.type).toBe('text');
    fireEvent.click(button('隐藏'));
    expect(key.type).toBe('password');
  });

  it('the preview shows the back end\'s document as it came, and a failed test stays inline', async () => {
    const doc = { nickname: '小河', care: { water: { todayMl: 500 } }, list: [1, 'a'] };
    await mount(snapWith({ enabled: true, provider: 'openaiCompatible' }), {
      ai_preview_context: doc,
      ai_test_connection: { ok: false, provider: 'openaiCompatible', latencyMs: 0, preview: '', models: [], error: '' },
    });
    fireEvent.click(button('查看发给 AI 的脱敏内容'));
    const dialog = await screen.findByRole('dialog', { name: '发给 AI 的脱敏内容' });
    expect(dialog.querySelector('pre')?.textContent).toBe(JSON.stringify(doc, null, 2));
    fireEvent.click(within(dialog).getByRole('button', { name: '知道了' }));
    fireEvent.click(button('测试连接'));
    await screen.findByText('检查一下参数，或先继续用本地文案。');
    expect(document.querySelector('.toast')).toBeNull();
    expectKeyKept();
  });
});

describe('memory cards and the AI refreshes', () => {
  it.each([
    ['根据近期记录整理一下', '先开启并保存一种可用的 AI 连接，再来整理记忆', 'ai_memory_refresh'],
    ['刷新今日语境台词', '先开启并保存一种可用的 AI 连接，再来刷新台词', 'ai_refresh_ambient'],
  ])('"%s" without a ready AI only explains', async (label, text, cmd) => {
    const { bridge } = await mount(snapWith({ enabled: true }, { ready: false }), { ai_memory_refresh: null, ai_refresh_ambient: null });
    fireEvent.click(button(label));
    await screen.findByText(text);
    expect(sent(bridge, cmd)).toEqual([]);
  });

  it('with a ready AI both refreshes are sent and say so; a rejection toasts its text', async () => {
    const { bridge } = await mount(snapWith({ enabled: true }, { ready: true }), {
      ai_memory_refresh: new Rejection('记忆画像开关还没打开'),
      ai_refresh_ambient: null,
    });
    fireEvent.click(button('根据近期记录整理一下'));
    await screen.findByText('记忆画像开关还没打开');
    fireEvent.click(button('刷新今日语境台词'));
    await screen.findByText('今天的语境台词已刷新');
    expect(sent(bridge, 'ai_refresh_ambient')).toEqual([{ weather: null }]);
    expect(sent(bridge, 'ai_memory_refresh')).toHaveLength(1);
  });

  it('adds, edits and deletes cards; a blank card is refused', async () => {
    const { bridge } = await mount(snapWith({}), { ai_memory_upsert: null, ai_memory_delete: null });
    expect(screen.getByText(wholeText('有一条节奏建议在日记本的「七日小记」里等你：喝水间隔放宽到 75 分钟'))).toBeTruthy();
    const list = screen.getByRole('list', { name: '记忆卡列表' });
    expect(within(list).getByText('表达偏好')).toBeTruthy();
    expect(within(list).getByText('你亲手记下')).toBeTruthy();

    const field = screen.getByLabelText('写一张记忆卡') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('先写一句想让它记住的事');
    fireEvent.change(screen.getByLabelText('记忆分类'), { target: { value: 'care' } });
    fireEvent.change(field, { target: { value: '  午后容易犯困 ' } });
    fireEvent.click(button('记下这点'));
    await screen.findByText('记下了，这张卡只留在本机');
    expect(field.value).toBe('');

    fireEvent.click(within(list).getByRole('button', { name: '修改' }));
    fireEvent.change(screen.getByLabelText('修改记忆内容'), { target: { value: '喜欢热水' } });
    fireEvent.change(screen.getByLabelText('修改记忆分类'), { target: { value: 'rhythm' } });
    fireEvent.click(button('保存'));
    await screen.findByText('这张记忆卡改好了');

    fireEvent.click(within(list).getByRole('button', { name: '删除记忆 喜欢温水' }));
    await screen.findByText('这张记忆卡已删除');
    expect(sent(bridge, 'ai_memory_upsert')).toEqual([
      { category: 'care', text: '午后容易犯困' },
      { id: 'mem_1', category: 'rhythm', text: '喜欢热水' },
    ]);
    expect(sent(bridge, 'ai_memory_delete')).toEqual([{ id: 'mem_1' }]);
  });
});
