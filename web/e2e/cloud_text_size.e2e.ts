// The cloud bubble at every text size the settings offer, in the window the
// program gives the bubble at that size: no text is cut, nothing scrolls
// away and no line or control spills out of the bubble. The states come from
// the test build (scripted clock, scripted idle time and commands); the notes,
// which the program raises from rhythms a short run does not reach, come from
// the page's development imitation ("mock" in the address).
//
// VEMORA_E2E_SHOTS=<folder> also saves a picture of every state.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import type { Snapshot } from '../src/bridge/snapshot';
import { pngPixels } from './pixels';
import { openSurface, shellWindow, useBrowser, startServe, testPost, until, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

/** The bubble window's size in logical pixels at each font scale the settings allow. */
const WINDOW: Readonly<Record<number, { readonly width: number; readonly height: number }>> = {
  100: { width: 360, height: 260 },
  125: { width: 385, height: 295 },
  150: { width: 410, height: 330 },
  200: { width: 460, height: 400 },
};
const SCALES = [100, 125, 150, 200] as const;

const browser = useBrowser();
let served: Served | null = null;
const pages: Page[] = [];


type Settings = Snapshot['settings'];

async function snapshot(s: Served): Promise<Snapshot> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snapshot;
}

/** At work whatever the hour, at this text size, with only the named cares on. */
async function useSettings(s: Served, fontScale: number, on: readonly ('water' | 'eyes' | 'movement')[]): Promise<void> {
  const { settings } = await snapshot(s);
  const care = { ...settings.care } as Record<string, Record<string, unknown>>;
  // The shortest interval, so the next care falls due soon after the last.
  for (const type of ['water', 'eyes', 'movement'] as const) care[type] = { ...care[type], enabled: on.includes(type), intervalMin: 5 };
  const next = {
    ...settings,
    care,
    work: { ...settings.work, mode: 'unlimited' },
    access: { ...settings.access, fontScale },
  } as unknown as Settings;
  const res = await s.ipc('save_settings', { settings: next });
  expect(res).toEqual({ status: 200, body: [] });
}

/** Runs scripted time five minutes at a time until a care of `type` is asked for. */
async function promptFor(s: Served, type: string): Promise<void> {
  for (let step = 0; step < 48; step += 1) {
    const prompt = (await snapshot(s)).prompt;
    if (prompt) {
      expect(prompt.recommended).toBe(type);
      return;
    }
    expect(await testPost(s, '/test/clock', { advanceMs: 5 * 60_000 })).toBe(200);
  }
  throw new Error(`no ${type} prompt within four hours of scripted time`);
}

/** A time zone in which it is now between 10:00 and 11:00, so the hours of
 * scripted time this test runs never cross the end of a day. */
function midMorningZone(): string {
  let east = (10 - new Date().getUTCHours() + 24) % 24;
  if (east > 12) east -= 24;
  // POSIX counts the offset westwards.
  return `XXX${east > 0 ? '-' : '+'}${Math.abs(east)}`;
}

/** The bubble has stopped moving: its entrance and pop-in are over (looping
 * decorations aside) and the fonts are in. */
async function settled(page: Page): Promise<void> {
  await page.waitForFunction(
    () =>
      document.fonts.status === 'loaded' &&
      !!document.querySelector('.cloud-speech.is-shown') &&
      document
        .getAnimations()
        .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
    undefined,
    // Generous: on a loaded machine the fonts and the entrance can take a while.
    { timeout: 30_000 },
  );
}

/** Everything in the speech bubble that does not fit: an element whose content
 * is wider or taller than its box (cut, ellipsised or scrolled), a line of
 * text or a control reaching outside the bubble, the bubble outside the window. */
