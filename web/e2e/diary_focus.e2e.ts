// Today's diary page on a full day, against the test build: the note field
// takes the focus as the book opens, and nothing scrolls the page away from
// its date, from the first frame the book is drawn in to the last one looked
// at. Also on a page loaded before midnight and opened on the new day.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { openSurface, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();

const SIZE = { width: 1200, height: 800 } as const;
const RECORDS = 15;

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<Record<string, unknown>> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
  return body as Record<string, unknown>;
}

async function programNow(s: Served): Promise<number> {
  return (await ok(s, 'get_snapshot')).now as number;
}

const DAY = 86_400_000;

/**
 * The program on universal time with its clock set back to `minutes` past
 * yesterday's midnight (a move back runs no monitor ticks), onboarding done
 * and at work all day. Answers that midnight.
 */
async function start(minutes: number): Promise<{ s: Served; midnight: number }> {
  const s = await startServe({ env: { TZ: 'UTC' } });
  await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
  const real = await programNow(s);
  const midnight = real - (real % DAY) - DAY;
  expect(await testPost(s, '/test/clock', { setMs: midnight + minutes * 60_000 })).toBe(200);
  await ok(s, 'complete_onboarding');
  const settings = (await ok(s, 'get_snapshot')).settings as Record<string, Record<string, unknown>>;
  await ok(s, 'save_settings', { settings: { ...settings, work: { ...settings.work, mode: 'unlimited' } } });
  return { s, midnight };
}

async function openPage(s: Served): Promise<{ p: Page; errors: string[] }> {
  const p = await browser.context.newPage();
  await p.setViewportSize(SIZE);
  // The page counts its days in the program's zone.
  const cdp = await p.context().newCDPSession(p);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'UTC' });
  const errors: string[] = [];
  p.on('pageerror', (e) => errors.push(e.message));
  await p.addInitScript(() => {
    localStorage.setItem('tova:firstSceneHint', 'dismissed');
    localStorage.setItem('tova:restPrefs', JSON.stringify({ seen: true }));
  });
  await openSurface(p, s, '#main');
  await p.locator('.home-scene').waitFor();
  return { p, errors };
}

/** Fifteen back-filled cares, one every `stepMs` from `from`, each before the program's now. */
async function fillTheDay(s: Served, from: number, stepMs: number): Promise<void> {
  for (let i = 0; i < RECORDS; i += 1) {
    const at = from + i * stepMs;
    await ok(s, 'create_backfill', { types: i % 3 === 0 ? ['water'] : i % 3 === 1 ? ['eyes'] : ['movement'], startTime: at, endTime: at, amountMl: i % 3 === 0 ? 200 : null, note: null });
  }
}

interface Frame {
  readonly focusInNote: boolean;
  readonly dateInView: boolean;
  readonly title: string;
  readonly lines: number;
}

