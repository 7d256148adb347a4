// The AI section and the guide's agent step in Chromium against the test
// build, with every outside party local: a chat-completions service on
// 127.0.0.1 scripted per test, and fake agent, node and npm programs first on
// the program's PATH in a temporary home.

import { existsSync } from 'node:fs';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { badKey, completion, promptOf, startChatFake, type ChatFake } from './chat_fake';
import { openSurface, startServe, until, useBrowser, type Served } from './serve';

// Only the test build takes "--service".
if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const AGENT_FIXTURES = resolve(dirname(fileURLToPath(import.meta.url)), '../../tests/fixtures/agents');
const KEY = 'sk-e2e-never-shown-5f2c';
const GREETING = '你好呀，我在这儿陪你。';

let fake: ChatFake | null = null;
const consoleLines: string[] = [];
let home: string | null = null;
const browser = useBrowser(async () => {
  await fake?.stop();
  fake = null;
  if (home) await rm(home, { recursive: true, force: true });
  home = null;
});
afterEach(() => {
  consoleLines.length = 0;
});

interface Setup {
  readonly served: Served;
  readonly page: Page;
  readonly bin: string;
  readonly home: string;
}

/** A temporary home with its own bin folder first on PATH, the chat fake, and the program serving. */
async function setUp(
  options: {
    env?: (home: string, bin: string) => Record<string, string>;
    prepare?: (home: string, bin: string) => Promise<void>;
    onboarded?: boolean;
  } = {},
): Promise<Setup> {
  home = await mkdtemp(join(tmpdir(), 'vemora-e2e-home-'));
  const bin = join(home, 'bin');
  await mkdir(bin, { recursive: true });
  await options.prepare?.(home, bin);
  fake = await startChatFake();
  const served = await startServe({
    args: ['--service', `ai=${fake.origin}`],
    env: { HOME: home, PATH: `${bin}:/usr/bin:/bin`, ...options.env?.(home, bin) },
  });
  if (options.onboarded !== false) expect((await served.ipc('complete_onboarding')).status).toBe(200);
  const page = await browser.context.newPage();
  page.on('console', (msg) => consoleLines.push(msg.text()));
  await openSurface(page, served, '#main');
  return { served, page, bin, home };
}

async function openAi(s: Setup): Promise<void> {
  await s.page.locator('.main-window [data-page="life"]').waitFor();
  await s.served.ipc('open_main', { page: 'settings', param: 'ai' });
  await s.page.getByRole('heading', { name: '开启与接入' }).waitFor();
}

async function storedText(s: Setup): Promise<string> {
  return readFile(join(s.served.dataHome, 'com.moravi.desktop', 'mora-vi.json'), 'utf8');
}

interface AiState {
  readonly settings: { ai: Record<string, unknown> };
  readonly ai: { ready: boolean; memories: { id: string; text: string; source: string; category: string }[] };
}
async function snapshot(s: Served): Promise<AiState> {
  return (await s.ipc('get_snapshot')).body as AiState;
}

/** A fake agent command line that answers every prompt with one greeting. */
async function fakeAgent(bin: string, name: string): Promise<void> {
  const path = join(bin, name);
  await writeFile(path, `#!/bin/sh\ncat > /dev/null\necho '${GREETING}'\n`);
  await chmod(path, 0o755);
}

/** The fake node and npm of the agent fixtures, as "node" and "npm" (nothing while the fixtures are missing). */
async function fakeNodeAndNpm(bin: string): Promise<void> {
  if (!existsSync(join(AGENT_FIXTURES, 'fake_npm'))) return;
  for (const [from, to] of [
    ['fake_node', 'node'],
    ['fake_npm', 'npm'],
  ]) {
    await copyFile(join(AGENT_FIXTURES, from), join(bin, to));
    await chmod(join(bin, to), 0o755);
  }
}

/** Skips a test whose command this build does not have yet (the table answers 404). A skipped
 * test runs no after-each hooks, so it ends its page, program and fake first. */
