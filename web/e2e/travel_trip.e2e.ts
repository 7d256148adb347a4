// A whole trip on the travel page against the test build, its map and weather
// services played by stand-ins on 127.0.0.1: the home is searched and set,
// the pet leaves, the trip's look-ups bring back the area and the weather,
// the clock is moved past the return, the page prints the receipt, it is torn
// off and found in the ticket book.
//
// VEMORA_E2E_SHOTS=<folder> also saves a picture of every state at 960 x 640
// and 1200 x 800.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { FAKE_PLACE, startGeoFakes, type GeoFakes } from './geo_fakes';
import { openSurface, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

let fakes: GeoFakes | null = null;
const browser = useBrowser(async () => {
  await fakes?.stop();
  fakes = null;
});

interface Trip {
  readonly id: string;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly place: { readonly name: string; readonly admin: string | null };
  readonly weather?: string | null;
}

interface Snap {
  readonly now: number;
  readonly settings: Record<string, unknown> & { readonly access: Record<string, unknown> };
  readonly travel: { readonly active: Trip | null; readonly receipts: readonly { readonly no: number; readonly tornAt: number | null }[] };
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<unknown> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
  return body;
}

const SIZES = [
  { width: 960, height: 640 },
  { width: 1200, height: 800 },
] as const;

async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.VEMORA_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  const before = page.viewportSize();
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await page.screenshot({ path: join(dir, `travel-${size.width}-${name}.png`) });
  }
  if (before) await page.setViewportSize(before);
}

describe('a trip from the travel page', () => {
  it('searches a home, leaves, comes back with the stand-ins\' place and weather, and files the receipt in the book', async () => {
    fakes = await startGeoFakes();
    const served = await startServe({ args: fakes.args });
    await ok(served, 'complete_onboarding');
    // Printed on the page rather than in the receipt window.
    await ok(served, 'travel_set_desktop_receipt', { enabled: false });
    // One glass of water pays a first trip.
    await ok(served, 'confirm_care', { types: ['water'], amountMl: 250, operationId: 'e2e-travel-water' });

    const page = await browser.context.newPage();
    await page.setViewportSize(SIZES[1]);
    await openSurface(page, served, '#main');
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '旅行' }).click();
    await page.locator('[data-page="travel"]').waitFor();

    await page.getByLabel('搜索出发地').fill('西湖');
    await page.getByRole('button', { name: '搜索', exact: true }).click();
    const results = page.getByRole('group', { name: '出发地搜索结果' });
    await results.getByRole('button', { name: /西湖/ }).click();
    await expect.poll(() => page.getByText('已选定 西湖 · 杭州市，点下方确认即可。').count()).toBe(1);
    await shot(page, 'form');
    await page.getByRole('button', { name: '从这儿出发' }).click();

    await page.getByRole('button', { name: '好呀，我知道啦' }).click();
    await page.getByRole('button', { name: '让它出门' }).waitFor();
    await shot(page, 'departure');
    await page.getByRole('button', { name: '让它出门' }).click();
    await page.getByRole('region', { name: '已经出发' }).waitFor();
    await page.locator('[data-scene="road-away"]').first().waitFor();
    await shot(page, 'outbound');

    // The trip's look-ups run after the start; wait until they wrote the area.
    const trip = await until('the trip to carry the stand-in area', async () => {
      const active = (await snapshot(served)).travel.active;
      return active && active.place.admin === FAKE_PLACE.admin ? active : null;
    });
    expect(trip.place.name).toBe(FAKE_PLACE.name);

    const now = (await snapshot(served)).now;
    const toReturning = Math.ceil(trip.startedAt + 0.75 * (trip.endsAt - trip.startedAt) - now);
    expect(await testPost(served, '/test/clock', { advanceMs: Math.max(0, toReturning) })).toBe(200);
    await page.locator('[data-scene="road-home"]').first().waitFor();
    await expect.poll(() => page.getByText('HEADING HOME').count()).toBeGreaterThan(0);
    await shot(page, 'returning');

    const later = (await snapshot(served)).now;
    expect(await testPost(served, '/test/clock', { advanceMs: trip.endsAt - later + 2000 })).toBe(200);
    const overlay = page.getByRole('dialog', { name: '旅行小票' });
    await overlay.waitFor();
    await shot(page, 'printing');
    await overlay.getByRole('button', { name: '撕下，收进小票册' }).waitFor();
    await expect.poll(() => overlay.getByText(FAKE_PLACE.name).count()).toBeGreaterThan(0);
    await expect.poll(() => overlay.getByText(FAKE_PLACE.weather).count()).toBeGreaterThan(0);
    await shot(page, 'overlay');
    await overlay.getByRole('button', { name: '撕下，收进小票册' }).click();
    await overlay.waitFor({ state: 'detached' });
    await until('the receipt to be torn', async () => ((await snapshot(served)).travel.receipts[0]?.tornAt ?? null) !== null);
    await shot(page, 'arrived');

    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '票册' }).click();
    const book = page.getByRole('dialog', { name: '旅行票册' });
    await book.waitFor();
    const mounted = book.locator('[data-receipt-no="1"]');
    await expect.poll(() => mounted.locator('.ticket-mount__meta > span').first().textContent()).toMatch(/^No\. 0001 · \d{4}-\d{2}-\d{2}$/);
    await expect.poll(() => mounted.getByText(FAKE_PLACE.name).count()).toBeGreaterThan(0);
    await shot(page, 'book');
    await page.keyboard.press('Escape');
    await book.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: /打开路边收藏盒/ }).click();
    await page.getByRole('dialog', { name: '路边收藏' }).waitFor();
    await shot(page, 'box');
    await page.keyboard.press('Escape');

    // The home scene opens the same book, with a way back to the bridge.
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '小家' }).click();
    await page.locator('[data-page="life"]').first().waitFor();
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '票册' }).click();
    await book.waitFor();
    await book.getByRole('button', { name: '去木桥边让它出门' }).click();
    await page.locator('[data-page="travel"]').waitFor();

    const settings = (await snapshot(served)).settings;
    await ok(served, 'save_settings', { settings: { ...settings, access: { ...settings.access, fontScale: 200 } } });
    await expect.poll(() => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-scale').trim())).toBe('2');
    await shot(page, 'font-200');

    // The stand-ins were asked, and nothing else was.
    expect(fakes.photon.seen.length).toBeGreaterThan(0);
    expect(fakes.overpass.seen.some((r) => r.method === 'POST')).toBe(true);
    expect(fakes.openMeteo.seen.length).toBeGreaterThan(0);
  });
});
