// The rest nook and the away sign against the test build of the program:
// the nook holds prompts back while it is open, a finished eye rest starts
// the eyes timer over, the focus comes back to the lantern, and the away
// sign's stretch is answered on the page and recorded.

import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { shellWindow, useBrowser, startServe, testPost, until, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();
let served: Served | null = null;
let page: Page | null = null;


interface CareItem {
  readonly elapsedMs: number;
  readonly intervalMin: number;
  readonly recorded: boolean;
}

interface Snap {
  readonly now: number;
  readonly prompt: unknown;
  readonly care: { readonly items: Record<'water' | 'eyes' | 'movement', CareItem> };
  readonly away: { readonly end: number | null; readonly asked: boolean; readonly inferredEventId: string | null } | null;
  readonly settings: Record<string, unknown> & { readonly work: Record<string, unknown> };
}

interface Stored {
  readonly events: readonly { readonly id: string; readonly types: readonly string[]; readonly confirmation: string | null; readonly confirmedByUser: boolean }[];
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function stored(s: Served): Promise<Stored> {
  return JSON.parse(await readFile(join(s.dataHome, 'com.moravi.desktop', 'mora-vi.json'), 'utf8')) as Stored;
}

/** The program at work whatever the hour, and the main window's page on the home scene. */
async function openHome(scriptedPageClock = true): Promise<{ s: Served; p: Page; errors: string[] }> {
  served = await startServe();
  await until('the test endpoints', async () => (await testPost(served!, '/test/probe', { idleMs: 0 })) === 200);
  expect((await served.ipc('complete_onboarding')).status).toBe(200);
  const { settings } = await snapshot(served);
  const work = { ...settings.work, mode: 'unlimited' };
  expect((await served.ipc('save_settings', { settings: { ...settings, work } })).status).toBe(200);
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1200, height: 800 });
  // The page's own clock is scripted too, so an eye rest runs out at once.
  if (scriptedPageClock) await page.clock.install();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const first = page.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
  await page.goto(`${served.url}#main`);
  await first;
  await page.locator('.home-scene').waitFor();
  return { s: served, p: page, errors };
}

describe('rest nook against vemora-test --serve', () => {
  it('holds prompts back while open, resets the eyes timer after a 2-minute rest, and hands the focus back to the lantern', async () => {
    const { s, p, errors } = await openHome();
    const lantern = p.getByRole('button', { name: /，进去坐坐$/ });
    const restOn = p.waitForRequest((r) => r.url().endsWith('/ipc/set_rest_active') && r.postData()?.includes('true') === true);
    await lantern.click();
    await p.locator('.rest-nook').waitFor();
    await restOn;

    // Two hours of scripted time: water (and the rest) fall due, but nothing asks.
    for (let step = 0; step < 12; step += 1) {
      expect(await testPost(s, '/test/clock', { advanceMs: 10 * 60_000 })).toBe(200);
    }
    const due = await snapshot(s);
    expect(due.care.items.water.elapsedMs).toBeGreaterThan(due.care.items.water.intervalMin * 60_000);
    expect(due.care.items.eyes.elapsedMs).toBeGreaterThan(30 * 60_000);
    expect(due.prompt).toBeNull();
    expect((await shellWindow(s, 'cloud'))?.visible ?? false).toBe(false);

    await p.getByRole('group', { name: '微休息时长' }).getByRole('button', { name: /2 分钟/ }).click();
    await p.getByRole('button', { name: /^闭上眼，养会儿神，.+，2 分钟$/ }).click();
    await p.getByRole('region', { name: '放松呼吸引导' }).waitFor();
    const reported = p.waitForRequest((r) => r.url().endsWith('/ipc/rest_complete_real'));
    await p.clock.runFor(121_000);
    const sheet = p.getByRole('dialog', { name: '这一次坐到这里' });
    await sheet.getByText('已为你重置本轮用眼计时。').waitFor();
    expect(JSON.parse((await reported).postData() ?? '{}')).toEqual({ types: ['eyes'] });
    await until('the eyes timer to start over', async () => (await snapshot(s)).care.items.eyes.elapsedMs < 5_000);

    await sheet.getByRole('button', { name: '回到小家' }).click();
    await p.locator('.home-scene').waitFor();
    await p.clock.runFor(100);
    await p.waitForFunction(() => /，进去坐坐$/.test(document.activeElement?.getAttribute('aria-label') ?? ''));
    expect(errors).toEqual([]);
  }, 180_000);
});

