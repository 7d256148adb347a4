// The diary book against the test build of the program: water recorded from
// the dock is written on today's page, the rename reaches the store, the
// arrow keys leaf to yesterday, and the records flap back-fills, revises and
// deletes through the program's correction commands; a note, a goal and the
// week's numbers go through the reflection, goal and weekly review commands.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser, startServe, testPost, until, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();
let served: Served | null = null;
let page: Page | null = null;


interface Snap {
  readonly now: number;
  readonly water: { readonly todayMl: number; readonly goalMl: number };
  readonly settings: { readonly nickname: string; readonly work: { readonly dayCutoffHour: number } };
  readonly events: readonly {
    readonly id: string;
    readonly types: readonly string[];
    readonly amountMl: number | null;
    readonly startTime: number;
    readonly endTime: number;
    readonly backfill: boolean;
    readonly timeFromClock?: boolean;
    readonly revisions: readonly unknown[];
  }[];
  readonly reflections: readonly { readonly text: string; readonly mood: string | null }[];
  readonly goals: readonly { readonly id: string; readonly text: string; readonly scope: string; readonly doneAt: number | null }[];
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function openHome(): Promise<{ s: Served; p: Page; errors: string[] }> {
  served = await startServe();
  await until('the test endpoints', async () => (await testPost(served!, '/test/probe', { idleMs: 0 })) === 200);
  expect((await served.ipc('complete_onboarding')).status).toBe(200);
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1200, height: 800 });
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const first = page.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
  await page.goto(`${served.url}#main`);
  await first;
  await page.locator('.home-scene').waitFor();
  return { s: served, p: page, errors };
}

const pad = (n: number) => String(n).padStart(2, '0');
const clock = (ms: number) => `${pad(new Date(ms).getHours())}:${pad(new Date(ms).getMinutes())}`;
const logicalDay = (ms: number, cutoff: number) => new Date(ms - cutoff * 3_600_000).toDateString();

