// Where the receipts' buttons and the ticket book's parts land on screen,
// against the test build: the receipt window at the size the shell gives it,
// the main window's off-work overlay, and the ticket book holding a year of
// trips, at 960 x 640 and 1200 x 800 and at text sizes 100 and 200. Every
// button must be in view without scrolling, and nothing may lie over the
// book's words.
//
// VEMORA_E2E_SHOTS=<folder> also saves a picture of every state.

import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { startGeoFakes, type GeoFakes } from './geo_fakes';
import { openSurface, quitKeepingData, shellWindow, startServe, testPost, until, useBrowser, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

let fakes: GeoFakes | null = null;
const browser = useBrowser(async () => {
  await fakes?.stop();
  fakes = null;
});

const SIZES = [
  { width: 960, height: 640 },
  { width: 1200, height: 800 },
] as const;

interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

type Snap = Record<string, unknown> & {
  readonly now: number;
  readonly settings: Record<string, unknown> & { readonly access: Record<string, unknown> };
  readonly travel: { readonly active: { readonly endsAt: number } | null; readonly receipts: readonly { readonly no: number }[] };
  readonly receipt: { readonly active: boolean; readonly receipt: { readonly no: number } | null };
};

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<void> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
}

async function textSize(s: Served, page: Page, scale: number): Promise<void> {
  const settings = (await snapshot(s)).settings;
  await ok(s, 'save_settings', { settings: { ...settings, access: { ...settings.access, fontScale: scale } } });
  await expect
    .poll(() => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-scale').trim()), { timeout: 15_000 })
    .toBe(String(scale / 100));
}

async function rect(l: Locator): Promise<Rect> {
  const r = await l.evaluate((el) => {
    const b = el.getBoundingClientRect();
    return { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
  });
  return r;
}

/** Every matching element lies wholly inside the viewport, with nothing scrolled. */
async function allInView(page: Page, l: Locator, what: string): Promise<void> {
  const view = page.viewportSize()!;
  const rects = await l.evaluateAll((els) =>
    els.map((el) => {
      const b = el.getBoundingClientRect();
      return { text: el.textContent ?? '', left: b.left, top: b.top, right: b.right, bottom: b.bottom };
    }),
  );
  expect(rects.length, what).toBeGreaterThan(0);
  for (const r of rects) {
    expect(r.top >= -0.5 && r.left >= -0.5 && r.bottom <= view.height + 0.5 && r.right <= view.width + 0.5, `${what} "${r.text}" at ${JSON.stringify(r)} in ${view.width}x${view.height}`).toBe(true);
  }
}

function overlaps(a: Rect, b: Rect): boolean {
  return a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
}

/** An inline element drawn as one line box: its words did not break. */
async function oneLine(l: Locator): Promise<boolean> {
  return l.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const tops = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
    return tops.size === 1;
  });
}

async function shot(page: Page, name: string): Promise<void> {
  const dir = process.env.VEMORA_E2E_SHOTS;
  if (!dir) return;
  await mkdir(dir, { recursive: true });
  const size = page.viewportSize()!;
  await page.screenshot({ path: join(dir, `fit-${name}-${size.width}x${size.height}.png`) });
}

/** A program whose pet came home from one trip through the stand-in map services, its receipt printed. */
async function backFromATrip(options: { desktopReceipt?: boolean } = {}): Promise<Served> {
  fakes = await startGeoFakes();
  const s = await startServe({ args: fakes.args });
  await ok(s, 'complete_onboarding');
  await ok(s, 'travel_set_intro_seen');
  if (options.desktopReceipt === false) await ok(s, 'travel_set_desktop_receipt', { enabled: false });
  await ok(s, 'travel_set_home', { label: '家', city: '杭州', lat: 30.27, lon: 120.15, source: 'manual' });
  await ok(s, 'confirm_care', { types: ['water'], amountMl: 250, operationId: 'e2e-fit-water' });
  await ok(s, 'travel_start_random', { nonce: Date.now() });
  const trip = await until('the trip with its place', async () => {
    const active = (await snapshot(s)).travel.active as (Snap['travel']['active'] & { place: { admin: string | null } }) | null;
    return active && active.place.admin ? active : null;
  });
  expect(await testPost(s, '/test/clock', { advanceMs: trip.endsAt - (await snapshot(s)).now + 2000 })).toBe(200);
  await until('the receipt printed', async () => (await snapshot(s)).travel.receipts.length === 1);
  return s;
}

