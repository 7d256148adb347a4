// What the pages draw, measured in Chromium against the test build at the two
// window sizes the shell uses: the otter's cross-fade, the celebration banner,
// the horizon window, the week's bars, the eye rest's foot at the largest text,
// the hand-drawn check boxes, the paper titles' last lines, the emoji font, and
// on every settings section and diary page at every text size (with records,
// a goal and a waiting rhythm suggestion) the numbers kept whole on their
// lines and the text kept inside its cards.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { NUMBER_RUN } from '../src/lib/number_runs';
import { openMainPage, type OpenedMain, type StoredDocument } from './main_page';
import { useBrowser } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();

interface Rect {
  readonly x: number;
  readonly y: number;
  readonly width: number;
  readonly height: number;
}

const SIZES = [
  { width: 960, height: 640 },
  { width: 1200, height: 800 },
] as const;

/**
 * The program with onboarding done, at work all day, at this text size; the
 * main window's page on the home scene. `store` changes the stored document
 * before the page opens (the program is started again on it), for what only
 * stored data brings, such as an AI suggestion.
 */
function openMain(size: { width: number; height: number }, fontScale = 100, store?: (doc: StoredDocument) => void): Promise<OpenedMain> {
  return openMainPage(browser, size, { settings: { work: { mode: 'unlimited' }, access: { fontScale } }, store });
}

async function rect(p: Page, selector: string): Promise<Rect> {
  const box = await p.locator(selector).first().boundingBox();
  if (!box) throw new Error(`${selector} is not drawn`);
  return box;
}