describe('diary book against vemora-test --serve', () => {
  it('water from the dock is on today\'s page, a rename changes the kicker, ArrowLeft shows yesterday and Escape returns to the notebook', async () => {
    const { s, p, errors } = await openHome();
    await p.getByRole('group', { name: '常用动作' }).getByRole('button', { name: /喝杯水/ }).click();
    await p.getByRole('dialog', { name: '杯旁邀请' }).getByRole('button', { name: '咕咚，我喝了' }).click();
    await until('the water to be saved', async () => (await snapshot(s)).events.find((e) => e.types.includes('water')) ?? null);
    const snap = await snapshot(s);
    const water = snap.events.find((e) => e.types.includes('water'))!;

    const notebook = p.getByRole('button', { name: '翻翻小册' });
    await notebook.click();
    const book = p.getByRole('dialog', { name: '共用小册' });
    const log = book.getByRole('region', { name: '今日照顾手记' });
    await log.getByText(`${clock(water.startTime)}喝了一杯 ${water.amountMl} ml 温水`).waitFor();
    await book.getByText('今日照顾 1 次').waitFor();
    await book.getByRole('list', { name: '当日关怀概览' }).getByText(`${snap.water.todayMl}/`, { exact: false }).waitFor();

    await book.getByRole('button', { name: '改名字' }).click();
    const rename = p.getByRole('dialog', { name: '叫它的名字' });
    await rename.getByRole('textbox', { name: '它的名字' }).fill('小河');
    await rename.getByRole('button', { name: '就叫这个啦' }).click();
    await rename.waitFor({ state: 'detached' });
    expect((await snapshot(s)).settings.nickname).toBe('小河');
    await notebook.click();
    await book.getByText('小河的共写日记 · 今日页').waitFor();

    // Out of the note's text area, the arrow keys leaf the days.
    await book.getByText('小河的共写日记 · 今日页').click();
    await p.keyboard.press('ArrowLeft');
    await book.getByText('安静度过的一天，没有特意留下照顾记录。').waitFor();
    await book.getByText('小河的共写日记 · 往日页').waitFor();

    await p.keyboard.press('Escape');
    await book.waitFor({ state: 'detached' });
    await until('the focus back on the notebook', async () => notebook.evaluate((el) => el === document.activeElement));
    expect(errors).toEqual([]);
  }, 120_000);

  it('back-fills "一小时前" 350 mL, shows it in the strips and on its page, revises it and deletes it', async () => {
    const { s, p, errors } = await openHome();
    await p.getByRole('button', { name: '翻翻小册' }).click();
    const book = p.getByRole('dialog', { name: '共用小册' });
    await book.getByRole('button', { name: '完整记录、补记与导出' }).click();
    const flap = book.getByRole('region', { name: '完整记录与导出' });
    await flap.getByRole('button', { name: '补记一笔' }).click();
    const fill = flap.getByRole('region', { name: '补记一次关怀' });
    await fill.getByRole('button', { name: '一小时前' }).click();
    await fill.getByRole('button', { name: '350 ml' }).click();
    await fill.getByRole('button', { name: '夹进小册' }).click();
    await p.getByText('已轻轻补记进小册').waitFor();

    const added = await until('the back-fill to be saved', async () => (await snapshot(s)).events.find((e) => e.amountMl === 350) ?? null);
    // A quick chip's time is read off the clock, and the record says so.
    expect(added.timeFromClock).toBe(true);
    const strips = flap.getByRole('list', { name: '关怀记录纸条' });
    await strips.getByRole('button', { name: /喝水 · 350 ml/ }).waitFor();

    // On today's page when an hour ago is still today's logical day.
    const snap = await snapshot(s);
    if (logicalDay(added.startTime, snap.settings.work.dayCutoffHour) === logicalDay(snap.now, snap.settings.work.dayCutoffHour)) {
      await book.getByRole('button', { name: '← 回到今日日记' }).click();
      await book.getByRole('region', { name: '今日照顾手记' }).getByText(`${clock(added.startTime)}喝了一杯 350 ml 温水`).waitFor();
      await book.getByRole('button', { name: '完整记录、补记与导出' }).click();
    }

    await strips.getByRole('button', { name: /喝水 · 350 ml/ }).click();
    const detail = flap.getByRole('region', { name: '记录详情与更正' });
    await detail.getByRole('button', { name: '更正这条' }).click();
    await detail.getByLabel('水量（毫升，留空则不计毫升）').fill('500');
    await detail.getByRole('button', { name: '保存更正' }).click();
    await p.getByText('已更新这条记录，原来的版本保留在更正痕里').waitFor();
    const revised = await until('the revision to be saved', async () => (await snapshot(s)).events.find((e) => e.id === added.id && e.amountMl === 500) ?? null);
    expect(revised.revisions.length).toBe(1);
    expect(revised.timeFromClock).toBe(true);
    expect(revised.endTime - revised.startTime).toBe(added.endTime - added.startTime);
    await detail.getByText('✏️ 页边铅笔更正痕（1 次）').waitFor();

    await detail.getByRole('button', { name: '抹掉' }).click();
    await detail.getByRole('button', { name: '确认抹掉' }).click();
    await p.getByText('已从记录里轻轻抹掉这条').waitFor();
    await until('the record to be gone', async () => !(await snapshot(s)).events.some((e) => e.id === added.id));
    await flap.getByText('还没有这一类的纸条。喝口水、看看远处或走动一下，这里就会慢慢厚起来。').waitFor();
    expect(errors).toEqual([]);
  }, 120_000);

  it('a note with a mood stamp, a goal done with its banner and the weekly numbers', async () => {
    const { s, p, errors } = await openHome();
    await p.getByRole('group', { name: '常用动作' }).getByRole('button', { name: /喝杯水/ }).click();
    await p.getByRole('dialog', { name: '杯旁邀请' }).getByRole('button', { name: '咕咚，我喝了' }).click();
    await until('the water to be saved', async () => (await snapshot(s)).events.find((e) => e.types.includes('water')) ?? null);

    await p.getByRole('button', { name: '翻翻小册' }).click();
    const book = p.getByRole('dialog', { name: '共用小册' });
    await book.getByRole('textbox', { name: '写一句今天' }).fill('  散了步  ');
    await book.getByRole('button', { name: '不错' }).click();
    await book.getByText('心情章：不错').waitFor();
    await book.getByRole('button', { name: '记下这句' }).click();
    const note = await until('the note to be saved', async () => (await snapshot(s)).reflections.find((r) => r.text === '散了步') ?? null);
    expect(note.mood).toBe('good');

    await book.getByRole('tab', { name: '七日小记' }).click();
    await book.getByRole('textbox', { name: '添加一件小事' }).fill('早点睡');
    await book.getByRole('button', { name: '加入' }).click();
    const open = book.getByRole('region', { name: '还留着的' });
    await open.getByText('早点睡').waitFor();
    const goal = (await snapshot(s)).goals.find((g) => g.text === '早点睡')!;
    expect(goal.scope).toBe('day');

    await open.getByRole('checkbox').click();
    await until('the goal to be done', async () => (await snapshot(s)).goals.find((g) => g.id === goal.id && g.doneAt !== null) ?? null);
    await p.locator('.scene-celebration__banner').getByText('小事做到啦').waitFor();
    await book.getByRole('region', { name: '这周做到的小事' }).getByText('早点睡').waitFor();

    // The weekly numbers come from weekly_review: the water counts as this week's care.
    await book.locator('.week-stats').getByText('1 次').waitFor();
    await book.getByRole('region', { name: '本周随笔与心情' }).getByText('· 不错：“散了步”', { exact: false }).waitFor();
    expect(errors).toEqual([]);
  }, 120_000);
});
