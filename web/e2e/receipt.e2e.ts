// Yesterday's receipt against the test build of the program: water drunk a
// few minutes before local midnight, the day turns, the receipt window
// prints the receipt, saves it as a picture into the album and is put away.

import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { openSurface, shellWindow, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

let home: string | null = null;
const browser = useBrowser(async () => {
  if (home) await rm(home, { recursive: true, force: true });
  home = null;
});

interface Snap {
  readonly now: number;
  readonly receipt: { readonly active: boolean; readonly daily: { readonly date: string; readonly careCount: number } | null };
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

/** A fixed-offset zone in which it is 23:55 now, so local midnight is five minutes away. */
function zoneBeforeMidnight(now = new Date()): { tz: string; offsetMin: number } {
  const utcMin = now.getUTCHours() * 60 + now.getUTCMinutes();
  let offset = 23 * 60 + 55 - utcMin; // local minus UTC
  if (offset > 720) offset -= 1440;
  if (offset <= -720) offset += 1440;
  // POSIX zones count west of Greenwich as positive.
  const sign = offset > 0 ? '-' : '+';
  const a = Math.abs(offset);
  return { tz: `VMT${sign}${Math.floor(a / 60)}:${String(a % 60).padStart(2, '0')}`, offsetMin: offset };
}

function pngSize(bytes: Buffer): { width: number; height: number } {
  expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

/** Clicks a tray menu item; answered once its handler has run on the event loop, after every job posted before it. */
async function trayClick(s: Served, id: string): Promise<void> {
  const res = await fetch(`http://127.0.0.1:${s.port}/shell/tray`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tova-Token': s.token },
    body: JSON.stringify({ id }),
  });
  await res.text();
  expect(res.status).toBe(200);
}

describe('the receipt window', () => {
  it('comes up only over a receipt its page has drawn, and a receipt printed during the tear only once the tear has ended', async () => {
    const s = await startServe();
    expect((await s.ipc('complete_onboarding')).status).toBe(200);

    // Printed with no page to draw it: the window stays hidden (the tray's
    // "main" runs after whatever the print left the event loop).
    expect((await s.ipc('receipt_print_weekly', { weekStart: null })).status).toBe(200);
    await trayClick(s, 'main');
    expect((await shellWindow(s, 'receipt'))?.visible).toBe(false);

    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 420, height: 900 });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openSurface(page, s, '#receipt');
    await page.locator('.receipt-window[data-receipt-kind="weekly"] .receipt-paper').waitFor();
    await until('the receipt window shown', async () => (await shellWindow(s, 'receipt'))?.visible === true);
    const tear = page.getByRole('button', { name: '收好本周小票' });
    await tear.waitFor();

    // Torn, and the end of work's receipt printed at once: whenever the
    // shell shows the window, the page shows that receipt, not the paper
    // still being torn away.
    const dismissed = page.waitForResponse((r) => r.url().includes('/ipc/receipt_dismiss'));
    await tear.click();
    expect((await dismissed).status()).toBe(200);
    expect((await s.ipc('receipt_print_offwork')).status).toBe(200);
    let seen: { kind: string | null; leaving: boolean } | null = null;
    await until('the receipt window shown again', async () => {
      if (!(await shellWindow(s, 'receipt'))?.visible) return false;
      seen = await page.evaluate(() => {
        const w = document.querySelector('.receipt-window');
        return { kind: w?.getAttribute('data-receipt-kind') ?? null, leaving: !!w?.classList.contains('is-leaving') };
      });
      return true;
    });
    expect(seen).toEqual({ kind: 'offwork', leaving: false });
    expect(errors).toEqual([]);
    await s.stop();
  });


  it("prints yesterday's receipt after midnight, saves it into the album and puts it away", async () => {
    home = await mkdtemp(join(tmpdir(), 'vemora-e2e-home-'));
    const zone = zoneBeforeMidnight();
    const s = await startServe({ env: { TZ: zone.tz, HOME: home, XDG_CONFIG_HOME: join(home, '.config') } });
    const localHour = (ms: number) => new Date(ms + zone.offsetMin * 60_000).getUTCHours();
    await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);

    // Water before midnight; onboarding only after it, so the first day
    // with summaries is the next one.
    const drank = await s.ipc('confirm_care', { types: ['water'], amountMl: 300, operationId: 'e2e-receipt-water' });
    expect(drank.status).toBe(200);
    const before = await snapshot(s);
    expect(localHour(before.now)).toBe(23);
    expect(await testPost(s, '/test/clock', { advanceMs: 8 * 60_000 })).toBe(200);
    expect((await s.ipc('complete_onboarding')).status).toBe(200);
    const printed = await until('the receipt in its slot', async () => {
      expect(await testPost(s, '/test/clock', { advanceMs: 2_000 })).toBe(200);
      const snap = await snapshot(s);
      return snap.receipt.active && snap.receipt.daily ? snap.receipt.daily : null;
    });
    expect(printed.careCount).toBe(1);

    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 420, height: 900 });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openSurface(page, s, '#receipt');
    const paper = page.locator('.receipt-paper');
    await paper.waitFor();
    // The window comes up once the page has drawn the receipt.
    await until('the receipt window shown', async () => (await shellWindow(s, 'receipt'))?.visible === true);
    await page.getByRole('group', { name: '小票操作' }).waitFor();
    await expect(paper.getAttribute('data-receipt-theme')).resolves.toMatch(/^[a-z]+$/);
    expect(await page.locator('.rc-printer-label').textContent()).toBe('Vemora · 昨日总结');
    const paperWidth = await paper.evaluate((el) => (el as HTMLElement).offsetWidth);

    const saved = page.waitForResponse((r) => r.url().includes('/ipc/receipt_save_image'));
    await page.getByRole('button', { name: '保存小票图片' }).click();
    const answer = await saved;
    expect(answer.status()).toBe(200);
    await page.getByText('已保存小票图片').waitFor();
    const file = String(await answer.json());
    // Into the album under the user's pictures folder.
    expect(dirname(dirname(file))).toBe(join(home, 'Pictures'));
    expect(basename(file)).toBe(`vemora-daily-${printed.date}.png`);
    const bytes = await readFile(file);
    const size = pngSize(bytes);
    expect(size.width).toBe(3 * Math.max(340, paperWidth));
    expect(size.height).toBeGreaterThanOrEqual(3 * 420);

    // The picture is a drawn receipt, not an empty sheet: many colours and
    // dark ink among them.
    const look = await page.evaluate(async (b64) => {
      const img = new Image();
      img.src = `data:image/png;base64,${b64}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d')!;
      ctx.drawImage(img, 0, 0);
      const data = ctx.getImageData(0, 0, c.width, c.height).data;
      const colours = new Set<number>();
      let dark = 0;
      for (let i = 0; i < data.length; i += 4 * 7) {
        colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
        if (data[i + 3] > 200 && data[i] + data[i + 1] + data[i + 2] < 240) dark += 1;
      }
      return { colours: colours.size, dark };
    }, bytes.toString('base64'));
    expect(look.colours).toBeGreaterThan(200);
    expect(look.dark).toBeGreaterThan(500);

    const dismissed = page.waitForRequest((r) => r.url().includes('/ipc/receipt_dismiss'));
    await page.getByRole('button', { name: '收好，开始今天' }).click();
    expect(JSON.parse((await dismissed).postData() ?? '{}')).toEqual({ torn: false });
    await until('the receipt window hidden', async () => (await shellWindow(s, 'receipt'))?.visible === false);
    await paper.waitFor({ state: 'detached' });
    expect(errors).toEqual([]);
  });
});