function overlap(a: Rect, b: Rect): number {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

function inside(inner: Rect, outer: Rect, slack = 0.5): boolean {
  return (
    inner.x >= outer.x - slack &&
    inner.y >= outer.y - slack &&
    inner.x + inner.width <= outer.x + outer.width + slack &&
    inner.y + inner.height <= outer.y + outer.height + slack
  );
}

async function drinkFromCup(p: Page): Promise<void> {
  await p.getByRole('button', { name: /^记录喝水，按我的杯子 \d+ 毫升$/ }).click();
  await p.getByRole('dialog', { name: '杯旁邀请' }).getByRole('button', { name: '咕咚，我喝了' }).click();
}

describe('the otter on its mat', () => {
  it('cross-fades to the drink pose without an empty frame, and the cup goes only when the drinking otter shows', async () => {
    const { p, errors } = await openMain(SIZES[1]);
    await p.locator('.otter-actor__img').first().waitFor();
    await p.getByRole('button', { name: /^记录喝水，按我的杯子 \d+ 毫升$/ }).click();
    await p.evaluate(() => {
      const w = window as unknown as { __frames: unknown[] };
      w.__frames = [];
      const cup = document.querySelector('.healing-bg__cup')!;
      const tick = () => {
        const pictures = Array.from(document.querySelectorAll<HTMLImageElement>('.otter-actor__img')).map((img) => ({
          pose: img.dataset.pose ?? '',
          opacity: Number(getComputedStyle(img).opacity),
        }));
        w.__frames.push({ pictures, cupHidden: getComputedStyle(cup).visibility === 'hidden' });
        if (w.__frames.length < 2000) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      // A busy computer: a long task just as the new picture goes in holds
      // back the first frame, and with it the start of the fade.
      new MutationObserver((records, observer) => {
        const added = records.some((r) => Array.from(r.addedNodes).some((n) => n instanceof HTMLImageElement && n.dataset.pose === 'drink'));
        if (!added) return;
        observer.disconnect();
        const end = performance.now() + 450;
        while (performance.now() < end) {
          // busy
        }
      }).observe(document.querySelector('.home-stage')!, { childList: true, subtree: true });
    });
    await p.getByRole('dialog', { name: '杯旁邀请' }).getByRole('button', { name: '咕咚，我喝了' }).click();
    await p.waitForFunction(
      () => {
        const all = Array.from(document.querySelectorAll<HTMLImageElement>('.otter-actor__img'));
        return all.length === 1 && all[0].dataset.pose === 'drink' && Number(getComputedStyle(all[0]).opacity) === 1;
      },
      undefined,
      { timeout: 20_000 },
    );
    const frames = (await p.evaluate(() => (window as unknown as { __frames: unknown[] }).__frames)) as {
      pictures: { pose: string; opacity: number }[];
      cupHidden: boolean;
    }[];
    expect(frames.some((f) => f.pictures.some((x) => x.pose === 'drink'))).toBe(true);
    for (const [i, f] of frames.entries()) {
      const shown = Math.max(0, ...f.pictures.map((x) => x.opacity));
      expect(shown, `frame ${i}: ${JSON.stringify(f.pictures)}`).toBeGreaterThanOrEqual(0.45);
      if (f.cupHidden) expect(f.pictures.some((x) => x.pose === 'drink'), `frame ${i}: the cup is gone before the drinking otter`).toBe(true);
    }
    expect(errors).toEqual([]);
  }, 120_000);
});

describe('the horizon window', () => {
  it.each(SIZES)('at %o keeps the otter in its view while the gaze guide runs', async (size) => {
    const { p, errors } = await openMain(size);
    await p.getByRole('group', { name: '常用动作' }).getByRole('button', { name: '看向远处' }).click();
    const panel = p.getByRole('dialog', { name: '看远处' });
    const view = panel.locator('.horizon-window__view');
    const otter = panel.locator('.horizon-window__otter');
    expect(inside((await otter.boundingBox())!, (await view.boundingBox())!)).toBe(true);
    await panel.getByRole('button', { name: /^远眺 \d+ 秒$/ }).click();
    await panel.getByRole('timer').waitFor();
    const inView = (await otter.boundingBox())!;
    expect(inside(inView, (await view.boundingBox())!)).toBe(true);
    expect(overlap(inView, (await panel.getByRole('timer').boundingBox())!)).toBe(0);
    expect(errors).toEqual([]);
  }, 120_000);
});

// Seven days at the same share of the same goal, with meta texts of every length.
const weekDays = ['2026-12-07', '2026-12-08', '2026-12-09', '2026-12-10', '2026-12-11', '2026-12-12', '2026-12-13'].map((date, i) => ({
  date,
  waterMl: 850,
  waterGoalMl: 1700,
  careCount: [0, 3, 12, 7, 1, 25, 4][i],
  activeMs: [0, 76_920_000, 3_540_000, 45_000_000, 60_000, 0, 28_800_000][i],
  longestActiveMs: 0,
  missing: i === 5,
}));

describe('the week\'s bars', () => {
  it.each([
    [SIZES[0], 100],
    [SIZES[0], 200],
    [SIZES[1], 100],
    [SIZES[1], 200],
  ] as const)('at %o and text size %i draw equal shares at equal lengths, and never break inside a duration', async (size, fontScale) => {
    const { p, errors } = await openMain(size, fontScale);
    await p.route('**/ipc/weekly_review', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ days: weekDays, careEvents: [], reflections: [] }) }),
    );
    await p.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '日记本' }).click();
    await p.getByRole('tab', { name: '七日小记' }).click();
    const bars = p.getByRole('region', { name: '每日饮水与用机趋势' });
    await bars.locator('.week-bar').nth(6).waitFor();
    const measured = await bars.evaluate((section) =>
      Array.from(section.querySelectorAll('.week-bar')).map((row) => ({
        track: row.querySelector('.week-bar__track')!.getBoundingClientRect().width,
        fill: row.querySelector('.week-bar__fill')!.getBoundingClientRect().width,
        // Each part of the meta text on one line: a break inside shows as a second line box.
        parts: Array.from(row.querySelectorAll('.week-bar__meta > span')).map((part) => {
          const range = document.createRange();
          range.selectNodeContents(part);
          return { text: part.textContent, lines: new Set(Array.from(range.getClientRects()).map((r) => Math.round(r.top))).size };
        }),
      })),
    );
    // The stats above wrap only at a blank: each line break follows a space.
    const statBreaks = await p.locator('.week-stats dd').evaluateAll((dds) =>
      dds.flatMap((dd) => {
        const text = dd.firstChild as Text;
        const tops = Array.from({ length: text.length }, (_, i) => {
          const r = document.createRange();
          r.setStart(text, i);
          r.setEnd(text, i + 1);
          return Math.round(r.getBoundingClientRect().top);
        });
        return tops.flatMap((top, i) => (i > 0 && top > tops[i - 1] + 2 && text.data[i - 1] !== ' ' ? [text.data.slice(0, i) + '|' + text.data.slice(i)] : []));
      }),
    );
    expect(statBreaks).toEqual([]);
    expect(measured).toHaveLength(7);
    const width = measured[0].track;
    expect(width).toBeGreaterThan(40);
    for (const row of measured) {
      expect(row.track).toBeCloseTo(width, 0);
      expect(row.fill).toBeCloseTo(width / 2, 0);
      for (const part of row.parts) expect(part.lines, part.text ?? '').toBe(1);
    }
    expect(measured.flatMap((r) => r.parts.map((x) => x.text))).toContain('21 小时 22 分钟');
    expect(errors).toEqual([]);
  }, 120_000);
});