/**
 * The store of a program back from one trip, with that trip copied into
 * three a week for a year (156 receipts, all torn off), and the program
 * started again on it.
 */
async function yearOfTrips(): Promise<Served> {
  const first = await backFromATrip({ desktopReceipt: false });
  const dataHome = first.dataHome;
  await quitKeepingData(first);
  const file = join(dataHome, 'com.moravi.desktop', 'mora-vi.json');
  const store = JSON.parse(await readFile(file, 'utf8'));
  const real = store.travel.trips.find((t: { receipt?: unknown }) => t.receipt);
  const day = 86_400_000;
  const copies = [];
  for (let i = 155; i >= 1; i -= 1) {
    const back = Math.round((i * 7 * day) / 3);
    const t = structuredClone(real);
    t.id = `${real.id}_y${i}`;
    t.startedAt -= back;
    t.endsAt -= back;
    t.receipt.printedAt -= back;
    copies.push(t);
  }
  // Numbered in the order they came home: the real one is the newest.
  const all = [...copies, real];
  all.forEach((t, i) => {
    t.receipt.no = i + 1;
    t.receipt.tornAt = t.endsAt + 60_000;
  });
  store.travel.trips = [...store.travel.trips.filter((t: { receipt?: unknown }) => !t.receipt), ...all];
  store.travel.nextReceiptNo = all.length + 1;
  await writeFile(file, JSON.stringify(store, null, 2));
  return startServe({ dataHome, args: fakes!.args });
}

