// The records flap and a record opened by its route while their reads are
// held back, against the test build: from the first frame the list area holds
// the strips the page already has or the loading bars, never nothing and never
// the empty text, and the answer follows once the read is let through.

import { describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { openSurface, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();

const DAY = 86_400_000;

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<Record<string, unknown>> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
  return body as Record<string, unknown>;
}

/** Three cares of water this morning and, three weeks ago, three of movement. */
async function start(): Promise<Served> {
  const s = await startServe({ env: { TZ: 'UTC' } });
  await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
  const real = (await ok(s, 'get_snapshot')).now as number;
  // Wednesday noon of last week: this week began two days before.
  const midnight = real - (real % DAY) - DAY * (((new Date(real).getUTCDay() + 4) % 7) + 7);
  expect(new Date(midnight).getUTCDay()).toBe(3);
  expect(await testPost(s, '/test/clock', { setMs: midnight + 12 * 3_600_000 })).toBe(200);
  await ok(s, 'complete_onboarding');
  for (let i = 0; i < 3; i += 1) {
    const today = midnight + (8 + i) * 3_600_000;
    await ok(s, 'create_backfill', { types: ['water'], startTime: today, endTime: today, amountMl: 250, note: `今天第${i + 1}杯` });
    const old = midnight - 21 * DAY + (8 + i) * 3_600_000;
    await ok(s, 'create_backfill', { types: ['movement'], startTime: old, endTime: old, amountMl: null, note: `那天第${i + 1}次` });
  }
  return s;
}

type Area = 'panel' | 'loading' | 'empty' | 'strips' | 'nothing';

/** Held reads of one command: each waits until `release`. */
async function hold(p: Page, command: string): Promise<{ release: () => Promise<void>; readonly count: number }> {
  const held: Route[] = [];
  let released = false;
  await p.route(`**/ipc/${command}`, (route) => (released ? route.continue() : void held.push(route)));
  return {
    async release() {
      released = true;
      for (const route of held.splice(0)) await route.continue();
    },
    get count() {
      return held.length;
    },
  };
}

async function openPage(s: Served): Promise<Page> {
  const p = await browser.context.newPage();
  await p.setViewportSize({ width: 1200, height: 800 });
  const cdp = await p.context().newCDPSession(p);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'UTC' });
  await p.addInitScript(() => {
    localStorage.setItem('tova:firstSceneHint', 'dismissed');
    localStorage.setItem('tova:restPrefs', JSON.stringify({ seen: true }));
  });
  await openSurface(p, s, '#main');
  await p.locator('.home-scene').waitFor();
  // Every frame notes what the flap's list area holds, once the flap is drawn.
  await p.evaluate(() => {
    const w = window as unknown as { __areas: { area: string; strips: string[] }[] };
    w.__areas = [];
    const tick = () => {
      const flap = document.querySelector('[aria-label="完整记录与导出"]');
      if (flap) {
        const strips = Array.from(flap.querySelectorAll('.records-strip__when')).map((e) => e.textContent ?? '');
        const area = flap.querySelector('[aria-label="记录详情与更正"]')
          ? 'panel'
          : flap.querySelector('.inline-state--loading')
            ? 'loading'
            : flap.querySelector('.records__empty')
              ? 'empty'
              : strips.length > 0
                ? 'strips'
                : 'nothing';
        w.__areas.push({ area, strips });
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  return p;
}

const areas = (p: Page) => p.evaluate(() => (window as unknown as { __areas: { area: Area; strips: string[] }[] }).__areas);
const mark = async (p: Page) => (await areas(p)).length;
const since = async (p: Page, from: number) => (await areas(p)).slice(from);

/** Waits until `n` more frames were drawn. */
async function frames(p: Page, n: number): Promise<void> {
  const from = await mark(p);
  await p.waitForFunction((m) => (window as unknown as { __areas: unknown[] }).__areas.length >= m, from + n);
}

describe('the records flap while its read is held back', () => {
  it('opens on the strips this week holds, a filter without them on the loading bars, then the answers', async () => {
    const s = await start();
    const p = await openPage(s);
    const records = await hold(p, 'read_records');
    await ok(s, 'open_main', { page: 'life', param: 'book:records' });
    await until('the read sent', async () => records.count === 1);
    await frames(p, 20);
    const opened = await since(p, 0);
    expect(opened[0].area).toBe('strips');
    expect(new Set(opened.map((f) => f.area))).toEqual(new Set(['strips']));
    expect(opened.at(-1)!.strips.map((t) => t.split(' · ')[1])).toEqual(['“今天第3杯”', '“今天第2杯”', '“今天第1杯”']);

    // A filter this week holds none of, while records of it exist.
    const before = await mark(p);
    await p.getByRole('group', { name: '按关怀类型筛选' }).getByRole('button', { name: '活动' }).click();
    await until('the filter read sent', async () => records.count === 2);
    await frames(p, 20);
    // The old strips until the click is handled, then only the loading bars.
    expect((await since(p, before)).map((f) => f.area).join(' ')).toMatch(/^(strips )*(loading ?)+$/);
    const released = await mark(p);
    await records.release();
    await p.locator('.records-strip').nth(2).waitFor();
    const after = await since(p, released);
    expect(after.every((f) => f.area === 'loading' || f.area === 'strips')).toBe(true);
    expect(after.at(-1)!.strips.map((t) => t.split(' · ')[1])).toEqual(['“那天第3次”', '“那天第2次”', '“那天第1次”']);
  }, 120_000);

  it.each([
    ['in the window', 'water', 'panel'],
    ['out of the window', 'movement', 'loading'],
  ] as const)('a record opened by its route %s shows its panel or the loading bars from the first frame', async (_, filter, first) => {
    const s = await start();
    const { events } = (await ok(s, 'read_records', { filter })) as { events: { id: string; note: string }[] };
    const p = await openPage(s);
    const one = await hold(p, 'read_record');
    const list = await hold(p, 'read_records');
    await ok(s, 'open_main', { page: 'life', param: `book:record:${events[0].id}` });
    await p.locator('[aria-label="完整记录与导出"]').waitFor();
    await frames(p, 20);
    const seen = await since(p, 0);
    expect(seen[0].area).toBe(first);
    expect(new Set(seen.map((f) => f.area))).toEqual(new Set([first]));
    await list.release();
    await one.release();
    const panel = p.getByRole('region', { name: '记录详情与更正' });
    await panel.waitFor();
    expect(await panel.textContent()).toContain(`“${events[0].note}”`);
    expect((await since(p, 0)).every((f) => f.area === first || f.area === 'panel')).toBe(true);
  }, 120_000);
});