/** From now on, every animation frame notes where the focus is and whether the open book's date is in view. */
async function watchFrames(p: Page): Promise<void> {
  await p.evaluate(() => {
    const w = window as unknown as { __frames: unknown[] };
    w.__frames = [];
    const tick = () => {
      const title = document.querySelector<HTMLElement>('[role="dialog"][aria-label="共用小册"] .diary-title');
      if (title) {
        // In view: inside the window and inside every ancestor that clips.
        let r = title.getBoundingClientRect();
        const box = { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        let inView = box.top >= -0.5 && box.left >= -0.5 && box.bottom <= innerHeight + 0.5 && box.right <= innerWidth + 0.5;
        for (let el = title.parentElement; el && inView; el = el.parentElement) {
          const style = getComputedStyle(el);
          if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
          r = el.getBoundingClientRect();
          inView = box.top >= r.top - 0.5 && box.bottom <= r.bottom + 0.5 && box.left >= r.left - 0.5 && box.right <= r.right + 0.5;
        }
        const active = document.activeElement;
        w.__frames.push({
          focusInNote: active?.tagName === 'TEXTAREA' && active.getAttribute('aria-label') === '写一句今天',
          dateInView: inView,
          title: title.textContent ?? '',
          lines: document.querySelectorAll('.diary-log__line').length,
        });
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

const frames = (p: Page) => p.evaluate(() => (window as unknown as { __frames: Frame[] }).__frames);

/** Opens the book from the top bar and looks at it for a second of frames once today's fifteen lines are in. */
async function openAndWatch(p: Page, expectTitle: string): Promise<Frame[]> {
  const before = (await frames(p)).length;
  await p.getByRole('button', { name: '日记本', exact: true }).click();
  await p.waitForFunction((n) => document.querySelectorAll('.diary-log__line').length === n, RECORDS, { timeout: 20_000 });
  await p.waitForFunction(
    (n) => (window as unknown as { __frames: Frame[] }).__frames.filter((f) => f.lines === n).length >= 60,
    RECORDS,
    { timeout: 20_000 },
  );
  const seen = (await frames(p)).slice(before);
  expect(seen.length).toBeGreaterThan(0);
  expect(seen[0].title).toContain(expectTitle);
  return seen;
}

function expectSteady(seen: readonly Frame[]): void {
  seen.forEach((f, i) => {
    expect(f.focusInNote, `frame ${i}: the focus is not in the note field (${f.lines} lines)`).toBe(true);
    expect(f.dateInView, `frame ${i}: the date "${f.title}" is out of view (${f.lines} lines)`).toBe(true);
  });
}

const dateTitle = (ms: number) => {
  const d = new Date(ms);
  return `${d.getUTCFullYear()} 年 ${d.getUTCMonth() + 1} 月 ${d.getUTCDate()} 日`;
};

describe("today's diary page on a day with fifteen records", () => {
  it('opens with the focus in the note field and the date in view, in its first frame and every later one', async () => {
    const { s, midnight } = await start(16 * 60);
    await fillTheDay(s, midnight + 8 * 3_600_000, 25 * 60_000);
    const { p, errors } = await openPage(s);
    await watchFrames(p);
    const first = await openAndWatch(p, dateTitle(midnight));
    expectSteady(first);
    // Closed and opened again, the page starts at its top once more.
    await p.keyboard.press('Escape');
    await p.getByRole('dialog', { name: '共用小册' }).waitFor({ state: 'detached' });
    expectSteady(await openAndWatch(p, dateTitle(midnight)));
    expect(errors).toEqual([]);
  }, 120_000);

  it('the same on a page kept across midnight, the book opened before it and again on the new day', async () => {
    const { s, midnight: evening } = await start(23 * 60 + 50);
    const { p, errors } = await openPage(s);
    await watchFrames(p);
    // Before midnight: yesterday's page opened and closed.
    await p.getByRole('button', { name: '日记本', exact: true }).click();
    await p.getByRole('dialog', { name: '共用小册' }).locator('.diary-title').getByText(dateTitle(evening)).waitFor();
    await p.keyboard.press('Escape');
    await p.getByRole('dialog', { name: '共用小册' }).waitFor({ state: 'detached' });

    // Past midnight on the program's clock; the new day fills up.
    expect(await testPost(s, '/test/clock', { advanceMs: 20 * 60_000 })).toBe(200);
    const midnight = evening + DAY;
    expect(await programNow(s)).toBe(midnight + 10 * 60_000);
    await fillTheDay(s, midnight + 20_000, 30_000);
    // Once the page holds the new day (its book shows the fifteen lines), the book opens again.
    await p.getByRole('button', { name: '日记本', exact: true }).click();
    const book = p.getByRole('dialog', { name: '共用小册' });
    await book.locator('.diary-title').getByText(dateTitle(midnight)).waitFor();
    await p.waitForFunction((n) => document.querySelectorAll('.diary-log__line').length === n, RECORDS);
    await p.keyboard.press('Escape');
    await book.waitFor({ state: 'detached' });
    expectSteady(await openAndWatch(p, dateTitle(midnight)));
    expect(errors).toEqual([]);
  }, 120_000);
});
