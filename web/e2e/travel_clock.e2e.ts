// The travel page while the program's clock jumps, as it does when a laptop
// wakes from sleep: the page keeps drawing the trip from the moved clock and
// logs no error, for jumps of five minutes and more, on the bridge and during
// a trip.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { startGeoFakes, type GeoFakes } from './geo_fakes';
import { openSurface, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

let fakes: GeoFakes | null = null;
const browser = useBrowser(async () => {
  await fakes?.stop();
  fakes = null;
});

interface Snap {
  readonly now: number;
  readonly travel: { readonly active: { readonly id: string; readonly startedAt: number; readonly endsAt: number } | null };
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<void> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
}

/** Every error the page throws or logs, React's among them (a failed request is not the page's). */
function collectErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) errors.push(m.text());
  });
  return errors;
}

/** "还有约 {m} 分钟" as the trip bar words it, for whole minutes under an hour. */
const minutesLeft = (ms: number) => `还有约 ${Math.ceil(ms / 60_000)} 分钟`;

describe('the travel page across clock jumps', () => {
  it('draws the moved clock and throws nothing after jumps of five minutes and more', async () => {
    fakes = await startGeoFakes();
    const s = await startServe({ args: fakes.args });
    await ok(s, 'complete_onboarding');
    await ok(s, 'travel_set_intro_seen');
    await ok(s, 'travel_set_desktop_receipt', { enabled: false });
    await ok(s, 'travel_set_home', { label: '家', city: '杭州', lat: 30.27, lon: 120.15, source: 'manual' });
    await ok(s, 'confirm_care', { types: ['water'], amountMl: 250, operationId: 'e2e-clock-water' });

    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 800 });
    const errors = collectErrors(page);
    await openSurface(page, s, '#main');
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '旅行' }).click();
    await page.getByRole('button', { name: '让它出门' }).waitFor();

    // On the bridge, before any trip: a wake-up jump.
    expect(await testPost(s, '/test/clock', { advanceMs: 300_000 })).toBe(200);
    await page.getByRole('button', { name: '让它出门' }).click();
    const bar = page.getByRole('region', { name: '已经出发' });
    await bar.waitFor();
    const trip = await until('the trip to start', async () => (await snapshot(s)).travel.active);
    expect(trip.endsAt - trip.startedAt).toBeGreaterThan(15 * 60_000);

    // Jumps of five, six and seven minutes during the trip: the bar follows each.
    for (const jump of [300_000, 360_000, 420_000]) {
      expect(await testPost(s, '/test/clock', { advanceMs: jump })).toBe(200);
      const now = (await snapshot(s)).now;
      const left = trip.endsAt - now;
      if (left < 60_000 * 2) break;
      // The page's clock runs on between the two readings; either minute will do.
      const words = [minutesLeft(left), minutesLeft(left - 60_000)];
      await expect
        .poll(async () => (await bar.textContent())?.match(/还有约 \d+ 分钟/)?.[0] ?? '', { timeout: 10_000 })
        .toSatisfy((shown) => words.includes(String(shown)));
    }
    expect(errors).toEqual([]);
  });
});