async function skipWithout(skip: () => void, s: Setup, cmd: 'ai_detect_local_env' | 'ai_install_agent'): Promise<void> {
  const args = cmd === 'ai_detect_local_env' ? { ollamaUrl: 'http://127.0.0.1:9' } : { agentId: '' };
  if ((await s.served.ipc(cmd, args)).status !== 404) return;
  await s.page.close();
  await s.served.stop();
  await fake?.stop();
  fake = null;
  await rm(s.home, { recursive: true, force: true });
  home = null;
  skip();
}

/** Fills the chat API block with the fake's address, a key and a model. */
async function fillChatApi(page: Page, origin: string): Promise<void> {
  await page.getByRole('group', { name: '接入方式' }).getByRole('button', { name: '大模型 API' }).click();
  await page.getByLabel('API 接口地址').fill(`${origin}/v1`);
  await page.getByLabel('API Key').fill(KEY);
  await page.getByRole('textbox', { name: '模型名称' }).fill('test-model');
}

/** The key never reached the page's storage or console, nor a toast. */
async function expectKeyKept(page: Page): Promise<void> {
  const stored = await page.evaluate(() =>
    [localStorage, sessionStorage].flatMap((st) => Object.keys(st).map((k) => `${k}=${st.getItem(k)}`)).join('\n'),
  );
  expect(stored).not.toContain(KEY);
  expect(consoleLines.join('\n')).not.toContain(KEY);
  const toasts = await page.locator('.toast').allTextContents();
  expect(toasts.join('\n')).not.toContain(KEY);
}

describe('the chat API', () => {
  it('connects, previews the context without the key, and saves', async () => {
    const s = await setUp();
    await openAi(s);
    await s.page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    await fillChatApi(s.page, fake!.origin);
    await s.page.getByRole('button', { name: '测试连接' }).click();
    await s.page.getByText(/^已连通 · \d+ ms$/).waitFor();
    await s.page.getByText(GREETING).waitFor();
    const first = fake!.requests.at(-1)!;
    expect(first.path).toBe('/v1/chat/completions');
    expect(first.headers.authorization).toBe(`Bearer ${KEY}`);

    await s.page.getByRole('button', { name: '查看发给 AI 的脱敏内容' }).click();
    const dialog = s.page.getByRole('dialog', { name: '发给 AI 的脱敏内容' });
    const shown = await dialog.locator('pre').textContent();
    expect(JSON.parse(shown ?? 'null')).toEqual((await s.served.ipc('ai_preview_context')).body);
    expect(shown).not.toContain(KEY);
    await dialog.getByRole('button', { name: '知道了' }).click();

    await s.page.getByRole('button', { name: '保存设置' }).click();
    await s.page.getByText('所有修改都已保存').waitFor();
    const saved = await until('the saved AI settings', async () => {
      const snap = await snapshot(s.served);
      return snap.ai.ready ? snap : null;
    });
    expect(saved.settings.ai).toMatchObject({ enabled: true, provider: 'openaiCompatible', baseUrl: `${fake!.origin}/v1`, model: 'test-model' });

    await expectKeyKept(s.page);
  });

  it('keeps cards added, edited and deleted by hand, without AI', async () => {
    const s = await setUp();
    await openAi(s);
    await s.page.getByLabel('写一张记忆卡').fill('喜欢靠窗的位置');
    await s.page.getByRole('button', { name: '记下这点' }).click();
    await s.page.getByText('记下了，这张卡只留在本机').waitFor();
    const list = s.page.getByRole('list', { name: '记忆卡列表' });
    await list.getByText('喜欢靠窗的位置').waitFor();
    await list.getByRole('button', { name: '修改' }).click();
    await s.page.getByLabel('修改记忆内容').fill('喜欢靠窗、有阳光的位置');
    await s.page.getByRole('button', { name: '保存', exact: true }).click();
    await list.getByText('喜欢靠窗、有阳光的位置').waitFor();
    expect((await snapshot(s.served)).ai.memories.map((m) => m.text)).toEqual(['喜欢靠窗、有阳光的位置']);
    await list.getByRole('button', { name: '删除记忆 喜欢靠窗、有阳光的位置' }).click();
    await s.page.getByText('还没有记忆卡。你可以亲手写下一条，或先从近期记录里整理一次。').waitFor();

  });

  it('brings cards marked "小水獭整理" from the recent records', async () => {
    const s = await setUp();
    fake!.script((req) =>
      promptOf(req).includes('"suggestions"')
        ? completion(
            JSON.stringify({
              memories: [{ category: 'rhythm', text: '常在傍晚收尾' }],
              suggestions: [],
            }),
          )
        : completion(GREETING),
    );
    await openAi(s);
    await s.page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    await fillChatApi(s.page, fake!.origin);
    await s.page.getByRole('button', { name: '保存设置' }).click();
    await until('AI ready', async () => (await snapshot(s.served)).ai.ready);
    await s.page.getByRole('button', { name: '根据近期记录整理一下' }).click();
    await s.page.getByText('整理好了，可以看看新增的记忆卡与节奏建议').waitFor();
    const list = s.page.getByRole('list', { name: '记忆卡列表' });
    await list.getByText('小水獭整理').first().waitFor();
    await expectKeyKept(s.page);
  });

  it('a key the service refuses reads "这次没连上" with the key hint, inline', async () => {
    const s = await setUp();
    fake!.script(() => badKey);
    await openAi(s);
    await s.page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    await fillChatApi(s.page, fake!.origin);
    await s.page.getByRole('button', { name: '测试连接' }).click();
    await s.page.getByText('这次没连上').waitFor();
    await s.page.getByText('密钥没有通过验证，请检查 API Key。').waitFor();
    expect(await s.page.locator('.toast').count()).toBe(0);
    await expectKeyKept(s.page);
    // Nothing was saved: the key stays out of the store until the save bar is used.
    expect(await storedText(s)).not.toContain(KEY);
  });
});