function misfits(): string[] {
  const out: string[] = [];
  const speech = document.querySelector<HTMLElement>('.cloud-speech');
  if (!speech || speech.hidden) return ['no speech bubble is shown'];
  const box = speech.getBoundingClientRect();
  const fmt = (r: DOMRect) => `[${Math.round(r.left)},${Math.round(r.top)} – ${Math.round(r.right)},${Math.round(r.bottom)}]`;
  const name = (el: Element) => `${el.tagName.toLowerCase()}.${Array.from(el.classList).join('.')} "${(el.textContent ?? '').trim().slice(0, 16)}"`;
  const slack = 0.5;
  const outside = (r: DOMRect, frame: { left: number; top: number; right: number; bottom: number }) =>
    r.left < frame.left - slack || r.top < frame.top - slack || r.right > frame.right + slack || r.bottom > frame.bottom + slack;

  if (outside(box, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }))
    out.push(`the bubble ${fmt(box)} leaves the ${innerWidth} × ${innerHeight} window`);
  // Content wider or taller than its box: text cut off or ellipsised, or a
  // part that scrolls. Boxes that let their content show (the tail, the
  // close button reaching into the padding) are left to the checks below.
  for (const el of [speech, ...Array.from(speech.querySelectorAll<HTMLElement>('*'))]) {
    if (!(el instanceof HTMLElement)) continue;
    // Inline boxes report no client size.
    if (el.clientWidth === 0 && el.clientHeight === 0) continue;
    const style = getComputedStyle(el);
    const holdsText = Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && !!n.textContent?.trim());
    if (el.scrollWidth > el.clientWidth && (holdsText || style.overflowX !== 'visible'))
      out.push(`${name(el)}: scrollWidth ${el.scrollWidth} > clientWidth ${el.clientWidth}`);
    if (el.scrollHeight > el.clientHeight && (holdsText || style.overflowY !== 'visible'))
      out.push(`${name(el)}: scrollHeight ${el.scrollHeight} > clientHeight ${el.clientHeight}`);
  }
  const walker = document.createTreeWalker(speech, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent?.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const line of Array.from(range.getClientRects())) {
      if (line.width > 0 && outside(line, box)) out.push(`line "${node.textContent.trim().slice(0, 16)}" ${fmt(line)} outside the bubble ${fmt(box)}`);
    }
  }
  for (const el of Array.from(speech.querySelectorAll('button, img, [role="meter"], .cloud-progress'))) {
    const r = el.getBoundingClientRect();
    if (r.width > 0 && outside(r, box)) out.push(`${name(el)} ${fmt(r)} outside the bubble ${fmt(box)}`);
  }
  return out;
}

/** Measures one state; a failure names the state and the size. */
async function check(page: Page, found: string[], scale: number, state: string): Promise<void> {
  await settled(page);
  const dir = process.env.VEMORA_E2E_SHOTS;
  if (dir) {
    await mkdir(dir, { recursive: true });
    await page.screenshot({ path: join(dir, `${scale}-${state.replace(/[^a-z0-9]+/gi, '-')}.png`) });
  }
  for (const problem of await page.evaluate(misfits)) found.push(`${scale}% ${state}: ${problem}`);
}

/** Whether the first capsule's emoji is drawn as a colour glyph, not as an
 * empty box: a missing glyph is drawn in the text's own grey ink. */