describe('receipts and the ticket book fit their windows', () => {
  it('the receipt window keeps every action of a trip and a weekly receipt in view at the size the shell gives it', async () => {
    const s = await backFromATrip();
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The window comes up once its page has drawn the receipt; the page then
    // takes the size the shell gave it.
    await openSurface(page, s, '#receipt');
    const shell = await until('the receipt window', async () => {
      const w = await shellWindow(s, 'receipt');
      return w?.visible ? w : null;
    });
    await page.setViewportSize({ width: shell.rect.width, height: shell.rect.height });
    const actions = page.getByRole('group', { name: '小票操作' });
    for (const scale of [100, 200]) {
      await textSize(s, page, scale);
      await actions.getByRole('button', { name: '撕下，收进小票册' }).waitFor();
      await allInView(page, actions.getByRole('button'), `trip receipt at ${scale}`);
      await shot(page, `receipt-trip-${scale}`);
    }
    await actions.getByRole('button', { name: '撕下，收进小票册' }).click();
    await until('the trip receipt put away', async () => (await snapshot(s)).receipt.active === false);

    for (const scale of [200, 100]) {
      await textSize(s, page, scale);
      await ok(s, 'receipt_print_weekly', { weekStart: null });
      await actions.getByRole('button', { name: '收好本周小票' }).waitFor();
      await allInView(page, actions.getByRole('button'), `weekly receipt at ${scale}`);
      await shot(page, `receipt-weekly-${scale}`);
      await actions.getByRole('button', { name: '收好本周小票' }).click();
      await until('the weekly receipt put away', async () => (await snapshot(s)).receipt.active === false);
    }
    expect(errors).toEqual([]);
  });

  it("the main window's off-work overlay shows its buttons without scrolling", async () => {
    const s = await startServe();
    await ok(s, 'complete_onboarding');
    // Printed on the page rather than in the receipt window.
    await ok(s, 'travel_set_desktop_receipt', { enabled: false });
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewportSize(SIZES[0]);
    await openSurface(page, s, '#main');
    await page.getByRole('button', { name: '翻翻小册' }).click();
    const book = page.getByRole('dialog', { name: '共用小册' });
    await book.locator('.print-btn--offwork').click();
    const overlay = page.getByRole('dialog', { name: '今日收工小票' });
    await overlay.getByRole('button', { name: '保存小票图片' }).waitFor();
    for (const scale of [100, 200]) {
      await textSize(s, page, scale);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await allInView(page, overlay.getByRole('button'), `off-work overlay at ${scale}`);
        await shot(page, `offwork-${scale}`);
      }
    }
    expect(errors).toEqual([]);
  });

  it('the ticket book with a year of trips: the ribbon covers no words, the close button stays by the title, the atlas shows the themes met and each mounted receipt its buttons', async () => {
    const s = await yearOfTrips();
    expect((await snapshot(s)).travel.receipts.length).toBe(156);
    const page = await browser.context.newPage();
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewportSize(SIZES[0]);
    await openSurface(page, s, '#main');
    await page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '票册' }).click();
    const book = page.getByRole('dialog', { name: '旅行票册' });
    await book.getByText('共贴了 156 张完整小票').waitFor();
    const ribbon = book.locator('.ticket-book__ribbon');
    const badge = book.locator('.ticket-book__badge');
    const atlasButton = book.getByRole('button', { name: /^主题图鉴 \d+ \/ 10$/ });
    const close = book.getByRole('button', { name: '合上旅行票册' });
    const title = book.locator('.ticket-book__title h2');
    const titleBlock = book.locator('.ticket-book__title');

    for (const scale of [100, 200]) {
      await textSize(s, page, scale);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        const where = `${scale} at ${size.width}x${size.height}`;
        const r = await rect(ribbon);
        for (const words of [badge, atlasButton, title]) {
          expect(overlaps(r, await rect(words)), `the ribbon over "${await words.textContent()}" at ${where}`).toBe(false);
        }
        // The close button stays in the cover's top right corner, beside the
        // title rather than under it, and covers nothing there.
        const c = await rect(close);
        const t = await rect(titleBlock);
        expect(c.top < t.bottom && c.bottom > t.top, `close beside the title at ${where}`).toBe(true);
        for (const words of [badge, atlasButton, title, book.getByRole('button', { name: '翻回《日记本》' })]) {
          if ((await words.count()) === 0) continue;
          expect(overlaps(c, await rect(words)), `the close button over "${await words.textContent()}" at ${where}`).toBe(false);
        }
        for (const mount of await book.locator('.ticket-mount').all()) {
          expect(await oneLine(mount.locator('.ticket-mount__no')), `one line for the number at ${where}`).toBe(true);
          expect(await oneLine(mount.locator('.ticket-mount__theme')), `one line for the theme at ${where}`).toBe(true);
          await allInView(page, mount.getByRole('button'), `mounted receipt at ${where}`);
          // The paper shows from its top, below the meta line.
          const paper = await rect(mount.locator('.receipt-paper'));
          const meta = await rect(mount.locator('.ticket-mount__meta'));
          expect(paper.top >= meta.bottom - 0.5 && paper.top < (page.viewportSize()!.height * 2) / 3, `the paper's top in view at ${where}`).toBe(true);
        }
        await shot(page, `book-${scale}`);
      }
    }

    // The atlas at ordinary text size: every theme met is in view in the drawer.
    await textSize(s, page, 100);
    for (const size of SIZES) {
      await page.setViewportSize(size);
      if ((await atlasButton.getAttribute('aria-expanded')) !== 'true') await atlasButton.click();
      const atlas = book.getByRole('region', { name: '小票主题图鉴' });
      const box = await rect(atlas);
      const met = atlas.locator('.ticket-atlas__card:not(.is-locked)');
      expect(await met.count()).toBeGreaterThanOrEqual(2);
      for (const card of await met.all()) {
        const c = await rect(card);
        expect(c.top >= box.top - 0.5 && c.bottom <= box.bottom + 0.5, `"${await card.textContent()}" in the drawer at ${size.width}x${size.height}`).toBe(true);
      }
      await allInView(page, book.locator('.ticket-mount').getByRole('button'), `mounted receipts under the open atlas at ${size.width}x${size.height}`);
      await shot(page, 'book-atlas');
    }
    expect(errors).toEqual([]);
  }, 240_000);
});
