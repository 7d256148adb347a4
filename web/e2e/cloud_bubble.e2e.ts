// The cloud bubble against the test build of the program: its scripted clock
// lets a care fall due without waiting, and its shell report says which
// windows are shown.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openSurface, shellWindow, useBrowser, startServe, testPost, until, type Served } from './serve';

// The test build speaks the same protocol with a scripted clock; it is the
// program these paths need.
if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();
let served: Served | null = null;
let page: Page | null = null;


interface Snap {
  readonly prompt: { readonly id: string; readonly recommended: string } | null;
  readonly cloud: { readonly active: boolean; readonly preview: { readonly id: string } | null };
  readonly water: { readonly todayMl: number };
  readonly settings: Record<string, unknown> & { care: Record<string, Record<string, unknown>> };
}

async function windowVisible(s: Served, label: string): Promise<boolean> {
  return (await shellWindow(s, label))?.visible ?? false;
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

describe('cloud bubble against vemora-test --serve', () => {
  it('shows the water prompt, records a cup with its card, then closes itself', async () => {
    served = await startServe();
    // The test endpoints answer 503 until start-up has made the host.
    await until('the test endpoints', async () => (await testPost(served!, '/test/probe', { idleMs: 0 })) === 200);
    expect((await served.ipc('complete_onboarding')).status).toBe(200);
    // At work whatever the hour, and only water on, so the care that falls
    // due is the one this path answers.
    const { settings } = await snapshot(served);
    const care = { ...settings.care, eyes: { ...settings.care.eyes, enabled: false }, movement: { ...settings.care.movement, enabled: false } };
    const work = { ...(settings.work as Record<string, unknown>), mode: 'unlimited' };
    expect((await served.ipc('save_settings', { settings: { ...settings, care, work } })).status).toBe(200);

    page = await browser.context.newPage();
    await page.setViewportSize({ width: 360, height: 260 });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openSurface(page, served, '#cloud');
    await page.locator('.cloud-window[data-preview="0"]').waitFor({ state: 'attached' });

    // Scripted time runs a tick per second; ten minutes at a time until water is due.
    let prompt: Snap['prompt'] = null;
    for (let step = 0; step < 18 && !prompt; step += 1) {
      expect(await testPost(served, '/test/clock', { advanceMs: 10 * 60_000 })).toBe(200);
      prompt = (await snapshot(served)).prompt;
    }
    if (!prompt) throw new Error('no care prompt was raised within three hours of scripted time');
    expect(prompt.recommended).toBe('water');
    await until('the cloud window shown', async () => (await windowVisible(served!, 'cloud')) === true);

    const before = (await snapshot(served)).water.todayMl;
    const drink = page.getByRole('button', { name: '咕咚，我喝了水' });
    await drink.waitFor();
    await page.getByText('按杯量记下 250 mL').waitFor();
    const closed = page.waitForRequest((r) => r.url().endsWith('/ipc/cloud_close'), { timeout: 15_000 });
    await drink.click();

    await page.getByText('咕咚 · 已记下 250 mL').waitFor();
    await page.getByText('轻点任意处可提前关闭').waitFor();
    const after = await snapshot(served);
    expect(after.water.todayMl).toBe(before + 250);
    expect(after.prompt).toBeNull();
    // The card holds the window although nothing is left to show.
    await until('the cloud window shown', async () => (await windowVisible(served!, 'cloud')) === true);

    await closed;
    await until('the bubble window to hide', async () => !(await windowVisible(served!, 'cloud')));
    expect(errors).toEqual([]);
  }, 180_000);

  it('the preview opened by the settings shows the sample and closes its own window', async () => {
    served = await startServe();
    expect((await served.ipc('complete_onboarding')).status).toBe(200);
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 360, height: 260 });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openSurface(page, served, '#cloud-preview');
    await page.locator('.cloud-window[data-preview="1"]').waitFor({ state: 'attached' });
    expect(await page.locator('.cloud-bubble').count()).toBe(0);

    expect((await served.ipc('cloud_preview', { action: 'gaze', position: 'topLeft' })).status).toBe(200);
    await page.getByRole('region', { name: '动作预览：眼睛累啦，陪我望望窗外？。只能关闭，不会写入记录' }).waitFor();
    await page.getByText('好呀，陪你望望窗外 · 不写入记录，不排期').waitFor();
    expect(await page.locator('.cloud-bubble--otter-left').count()).toBe(1);
    await until('the cloud-preview window shown', async () => (await windowVisible(served!, 'cloud-preview')) === true);

    await page.getByRole('button', { name: '关闭预览' }).last().click();
    await page.locator('.cloud-bubble').waitFor({ state: 'detached' });
    expect((await snapshot(served)).cloud.preview).toBeNull();
    await until('the cloud-preview window hidden', async () => (await windowVisible(served!, 'cloud-preview')) === false);
    expect(errors).toEqual([]);
  });
});
