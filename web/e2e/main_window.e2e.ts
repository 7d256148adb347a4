import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser, openSurface, startServe, type Served } from './serve';

let dataHome: string | null = null;
const browser = useBrowser(async () => {
  if (dataHome) await rm(dataHome, { recursive: true, force: true });
  dataHome = null;
});
let served: Served | null = null;
let page: Page;

/** Clicks an item of the tray menu the program shows. */
async function clickTray(s: Served, id: string): Promise<number> {
  const res = await fetch(`http://127.0.0.1:${s.port}/shell/tray`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tova-Token': s.token },
    body: JSON.stringify({ id }),
  });
  await res.text();
  return res.status;
}


async function openPage(): Promise<Page> {
  page = await browser.context.newPage();
  return page;
}

describe('main window against vemora --serve', () => {
  it('renders from the first snapshot and follows snapshot and navigate events', async () => {
    served = await startServe();
    const p = await openPage();
    const errors: string[] = [];
    p.on('pageerror', (e) => errors.push(e.message));
    await p.goto(`${served.url}#main`);

    // A fresh data folder: the home scene with the onboarding layer over it.
    await p.locator('.main-window [data-page="life"]').waitFor();
    await p.locator('.onboarding-layer[data-replay="0"]').waitFor();
    expect(await p.getAttribute('html', 'data-time-of-day')).toMatch(/^(day|dusk|night)$/);
    expect(await p.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-scale').trim())).toBe('1');

    // The snapshot event drops the layer without a reload.
    expect((await served.ipc('complete_onboarding')).status).toBe(200);
    await p.locator('.onboarding-layer').waitFor({ state: 'detached' });

    // The tray's route reaches the open main window as a navigate event.
    expect((await served.ipc('open_main', { page: 'settings', param: 'about' })).status).toBe(200);
    const sheet = p.getByRole('dialog', { name: '小册或管理工具' });
    await sheet.waitFor();
    const snap = (await served.ipc('get_snapshot')).body as { settings: { nickname: string } };
    await p.getByRole('heading', { name: `${snap.settings.nickname} · 日记与设置` }).waitFor();
    await p.locator('.settings-page[data-section="about"]').waitFor();
    await p.waitForFunction(() => document.activeElement?.textContent?.includes('返回小家'));
    await p.keyboard.press('Escape');
    await sheet.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });

  it('with onboarding done before the start, the tray and open_main land the open tab on their pages', async () => {
    // Onboarding finished in an earlier run: this start builds no main window.
    dataHome = await mkdtemp(join(tmpdir(), 'vemora-e2e-data-'));
    served = await startServe({ dataHome });
    expect((await served.ipc('complete_onboarding')).status).toBe(200);
    await served.stop();
    served = await startServe({ dataHome });

    const p = await openPage();
    await openSurface(p, served, '#main');
    await p.locator('.main-window [data-page="life"]').waitFor();

    expect(await clickTray(served, 'rest')).toBe(200);
    await p.locator('.rest-nook[data-page="rest"]').waitFor();

    expect((await served.ipc('open_main', { page: 'settings', param: 'about' })).status).toBe(200);
    await p.getByRole('dialog', { name: '小册或管理工具' }).waitFor();
    await p.locator('.settings-page[data-section="about"]').waitFor();
    // The page took the route: nothing waits for a later page.
    expect((await served.ipc('take_pending_route')).body).toBeNull();
  });

  it('shows the error panel with a wrong token', async () => {
    served = await startServe();
    const p = await openPage();
    await p.goto(`${served.url.replace(/token=[0-9a-f]+/, 'token=0000')}#main`);
    await p.getByRole('heading', { name: '暂时连不上伙伴' }).waitFor();
    const caption = await p.locator('.frame-panel-caption').textContent();
    expect(caption).toMatch(/^初始化失败：.*401/);
    await p.getByRole('button', { name: '重新加载' }).waitFor();
  });

  it('shows the error panel when the back end cannot be reached', async () => {
    served = await startServe();
    const p = await openPage();
    // The page itself loads; every command and the event stream find nobody.
    await p.route(/\/(ipc\/|events)/, (route) => route.abort('connectionrefused'));
    await p.goto(`${served.url}#main`);
    await p.getByRole('heading', { name: '暂时连不上伙伴' }).waitFor();
    expect(await p.locator('.frame-panel-caption').textContent()).toMatch(/^初始化失败：无法连接后端/);
  });

  it('with the mock flag draws from the development imitation and never calls the back end', async () => {
    served = await startServe();
    const p = await openPage();
    const backEnd: string[] = [];
    p.on('request', (r) => {
      if (/\/(ipc\/|events)/.test(r.url())) backEnd.push(r.url());
    });
    await p.goto(`${served.url}&mock#main`);
    await p.locator('.main-window [data-page="life"]').waitFor();
    expect(await p.evaluate(() => typeof (window as unknown as { __careMock?: unknown }).__careMock)).toBe('object');
    expect(backEnd).toEqual([]);
  });
});