async function capsuleEmojiInColour(page: Page): Promise<boolean> {
  const clip = await page.evaluate(() => {
    const capsule = document.querySelector('.cloud-capsule');
    const text = Array.from(capsule?.childNodes ?? []).find((n) => n.nodeType === Node.TEXT_NODE && n.textContent?.trim());
    if (!text) return null;
    const start = text.textContent!.search(/\S/);
    const range = document.createRange();
    range.setStart(text, start);
    range.setEnd(text, start + String.fromCodePoint(text.textContent!.codePointAt(start)!).length);
    const r = range.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  if (!clip || clip.width === 0) return false;
  const png = await page.screenshot({ clip });
  const px = pngPixels(png).data;
  let coloured = 0;
  for (let i = 0; i < px.length; i += 4) {
    if (Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 80) coloured += 1;
  }
  return coloured >= 4;
}

/** A page at the bubble window's size; errors thrown on it land in `errors`. */
async function newPage(scale: number, errors: string[]): Promise<Page> {
  const page = await browser.context.newPage();
  pages.push(page);
  await page.setViewportSize(WINDOW[scale]);
  page.on('pageerror', (e) => errors.push(e.message));
  return page;
}

/** The development imitation's hooks this test uses. */
interface Imitation {
  snapshot(): Snapshot;
  setSnapshotFields(fields: Partial<Snapshot>): void;
}
declare global {
  interface Window {
    __careMock?: unknown;
  }
}

describe('the cloud bubble fits its window at every text size', () => {
  for (const scale of SCALES) {
    it(`at ${scale}%, every state through the program`, async () => {
      const found: string[] = [];
      const errors: string[] = [];
      served = await startServe({ env: { TZ: midMorningZone() } });
      const s = served;
      await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
      expect((await s.ipc('complete_onboarding')).status).toBe(200);
      await useSettings(s, scale, ['water']);
      const page = await newPage(scale, errors);
      await openSurface(page, s, '#cloud');
      await page.locator('.cloud-window[data-preview="0"]').waitFor({ state: 'attached' });
      /** Closes the bubble by `target` and waits until the program was told. */
      const closeBy = async (target: Locator) => {
        const closed = page.waitForRequest((r) => r.url().endsWith('/ipc/cloud_close'), { timeout: 10_000 });
        await target.click();
        await closed;
      };
      const cardHint = page.getByText('轻点任意处可提前关闭');

      // Twelve minutes away from the keyboard: the welcome back with its capsules.
      expect(await testPost(s, '/test/probe', { idleMs: 15 * 60_000 })).toBe(200);
      expect(await testPost(s, '/test/clock', { advanceMs: 12 * 60_000 })).toBe(200);
      expect(await testPost(s, '/test/probe', { idleMs: 0 })).toBe(200);
      expect(await testPost(s, '/test/clock', { advanceMs: 5_000 })).toBe(200);
      await page.locator('.cloud-bubble[data-mode="away"]').waitFor();
      await page.getByText('不点也会轻轻退回').waitFor();
      await check(page, found, scale, 'away question');
      expect(await capsuleEmojiInColour(page)).toBe(true);
      // Only the card's layout is measured here: the answer is the program's
      // own snapshot, whether or not this build records away answers yet.
      const answered = await snapshot(s);
      await page.route('**/ipc/resolve_away', (route) => route.fulfill({ json: answered }));
      await page.getByRole('button', { name: '都做了' }).click();
      await page.getByText('记下啦 · 250 mL & 走动').waitFor();
      await check(page, found, scale, 'away card');
      await closeBy(cardHint);
      // The question is settled, so it no longer holds prompts back.
      expect((await s.ipc('dismiss_away')).status).toBe(200);

      // Water: the invite, its snooze menu and the card.
      await promptFor(s, 'water');
      const cloud = await until('the cloud window shown', async () => {
        const w = await shellWindow(s, 'cloud');
        return w?.visible ? w : null;
      });
      expect({ width: cloud?.rect.width, height: cloud?.rect.height }).toEqual(WINDOW[scale]);
      await page.getByRole('button', { name: '咕咚，我喝了水' }).waitFor();
      await check(page, found, scale, 'water invite');
      await page.getByRole('button', { name: '稍后再叫我' }).click();
      await page.getByRole('group', { name: '稍后多久' }).waitFor();
      await check(page, found, scale, 'snooze menu');
      await page.getByRole('button', { name: '返回' }).click();
      await page.getByRole('button', { name: '咕咚，我喝了水' }).click();
      await page.getByText('咕咚 · 已记下 250 mL').waitFor();
      await check(page, found, scale, 'water card');
      await closeBy(cardHint);

      // Eyes: the invite, the guide started from it and its card, recorded
      // early with "我已经做了".
      await useSettings(s, scale, ['eyes']);
      await promptFor(s, 'eyes');
      await page.getByRole('button', { name: '好呀，陪你望望窗外' }).waitFor();
      await check(page, found, scale, 'gaze invite');
      await page.getByRole('button', { name: '好呀，陪你望望窗外' }).click();
      await page.getByRole('timer').waitFor();
      await check(page, found, scale, 'eyes guide running');
      await page.getByRole('button', { name: '我已经做了' }).click();
      await page.getByText('远眺完成 · 已记下啦').waitFor();
      await check(page, found, scale, 'eyes guide card');
      await closeBy(cardHint);

      // Movement: the invite, the guide run to its end and its card.
      await useSettings(s, scale, ['movement']);
      await promptFor(s, 'movement');
      await page.getByRole('button', { name: '好呀，一起伸个懒腰' }).waitFor();
      await check(page, found, scale, 'movement invite');
      await page.getByRole('button', { name: '好呀，一起伸个懒腰' }).click();
      await page.getByRole('timer').waitFor();
      await check(page, found, scale, 'movement guide running');
      expect(await testPost(s, '/test/clock', { advanceMs: 30_000 })).toBe(200);
      await page.getByRole('button', { name: '记下这次活动' }).waitFor();
      await check(page, found, scale, 'movement guide done');
      await page.getByRole('button', { name: '记下这次活动' }).click();
      await page.getByText('舒展完成 · 已记下啦').waitFor();
      await check(page, found, scale, 'movement guide card');
      await closeBy(cardHint);

      // The preview the settings open, in its own window of the same size.
      // It is asked for before its page opens, so the page's first snapshot
      // already carries it.
      expect((await s.ipc('cloud_preview', { action: 'gaze', position: 'bottomLeft' })).status).toBe(200);
      const previewWindow = await until('the cloud-preview window shown', async () => {
        const w = await shellWindow(s, 'cloud-preview');
        return w?.visible ? w : null;
      });
      expect({ width: previewWindow?.rect.width, height: previewWindow?.rect.height }).toEqual(WINDOW[scale]);
      const preview = await newPage(scale, errors);
      await openSurface(preview, s, '#cloud-preview');
      await preview.getByText('好呀，陪你望望窗外 · 不写入记录，不排期').waitFor();
      await check(preview, found, scale, 'preview');

      expect(found).toEqual([]);
      expect(errors).toEqual([]);
    }, 180_000);

    it(`at ${scale}%, the notes (development imitation)`, async () => {
      const found: string[] = [];
      const errors: string[] = [];
      served = await startServe();
      const page = await newPage(scale, errors);
      await page.goto(`${served.url}&mock#cloud`);
      await page.waitForFunction(() => !!window.__careMock);
      const show = async (fields: (snap: Snapshot) => Partial<Snapshot>) => {
        const snap = await page.evaluate(() => (window.__careMock as Imitation).snapshot());
        const patch = { ...fields(snap), settings: { ...snap.settings, access: { ...snap.settings.access, fontScale: scale } } };
        await page.evaluate((json) => (window.__careMock as Imitation).setSnapshotFields(JSON.parse(json)), JSON.stringify(patch));
      };
      const home = (snap: Snapshot) => ({ travel: { ...snap.travel, active: null }, away: null, guide: null });

      await show((snap) => ({
        ...home(snap),
        prompt: { id: 'prompt_rhythm_1', kinds: ['rhythm', 'streak_1_3'], types: [], recommended: 'movement', at: snap.now, message: '75 分钟没有离开座位了，起身走两步吧。', timingCue: 'rhythm', restHint: null },
      }));
      await page.getByText('75 分钟没有离开座位了，起身走两步吧。').waitFor();
      await check(page, found, scale, 'note');
      await page.getByRole('button', { name: '稍后再叫我' }).click();
      await page.getByRole('group', { name: '稍后多久' }).waitFor();
      await check(page, found, scale, 'note snooze menu');

      await show((snap) => ({
        ...home(snap),
        prompt: { id: 'prompt_rhythm_2', kinds: ['evening', 'evening_day'], types: [], recommended: 'movement', at: snap.now, message: '已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。', timingCue: 'rhythm', restHint: null },
      }));
      await page.getByRole('button', { name: '打印今日学习小结' }).waitFor();
      await check(page, found, scale, 'evening note');

      // A prompt while a guide runs (the program holds its prompts back
      // meanwhile, so only the imitation shows this).
      const eyesPrompt = (snap: Snapshot) => ({ id: 'prompt_eyes_1', kinds: ['due'], types: ['eyes' as const], recommended: 'eyes' as const, at: snap.now, message: null, timingCue: null, restHint: null });
      const movementGuide = (snap: Snapshot, step: 'running' | 'awaiting') => ({ id: `guide_${step}`, type: 'movement' as const, step, startedAt: snap.now, endsAt: snap.now + 60_000, durationMs: 60_000, suggestion: null });
      await show((snap) => ({ ...home(snap), prompt: eyesPrompt(snap), guide: movementGuide(snap, 'running') }));
      await page.getByText('我正在陪你「活动」计时中…').waitFor();
      await check(page, found, scale, 'guide pending');
      await page.getByRole('button', { name: '稍后再叫我' }).click();
      await page.getByRole('group', { name: '稍后多久' }).waitFor();
      await check(page, found, scale, 'guide pending snooze menu');
      await show((snap) => ({ ...home(snap), prompt: { ...eyesPrompt(snap), id: 'prompt_eyes_2' }, guide: movementGuide(snap, 'awaiting') }));
      await page.getByRole('button', { name: '回去确认' }).waitFor();
      await check(page, found, scale, 'guide pending, awaiting');

      // The pet is out on a trip: the welcome back is a note with the route.
      await show((snap) => ({
        prompt: null,
        guide: null,
        travel: { ...snap.travel, active: { ...snap.travel.active!, status: 'away' } },
        away: { id: 'away_2', start: snap.now - 20 * 60_000, end: snap.now - 60_000, inferredEventId: 'evt_away_2', asked: true, kind: null, manual: false },
      }));
      await page.locator('.cloud-bubble[data-mode="away"]').waitFor();
      await check(page, found, scale, 'away question, travelling');

      expect(found).toEqual([]);
      expect(errors).toEqual([]);
      // Seven states, each waiting up to 30 s to settle on a loaded machine.
    }, 240_000);
  }
});