describe('the eye rest at the largest text', () => {
  it.each(SIZES)('at %o keeps its progress foot in the window', async (size) => {
    const { p, errors } = await openMain(size, 200);
    await p.getByRole('button', { name: /，进去坐坐$/ }).click();
    await p.getByRole('button', { name: /^闭上眼，养会儿神，/ }).click();
    await p.getByRole('region', { name: '放松呼吸引导' }).waitFor();
    const foot = await rect(p, '.rest-foot');
    expect(inside(foot, { x: 0, y: 0, ...size })).toBe(true);
    expect(errors).toEqual([]);
  }, 120_000);
});

/** Every check box and radio in the page is drawn by the page, not by the system. */
async function nativeBoxes(p: Page): Promise<string[]> {
  return p.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLInputElement>('input[type="checkbox"], input[type="radio"]'))
      .filter((i) => getComputedStyle(i).appearance !== 'none')
      .map((i) => i.closest('label')?.textContent?.trim() || i.name || i.type),
  );
}

describe('the celebration banner', () => {
  it.each(SIZES)('at %o stays in the window, clear of the otter and the notebook', async (size) => {
    const { p, errors } = await openMain(size);
    await drinkFromCup(p);
    await p.locator('.scene-celebration__banner').getByText(/温水入账/).waitFor();
    // The banner pops in; measure it once it stands still.
    await p.waitForFunction(() => {
      const el = document.querySelector('.scene-celebration__banner');
      return !!el && el.getAnimations().every((a) => a.playState === 'finished');
    });
    const banner = await rect(p, '.scene-celebration__banner');
    expect(inside(banner, { x: 0, y: 0, ...size })).toBe(true);
    expect(overlap(banner, await rect(p, '.otter-touch'))).toBe(0);
    expect(overlap(banner, await rect(p, '.hot-spot--notebook'))).toBe(0);
    expect(overlap(banner, await rect(p, '.speech-bubble'))).toBe(0);
    expect(errors).toEqual([]);
  }, 120_000);
});