describe('away sign against vemora-test --serve', () => {
  it('starts a stroll with the watch running, and "我回来了" and the card record the care', async () => {
    const { s, p, errors } = await openHome();
    expect((await s.ipc('open_main', { page: 'away' })).status).toBe(200);
    const sign = p.getByRole('region', { name: '离开电脑休息' });
    await sign.waitFor();
    await sign.getByRole('button', { name: '散步，约 15 分钟' }).click();
    const started = p.waitForRequest((r) => r.url().endsWith('/ipc/start_away'));
    await sign.getByRole('button', { name: '开始离开休息' }).click();
    expect(JSON.parse((await started).postData() ?? '{}')).toEqual({ kind: 'stroll' });
    await sign.getByText('散步中').waitFor();
    const watch = sign.getByRole('timer', { name: '离开时长' });
    await until('the watch to show the start', async () => /^\d+ 秒$/.test((await watch.textContent()) ?? ''));
    expect(await testPost(s, '/test/clock', { advanceMs: 3 * 60_000 })).toBe(200);
    await until('the watch to run', async () => (await watch.textContent()) === '3 分钟');

    await sign.getByRole('button', { name: '我回来了' }).click();
    // One return, one card: the sheet's; the home scene under it draws none.
    const card = p.getByRole('dialog', { name: '小册或管理工具' }).getByRole('dialog', { name: '你回来啦' });
    await card.waitFor();
    expect(await p.locator('[role="dialog"][aria-label="你回来啦"]').count()).toBe(1);
    const eventId = (await snapshot(s)).away?.inferredEventId;
    expect(eventId).toBeTruthy();
    await sign.getByRole('button', { name: '开始离开休息' }).waitFor();
    await card.getByRole('button', { name: /走动了一下/ }).click();
    await until('the answer to be stored', async () => (await snapshot(s)).away === null);
    const answered = (await stored(s)).events.find((e) => e.id === eventId);
    expect(answered?.confirmation).toBe('away');
    expect(answered?.types).toEqual(['movement']);
    expect(answered?.confirmedByUser).toBe(true);
    expect(errors).toEqual([]);
  }, 180_000);
});

describe('rest scene videos against vemora-test --serve', () => {
  it('each scene film plays for about 8 s over the part of its still that moves, and opens on that still', async () => {
    const { p, errors } = await openHome(false);
    await p.getByRole('button', { name: /，进去坐坐$/ }).click();
    await p.locator('.rest-nook').waitFor();
    const scenes = ['雨天小屋', '海边放空', '森林漫步', '篝火夜晚', '午后咖啡', '雪天休息'];
    const seen = new Set<string>();
    for (const title of scenes) {
      await p.locator('.rest-capsule').click();
      await p.getByRole('region', { name: '切换暖屋声景' }).getByRole('button', { name: new RegExp(`^${title}`) }).click();
      const video = p.locator('video.rest-backdrop__video');
      await video.waitFor({ state: 'attached' });
      const film = await video.evaluate(async (v: HTMLVideoElement) => {
        // Playing on its own: muted, looping, started by the page.
        const end = performance.now() + 15_000;
        while (!(v.currentTime > 0.3 && !v.paused)) {
          if (performance.now() > end) throw new Error(`the film did not play: ${v.src}`);
          await new Promise((r) => setTimeout(r, 50));
        }
        const still = new Image();
        still.src = v.parentElement!.querySelector<HTMLImageElement>('.rest-backdrop__picture')!.src;
        await still.decode();
        const pc = (value: string) => parseFloat(value) / 100;
        const box = { left: pc(v.style.left), top: pc(v.style.top), width: pc(v.style.width), height: pc(v.style.height) };
        v.pause();
        v.currentTime = 0;
        await new Promise((r) => v.addEventListener('seeked', r, { once: true }));
        // The scene as shown (the still, the film's first frame over its part)
        // against the still alone.
        const w = 240;
        const h = 160;
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
        ctx.drawImage(still, 0, 0, w, h);
        const b = ctx.getImageData(0, 0, w, h).data;
        ctx.drawImage(v, box.left * w, box.top * h, box.width * w, box.height * h);
        const a = ctx.getImageData(0, 0, w, h).data;
        let sum = 0;
        for (let i = 0; i < a.length; i += 4) {
          sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
        }
        void v.play();
        return {
          src: v.src,
          poster: v.getAttribute('poster'),
          duration: v.duration,
          size: [v.videoWidth, v.videoHeight],
          boxSize: [Math.round(box.width * 960), Math.round(box.height * 640)],
          inside: box.left >= 0 && box.top >= 0 && box.left + box.width <= 1.0001 && box.top + box.height <= 1.0001,
          meanDiff: sum / (w * h * 3),
        };
      });
      seen.add(film.src);
      expect(film.src.startsWith('blob:')).toBe(true);
      expect(film.poster).toBeNull();
      expect(film.duration).toBeGreaterThan(7.5);
      expect(film.duration).toBeLessThan(8.5);
      // The film's frame is its part of the 960 x 640 scene frame, drawn at the scene's scale.
      expect(film.size).toEqual(film.boxSize);
      expect(film.inside).toBe(true);
      // Averaged over the picture, the first frame is within a few levels of the still.
      expect(film.meanDiff).toBeLessThan(8);
    }
    expect(seen.size).toBe(6);
    expect(errors).toEqual([]);
  }, 240_000);
});