describe('local agents', () => {
  // Each of these skips itself while the build has no local agent detection or installer.
  it('lists the fake claude as ready, picks it, tests it and saves it', async (ctx) => {
    const s = await setUp({ prepare: (_home, bin) => fakeAgent(bin, 'claude') });
    await skipWithout(() => ctx.skip(), s, 'ai_detect_local_env');
    await openAi(s);
    await s.page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    const ready = s.page.getByRole('region', { name: '已就绪的本机 Agent' });
    const card = ready.getByRole('button', { name: /Claude Code/ });
    await card.click();
    expect(await card.getAttribute('aria-pressed')).toBe('true');
    await s.page.getByRole('button', { name: '测试连接' }).click();
    await s.page.getByText(/^已连通 · \d+ ms$/).waitFor();
    await s.page.getByText(GREETING).waitFor();
    await s.page.getByRole('button', { name: '保存设置' }).click();
    await s.page.getByText('所有修改都已保存').waitFor();
    const saved = await snapshot(s.served);
    expect(saved.settings.ai).toMatchObject({
      enabled: true,
      provider: 'localAgent',
      agentTransport: 'auto',
      agentPreset: 'claude',
      agentCommand: join(s.bin, 'claude'),
    });
  });

  it('installs the companion of a desktop app found at home, and it becomes the chosen agent', async (ctx) => {
    const s = await setUp({
      prepare: async (h, bin) => {
        await mkdir(join(h, '.qoder'), { recursive: true });
        await fakeNodeAndNpm(bin);
      },
      // The fake npm writes the program into a folder the program's search looks in.
      env: (_home, bin) => ({ FAKE_NPM_DELAY: '0.3', FAKE_NPM_CREATES: join(bin, 'qodercli') }),
    });
    await skipWithout(() => ctx.skip(), s, 'ai_install_agent');
    const page = s.page;
    await openAi(s);
    await page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    const desktop = page.getByRole('region', { name: '已发现你的桌面端' });
    await desktop.getByText('已发现 Qoder 桌面端').waitFor();
    await desktop.getByRole('button', { name: '一键安装 Qoder CLI' }).click();
    await page.getByText('正在安装 Qoder CLI').waitFor();
    await page.getByText('Qoder CLI · 已完成').waitFor();
    await page.getByText('Qoder CLI 已就绪，已替你选中，可以直接测试连接。').waitFor();
    const card = page.getByRole('region', { name: '已就绪的本机 Agent' }).getByRole('button', { name: /Qoder CLI/ });
    expect(await card.getAttribute('aria-pressed')).toBe('true');
  });

  it('a slow install is cancelled; other install buttons stay off meanwhile', async (ctx) => {
    const s = await setUp({
      prepare: async (h, bin) => {
        await mkdir(join(h, '.qoder'), { recursive: true });
        await mkdir(join(h, '.dsh'), { recursive: true });
        await fakeNodeAndNpm(bin);
      },
      env: () => ({ FAKE_NPM_MODE: 'sleep' }),
    });
    await skipWithout(() => ctx.skip(), s, 'ai_install_agent');
    await openAi(s);
    await s.page.getByRole('button', { name: '用本地 AI Agent 开启' }).click();
    await s.page.getByRole('button', { name: '一键安装 Qoder CLI' }).click();
    await s.page.getByText('正在安装 Qoder CLI').waitFor();
    await expect.poll(() => s.page.getByRole('button', { name: '一键安装 DeepSeek Harness' }).isDisabled()).toBe(true);
    await s.page.getByRole('button', { name: '取消安装' }).click();
    await s.page.getByText('Qoder CLI · 已取消').waitFor();
    await expect.poll(() => s.page.getByRole('button', { name: '一键安装 DeepSeek Harness' }).isDisabled()).toBe(false);
  });

  it('the guide\'s step 3 finds the fake agent, tests it and finishes with it', async (ctx) => {
    const s = await setUp({ prepare: (_home, bin) => fakeAgent(bin, 'claude'), onboarded: false });
    await skipWithout(() => ctx.skip(), s, 'ai_detect_local_env');
    await s.page.getByRole('navigation', { name: '新手引导步骤' }).getByRole('button', { name: '3. 本地 AI Agent' }).click();
    const step = s.page.getByRole('region', { name: '连接本地 AI Agent' });
    await step.getByText('当前选中：Claude Code，启用后即刻陪你聊天与整理').waitFor();
    await step.getByRole('button', { name: '测试连接' }).click();
    await step.getByText(/^已连通 · \d+ ms$/).waitFor();
    await step.getByRole('button', { name: '启用 Claude Code 并走进草地' }).click();
    await s.page.locator('.onboarding-layer').waitFor({ state: 'detached' });
    const saved = await snapshot(s.served);
    expect(saved.settings.ai).toMatchObject({ enabled: true, provider: 'localAgent', agentPreset: 'claude' });
  });
});