describe('check boxes and radios', () => {
  it('are hand-drawn in the week\'s goals, the worry note, the work days and the delete dialog', async () => {
    const { s, p, errors } = await openMain(SIZES[0]);
    expect((await s.ipc('goal_add', { id: 'goal-1-a', text: '今晚早点躺下', scope: 'week' })).status).toBe(200);
    await p.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '日记本' }).click();
    await p.getByRole('tab', { name: '七日小记' }).click();
    const goals = p.getByRole('region', { name: '还留着的' });
    await goals.getByRole('checkbox').waitFor();
    expect(await nativeBoxes(p)).toEqual([]);
    // Ticked, the box shows the page's own tick.
    await goals.getByRole('checkbox').click();
    await p.getByRole('region', { name: '这周做到的小事' }).getByRole('checkbox', { checked: true }).waitFor();
    expect(await nativeBoxes(p)).toEqual([]);
    await p.keyboard.press('Escape');

    await p.getByRole('button', { name: /，进去坐坐$/ }).click();
    await p.getByRole('button', { name: /脑子很乱，先把事搁下/ }).click();
    await p.getByRole('checkbox', { name: '顺便记进今日随笔' }).waitFor();
    expect(await nativeBoxes(p)).toEqual([]);

    const { settings } = (await s.ipc('get_snapshot')).body as { settings: Record<string, Record<string, unknown>> };
    const work = { ...settings.work, mode: 'schedule', days: [1, 2, 3, 4, 5], ranges: [{ start: '09:00', end: '18:00', crossMidnight: false }] };
    expect((await s.ipc('save_settings', { settings: { ...settings, work } })).status).toBe(200);
    expect((await s.ipc('open_main', { page: 'settings', param: 'work' })).status).toBe(200);
    await p.getByRole('checkbox', { name: '周一' }).waitFor();
    expect(await nativeBoxes(p)).toEqual([]);

    expect((await s.ipc('open_main', { page: 'settings', param: 'data' })).status).toBe(200);
    await p.getByRole('button', { name: /删除本地数据/ }).first().click();
    await p.getByRole('radiogroup', { name: '删除范围' }).getByRole('radio').first().waitFor();
    expect(await nativeBoxes(p)).toEqual([]);
    expect(errors).toEqual([]);
  }, 180_000);
});

describe('paper titles', () => {
  it('wrap without leaving one character alone on the last line', async () => {
    const { p } = await openMain(SIZES[1]);
    const lasts = await p.evaluate(async () => {
      await document.fonts.ready;
      const out: string[] = [];
      // Each text, and how many of its last characters do not fit on the first line.
      for (const [cls, text, over] of [
        ['rc-title', '昨天，你有认真补水润润自己。', 2],
        ['rc-subline', '浙江省 · 杭州市 · 水边 · 1 位旅伴', 1],
      ] as const) {
        const paper = document.createElement('div');
        paper.className = 'receipt-paper';
        paper.style.cssText = 'position:fixed;left:0;top:0';
        const el = document.createElement('p');
        el.className = cls;
        el.style.cssText = 'margin:0;padding:0;width:max-content';
        el.textContent = text;
        paper.append(el);
        document.body.append(paper);
        const range = document.createRange();
        range.setStart(el.firstChild!, 0);
        range.setEnd(el.firstChild!, text.length - over);
        el.style.width = `${Math.ceil(range.getBoundingClientRect().width) + 1}px`;
        const tops = Array.from(text).map((_, i) => {
          const r = document.createRange();
          r.setStart(el.firstChild!, i);
          r.setEnd(el.firstChild!, i + 1);
          return Math.round(r.getBoundingClientRect().top);
        });
        const last = Math.max(...tops);
        out.push(Array.from(text).filter((_, i) => tops[i] === last).join(''));
        paper.remove();
      }
      return out;
    });
    // Closing punctuation follows its word, so "己。" is one character alone.
    for (const last of lasts) expect(Array.from(last.replace(/[\s，。、！？·]/g, '')).length, last).toBeGreaterThan(1);
  }, 120_000);
});

describe('emoji', () => {
  it('draw from the colour emoji font in the page\'s text', async () => {
    const { p } = await openMain(SIZES[1]);
    await p.evaluate(() => {
      const probe = document.createElement('span');
      probe.id = 'emoji-probe';
      probe.textContent = '😣💧';
      document.querySelector('.home-stats, .home-topbar')!.append(probe);
    });
    await p.evaluate(() => document.fonts.ready.then(() => undefined));
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#emoji-probe' });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    expect(fonts.map((f) => f.familyName)).toEqual(['Noto Color Emoji']);
  }, 120_000);
});

const SETTINGS_SECTIONS = ['overview', 'reminders', 'work', 'ai', 'privacy', 'notify', 'data', 'access', 'about'] as const;
const DIARY_PAGES = [
  ['book:home', 'home'],
  ['book:review', 'weekly'],
  ['book:collection', 'collection'],
  ['book:records', 'records'],
] as const;

