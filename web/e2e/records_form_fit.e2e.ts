// The records flap's back-fill form against the test build at the two
// window sizes the shell uses: a time picked too far ahead is refused with
// the back-fill's line, and its two buttons (夹进小册 / 取消) stay inside
// the book's visible area beside it, on top and pressable, so the user can
// change the time and send again or leave without scrolling.
// VEMORA_E2E_SHOTS=<folder> also saves a picture of each size.

import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { openMainPage } from './main_page';
import { useBrowser, until } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();

const SIZES = [
  { width: 960, height: 640 },
  { width: 1200, height: 800 },
] as const;

interface Box {
  readonly top: number;
  readonly bottom: number;
  readonly left: number;
  readonly right: number;
}

/** The part of `target` on screen: inside the viewport and every scrolling box around it. */
async function visibleBox(target: Locator): Promise<{ own: Box; seen: Box }> {
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const own = { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
    const seen = { top: 0, bottom: window.innerHeight, left: 0, right: window.innerWidth };
    for (let at = el.parentElement; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (!/(auto|scroll|hidden|clip)/.test(style.overflowY + style.overflowX)) continue;
      const c = at.getBoundingClientRect();
      seen.top = Math.max(seen.top, c.top);
      seen.bottom = Math.min(seen.bottom, c.bottom);
      seen.left = Math.max(seen.left, c.left);
      seen.right = Math.min(seen.right, c.right);
    }
    return { own, seen };
  });
}

/** Whether the middle of `target` is what a click there lands on. */
function onTop(target: Locator): Promise<boolean> {
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (hit === el || el.contains(hit));
  });
}

async function expectInView(target: Locator, what: string): Promise<void> {
  const { own, seen } = await visibleBox(target);
  expect(own.top, `${what}: top`).toBeGreaterThanOrEqual(seen.top - 0.5);
  expect(own.bottom, `${what}: bottom`).toBeLessThanOrEqual(seen.bottom + 0.5);
  expect(own.left, `${what}: left`).toBeGreaterThanOrEqual(seen.left - 0.5);
  expect(own.right, `${what}: right`).toBeLessThanOrEqual(seen.right + 0.5);
  expect(await onTop(target), `${what}: on top`).toBe(true);
}

async function shoot(page: Page, name: string): Promise<void> {
  const dir = process.env.VEMORA_E2E_SHOTS;
  if (dir) await page.screenshot({ path: join(dir, `${name}.png`) });
}

describe('the back-fill form keeps its buttons in view', () => {
  it.each(SIZES)('at $width × $height, with the refusal of a time ahead', async (size) => {
    const { s, p, errors } = await openMainPage(browser, size);

    await p.getByRole('button', { name: '翻翻小册' }).click();
    const book = p.getByRole('dialog', { name: '共用小册' });
    await book.getByRole('button', { name: '完整记录、补记与导出' }).click();
    const flap = book.getByRole('region', { name: '完整记录与导出' });
    await flap.getByRole('button', { name: '补记一笔' }).click();
    const fill = flap.getByRole('region', { name: '补记一次关怀' });
    const send = fill.getByRole('button', { name: '夹进小册' });
    const cancel = fill.getByRole('button', { name: '取消' });
    await send.waitFor();
    await shoot(p, `records-fill-open-${size.width}x${size.height}`);
    await expectInView(send, 'the send button as the form opens');
    await expectInView(cancel, 'the cancel button as the form opens');

    // Two hours ahead on the page's own clock, as the field writes a time.
    const ahead = await p.evaluate(() => {
      const d = new Date(Date.now() + 2 * 3_600_000);
      const two = (n: number) => String(n).padStart(2, '0');
      return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`;
    });
    await fill.getByLabel('大概是什么时候').fill(ahead);
    await send.click();
    const refusal = fill.getByRole('alert');
    await refusal.getByText('补记时间请选在现在之前').waitFor();
    // Two frames on, so a scroll the refusal asks for has been drawn.
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await shoot(p, `records-fill-refused-${size.width}x${size.height}`);
    await expectInView(refusal, 'the refusal');
    await expectInView(send, 'the send button beside the refusal');
    await expectInView(cancel, 'the cancel button beside the refusal');

    // Both still work where they are: a time picked again is sent.
    await fill.getByRole('button', { name: '一小时前' }).click();
    await send.click();
    await p.getByText('已轻轻补记进小册').waitFor();
    await until('the back-fill to be saved', async () => {
      const { events } = (await s.ipc('get_snapshot')).body as { events: readonly { backfill: boolean }[] };
      return events.some((e) => e.backfill);
    });
    expect(errors).toEqual([]);
    await p.close();
    await s.stop();
  }, 120_000);
});