describe('the worry note', () => {
  it('echoes the written line with the service\'s words', async () => {
    const s = await setUp();
    await s.served.ipc('save_settings', {
      settings: {
        ...(await snapshot(s.served)).settings,
        ai: { ...(await snapshot(s.served)).settings.ai, enabled: true, provider: 'openaiCompatible', baseUrl: `${fake!.origin}/v1`, apiKey: KEY, model: 'test-model' },
      },
    });
    fake!.script((req) =>
      promptOf(req).includes('周报还没写完')
        ? completion(JSON.stringify({ lines: ['先把它放在杯垫下，我替你看着。', '等会儿再回来也不迟。'] }))
        : completion(GREETING),
    );
    await s.served.ipc('open_main', { page: 'rest' });
    await s.page.getByRole('button', { name: /脑子很乱，先把事搁下/ }).click();
    await s.page.getByLabel('想暂时丢下来的那半句话（可留空）').fill('周报还没写完');
    await s.page.getByRole('button', { name: '请小水獭接住这句话' }).click();
    const echo = s.page.getByRole('status', { name: '小水獭的轻声回应' });
    await echo.getByText(/先把它放在杯垫下，我替你看着/).waitFor();
    await echo.getByText(/等会儿再回来也不迟/).waitFor();
  });
});