// A number, range or ratio with its unit, and a unit word on its own (its
// characters must not part either).
const RUN_SOURCE = `${NUMBER_RUN}|小时|分钟|秒钟|毫升|公里`;

// What the AI companion stores when it suggests a new rhythm: the settings
// section "ai" and the week's page show it until it is answered.
function withRhythmSuggestion(doc: StoredDocument): void {
  doc.ai.suggestions = [
    {
      id: 'sg-e2e-interval',
      title: '喝水间隔放宽到 75 分钟',
      reason: '最近 14 天里 60 分钟的提醒常被推后 10 分钟',
      actionKind: 'interval',
      patch: { care: 'water', intervalMin: 75 },
      createdAt: Date.now() - 60_000,
      dismissed: false,
      applied: false,
    },
  ];
}

/**
 * What does not sit right in the part of the page under `rootSelector`: a
 * number, a range or a unit whose characters fall on two line boxes (a number
 * field and the unit after it count as one), and text reaching outside its
 * card or cut off by its box.
 */
function textFaults({ rootSelector, runSource }: { rootSelector: string; runSource: string }): string[] {
  const root = document.querySelector<HTMLElement>(rootSelector);
  if (!root) return [`${rootSelector} is not drawn`];
  const out: string[] = [];
  const RUN = new RegExp(runSource, 'g');
  const CARDS = '.card, .set-care, .set-box, .set-tile, .set-empty, .diary-page, .diary-note, .diary-past-note, .records-panel, .records-strip';
  const shown = (el: Element) => el.getClientRects().length > 0;
  // Lines: rects whose tops lie more than half a line apart.
  const lineCount = (rects: DOMRect[]) => {
    const tops = rects.filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top);
    let lines = 0;
    let last = -Infinity;
    for (const r of tops) {
      if (r.top > last + r.height / 2) {
        lines += 1;
        last = r.top;
      }
    }
    return lines;
  };
  // Text laid out in one run of line boxes: the text nodes under the nearest
  // ancestor that is not an inline box.
  const blockOf = (node: Node) => {
    let el = node.parentElement!;
    while (el !== root && ['inline', 'contents'].includes(getComputedStyle(el).display)) el = el.parentElement!;
    return el;
  };
  const groups = new Map<Element, Text[]>();
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null) {
    if (!n.data.trim() || !shown(n.parentElement!)) continue;
    const block = blockOf(n);
    groups.set(block, [...(groups.get(block) ?? []), n]);
  }
  for (const nodes of groups.values()) {
    const text = nodes.map((n) => n.data).join('');
    const starts: number[] = [];
    nodes.reduce((at, n) => (starts.push(at), at + n.data.length), 0);
    const place = (offset: number, end: boolean): [Text, number] => {
      let i = nodes.length - 1;
      while (i > 0 && (starts[i] > offset || (end && starts[i] === offset))) i -= 1;
      return [nodes[i], offset - starts[i]];
    };
    for (const m of text.matchAll(RUN)) {
      if (m[0].length < 2) continue;
      const range = document.createRange();
      range.setStart(...place(m.index!, false));
      range.setEnd(...place(m.index! + m[0].length, true));
      const lines = lineCount(Array.from(range.getClientRects()));
      if (lines > 1) out.push(`"${m[0]}" falls on ${lines} lines in "${text.trim().slice(0, 40)}"`);
    }
  }
  // A number field and the unit written after it.
  for (const input of Array.from(root.querySelectorAll<HTMLInputElement>('input[type="number"]'))) {
    if (!shown(input)) continue;
    const next = input.nextSibling;
    if (!next || next.nodeType !== Node.TEXT_NODE || !next.textContent?.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(next);
    const unit = range.getClientRects()[0];
    const box = input.getBoundingClientRect();
    if (unit && unit.top >= box.bottom - 1) out.push(`the field "${input.getAttribute('aria-label')}" and its unit "${next.textContent.trim()}" fall on two lines`);
  }
  // Text outside its card, or cut off by the box that holds it.
  const fmt = (r: DOMRect) => `[${Math.round(r.left)}–${Math.round(r.right)}]`;
  for (const nodes of groups.values()) {
    for (const n of nodes) {
      const card = n.parentElement!.closest(CARDS);
      if (!card || !root.contains(card)) continue;
      const c = card.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const r of Array.from(range.getClientRects())) {
        if (r.width > 0 && (r.left < c.left - 0.5 || r.right > c.right + 0.5)) {
          out.push(`"${n.data.trim().slice(0, 24)}" ${fmt(r)} reaches outside its card ${card.className} ${fmt(c)}`);
        }
      }
    }
  }
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('*'))) {
    if (el.clientWidth === 0 || !Array.from(el.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && !!n.textContent?.trim())) continue;
    if (el.scrollWidth > el.clientWidth + 1) out.push(`"${(el.textContent ?? '').trim().slice(0, 24)}" is cut off: ${el.scrollWidth} > ${el.clientWidth}`);
  }
  return out;
}

