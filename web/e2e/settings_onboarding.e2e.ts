// The first-run guide and the settings page in Chromium against the test
// build serving over loopback: the guide's draft survives a restart on the
// same origin, and the settings reach the program and its recorded desktop.

import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser, startServe, type Served } from './serve';

// The test build records the desktop (windows, notifications, launch at login)
// and reports it on GET /shell.
if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

interface ShellReport {
  readonly windows: { label: string; visible: boolean }[];
  readonly notifications: { title: string; body: string }[];
  readonly autostart: boolean;
}

interface SavedState {
  readonly onboardingDone: boolean;
  readonly settings: {
    nickname: string;
    care: { water: { intervalMin: number } };
    work: { mode: string };
    privacy: { detectionEnabled: boolean };
    notify: { system: boolean };
  };
}

const browser = useBrowser(async () => {
  if (dataHome) await rm(dataHome, { recursive: true, force: true });
  dataHome = null;
});
let served: Served | null = null;
let page: Page | null = null;
let dataHome: string | null = null;


async function shell(s: Served): Promise<ShellReport> {
  const res = await fetch(`http://127.0.0.1:${s.port}/shell?token=${s.token}`);
  return (await res.json()) as ShellReport;
}

/** Polls the recorded desktop until `ok` holds, for at most 10 s. */
async function shellUntil(s: Served, ok: (r: ShellReport) => boolean): Promise<ShellReport> {
  const end = Date.now() + 10_000;
  for (;;) {
    const report = await shell(s);
    if (ok(report) || Date.now() > end) return report;
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function state(s: Served): Promise<SavedState> {
  return (await s.ipc('get_snapshot')).body as SavedState;
}

describe('first run', () => {
  it('names the otter, keeps step 2 across a restart and finishes with manual use', async () => {
    dataHome = await mkdtemp(join(tmpdir(), 'vemora-e2e-data-'));
    served = await startServe({ dataHome });
    const port = served.port;
    page = await browser.context.newPage();
    await page.goto(`${served.url}#main`);

    await page.getByRole('button', { name: /草地上招手的小水獭/ }).click();
    await page.getByLabel('昵称').fill('小河');
    await page.getByRole('button', { name: '就叫这个' }).click();
    await page.getByText('以后就叫「小河」啦').waitFor();
    await page.getByRole('button', { name: '下一步：设置提醒与开机启动' }).click();
    await page.getByRole('group', { name: '喝水提醒间隔' }).getByRole('button', { name: '45分' }).click();
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tova:onboardingDraft') ?? '{}').care?.water?.intervalMin === 45);

    // The program ends and starts again on the same port: the same origin keeps the draft.
    await page.close();
    page = null;
    await served.stop();
    served = await startServe({ dataHome, port });
    page = await browser.context.newPage();
    await page.goto(`${served.url}#main`);
    const region = page.getByRole('region', { name: '设置提醒节奏与启动方式' });
    await region.waitFor();
    expect(await region.getByRole('group', { name: '喝水提醒间隔' }).getByRole('button', { name: '45分' }).getAttribute('aria-pressed')).toBe('true');

    await page.getByRole('button', { name: '继续手动使用' }).click();
    await page.locator('.onboarding-layer').waitFor({ state: 'detached' });
    const saved = await state(served);
    expect(saved.onboardingDone).toBe(true);
    expect(saved.settings.nickname).toBe('小河');
    expect(saved.settings.privacy.detectionEnabled).toBe(false);
    expect(saved.settings.notify.system).toBe(false);
    expect(saved.settings.work.mode).toBe('manual');
    expect(saved.settings.care.water.intervalMin).toBe(45);
    // The layer goes with the snapshot that says onboarding is done, which
    // may come before the command's own answer; the draft goes with the answer.
    await page.waitForFunction(() => localStorage.getItem('tova:onboardingDraft') === null);
  });
});

describe('settings page', () => {
  it('checks, saves, guards leaving, and reaches the desktop', async () => {
    served = await startServe();
    expect((await served.ipc('complete_onboarding')).status).toBe(200);
    page = await browser.context.newPage();
    await page.goto(`${served.url}#main`);
    await page.locator('.main-window [data-page="life"]').waitFor();
    await served.ipc('open_main', { page: 'settings', param: 'reminders' });

    const interval = page.getByLabel('喝水提醒间隔（分钟）');
    await interval.fill('47');
    await page.getByText('间隔需为 5 的倍数').waitFor();
    expect(await page.getByRole('button', { name: '保存设置' }).isDisabled()).toBe(true);
    await interval.fill('45');
    await page.getByRole('button', { name: '保存设置' }).click();
    await page.getByText('所有修改都已保存').waitFor();
    expect((await state(served)).settings.care.water.intervalMin).toBe(45);

    // A dirty section asks before it is left.
    await interval.fill('50');
    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '工作时间' }).click();
    const leave = page.getByRole('dialog', { name: '有未保存的修改' });
    await leave.getByRole('button', { name: '放弃修改并离开' }).click();
    await page.locator('.settings-page[data-section="work"]').waitFor();
    expect((await state(served)).settings.care.water.intervalMin).toBe(45);

    // Launch at login from the overview reaches the desktop.
    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '总览' }).click();
    await page.getByRole('switch', { name: '开机启动（总览快捷）' }).click();
    expect((await shellUntil(served, (r) => r.autostart)).autostart).toBe(true);

    // A preview opens the preview window, leaving the section hides it; the
    // sample notification is posted.
    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '通知与声音' }).click();
    await page.getByRole('button', { name: '预览喝水' }).click();
    const previewShown = (r: ShellReport) => r.windows.some((w) => w.label === 'cloud-preview' && w.visible);
    expect(previewShown(await shellUntil(served, previewShown))).toBe(true);
    await page.getByRole('button', { name: '预览提醒' }).click();
    await page.getByText('已发送预览提醒').waitFor();
    expect((await shellUntil(served, (r) => r.notifications.length > 0)).notifications.length).toBeGreaterThan(0);
    await page.getByRole('navigation', { name: '设置分类' }).getByRole('button', { name: '关于' }).click();
    expect(previewShown(await shellUntil(served, (r) => !previewShown(r)))).toBe(false);
  });
});