async function settle(p: Page, selector: string): Promise<void> {
  await p.locator(selector).first().waitFor({ timeout: 20_000 });
  await p.waitForFunction(
    (sel) => !document.querySelector(sel)?.querySelector('[aria-busy="true"]') && document.fonts.status === 'loaded',
    selector,
    { timeout: 20_000 },
  );
  // Two frames, so what the last change laid out is what is measured.
  await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

describe('numbers and text at every text size', () => {
  it.each([
    { width: 1440, height: 900 },
    { width: 960, height: 640 },
  ])('at %o: no number, range or unit breaks over two lines and no text leaves its card, on every settings section and diary page', async (size) => {
    const { s, p, errors } = await openMain(size, 100, withRhythmSuggestion);
    // Something on every page: records with notes and amounts, a goal, and
    // (stored above) a rhythm suggestion waiting for an answer.
    expect(((await s.ipc('get_snapshot')).body as { ai: { suggestions: { title: string }[] } }).ai.suggestions.map((x) => x.title)).toEqual([
      '喝水间隔放宽到 75 分钟',
    ]);
    expect((await s.ipc('confirm_care', { types: ['water', 'movement'], amountMl: 350, operationId: 'e2e-text-1' })).status).toBe(200);
    expect((await s.ipc('confirm_care', { types: ['eyes'], amountMl: null, operationId: 'e2e-text-2' })).status).toBe(200);
    expect((await s.ipc('goal_add', { id: 'goal-1-text', text: '午饭后出门走 15 分钟', scope: 'week' })).status).toBe(200);
    const faults: string[] = [];
    for (const scale of [100, 125, 150, 200]) {
      const { settings } = (await s.ipc('get_snapshot')).body as { settings: Record<string, Record<string, unknown>> };
      expect((await s.ipc('save_settings', { settings: { ...settings, access: { ...settings.access, fontScale: scale } } })).status).toBe(200);
      await p.waitForFunction((v) => getComputedStyle(document.documentElement).getPropertyValue('--font-scale').trim() === v, String(scale / 100));
      for (const section of SETTINGS_SECTIONS) {
        expect((await s.ipc('open_main', { page: 'settings', param: section })).status).toBe(200);
        const root = `.settings-page[data-section="${section}"]`;
        await settle(p, root);
        faults.push(...(await p.evaluate(textFaults, { rootSelector: root, runSource: RUN_SOURCE })).map((f) => `${scale}% settings ${section}: ${f}`));
      }
      for (const [param, tab] of DIARY_PAGES) {
        expect((await s.ipc('open_main', { page: 'life', param })).status).toBe(200);
        const root = `.diary-book--${tab}`;
        await settle(p, root);
        faults.push(...(await p.evaluate(textFaults, { rootSelector: root, runSource: RUN_SOURCE })).map((f) => `${scale}% diary ${tab}: ${f}`));
      }
    }
    expect(faults).toEqual([]);
    expect(errors).toEqual([]);
  }, 600_000);
});
