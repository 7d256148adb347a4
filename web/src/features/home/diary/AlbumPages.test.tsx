// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ExperienceView } from '../../../bridge/snapshot';
import { Rejection } from '../../../bridge/testBridge';
import { diaryActions } from './actions';
import { FIRST_STICKERS } from './CollectionPage';
import { initialDiary, type SceneSteps } from './state';
import { at, book, bubble, frameOf, mount, NOW, sent, settle, snapWith, title, useDiaryTestEnv, type Loose } from './test_fixture';

useDiaryTestEnv();

function goal(id: string, extra: Loose = {}) {
  return { id, text: id, createdAt: NOW, updatedAt: NOW, dueDate: '2025-03-12', scope: 'day', doneAt: null, skippedAt: null, archivedAt: null, ...extra };
}

const day = (date: string, waterMl: number, extra: Loose = {}) => ({
  date,
  waterMl,
  waterGoalMl: 1700,
  careCount: 2,
  activeMs: 90 * 60_000,
  longestActiveMs: 40 * 60_000,
  missing: false,
  ...extra,
});

describe('the week', () => {
  it('on Sunday 23:00 with cutoff 0 shows the week from Monday without "下周 →"; "← 上周" brings both back links', async () => {
    vi.setSystemTime(at(16, 23));
    const bridge = await mount(snapWith((s) => (s.now = at(16, 23))), {}, 'book:review');
    expect(book().querySelector('.diary-title')!.textContent).toBe('3月10日 — 3月16日');
    expect(sent(bridge, 'weekly_review')).toEqual([{ weekStart: '2025-03-10' }]);
    const weeks = within(book()).getByRole('group', { name: '切换周次' });
    expect(within(weeks).getAllByRole('button').map((b) => b.textContent)).toEqual(['← 上周']);
    fireEvent.click(within(weeks).getByRole('button', { name: '← 上周' }));
    await settle();
    expect(within(weeks).getAllByRole('button').map((b) => b.textContent)).toEqual(['← 上周', '本周', '下周 →']);
    expect(sent(bridge, 'weekly_review').at(-1)).toEqual({ weekStart: '2025-03-03' });
  });

  it('draws the stats and bars: a 30 mL day 8 % wide, an empty day empty, a missing day faded', async () => {
    const review = {
      days: [day('2025-03-10', 30), day('2025-03-11', 0, { activeMs: 0 }), day('2025-03-12', 1800), day('2025-03-13', 0, { missing: true })],
      careEvents: [1, 2, 3],
      reflections: [{ id: 'r', date: '2025-03-11', text: '早睡', mood: 'great' }],
    };
    await mount(snapWith(), { weekly_review: review }, 'book:review');
    const bars = within(book()).getByRole('region', { name: '每日饮水与用机趋势' });
    const fills = Array.from(bars.querySelectorAll<HTMLElement>('.week-bar__fill')).map((f) => f.style.width);
    expect(fills).toEqual(['8%', '0%', '100%', '0%']);
    expect(Array.from(bars.querySelectorAll('.week-bar__meta')).map((m) => m.textContent)).toEqual([
      '30mL · 2次 · 1 小时 30 分钟',
      '0mL · 2次',
      '1800mL · 2次 · 1 小时 30 分钟',
      '暂无',
    ]);
    expect(bars.querySelectorAll('.week-bar.is-missing')).toHaveLength(1);
    expect(book().querySelector('.week-stats')!.textContent).toBe('本周关怀3 次饮水达标1 / 7 天共 1830 mL电脑活跃4 小时 30 分钟最长连续 40 分钟');
    expect(within(book()).getByRole('region', { name: '本周随笔与心情' }).textContent).toContain('3月11日 · 很好：“早睡”');
  });

  it('drops an answer for an older week that arrives after the newer one', async () => {
    const pending: Record<string, (v: unknown) => void> = {};
    await mount(snapWith(), { weekly_review: (a: Loose) => new Promise((r) => (pending[a.weekStart] = r)) }, 'book:review');
    fireEvent.click(within(book()).getByRole('button', { name: '← 上周' }));
    await act(async () => pending['2025-03-03']({ days: [day('2025-03-03', 500)], careEvents: [1], reflections: [] }));
    await act(async () => pending['2025-03-10']({ days: [day('2025-03-10', 900)], careEvents: [1, 2, 3, 4, 5], reflections: [] }));
    expect(book().querySelector('.week-stats dd')!.textContent).toBe('1 次');
  });

  describe('a review that cannot be read', () => {
    const week = { days: [day('2025-03-10', 1800), day('2025-03-11', 900)], careEvents: Array.from({ length: 30 }, (_, i) => i), reflections: [] };
    const stats = () => book().querySelector('.week-stats')?.textContent ?? null;
    const unread = () => within(book()).queryByRole('alert');

    /** Mounts with the weekly reads numbered in `failing` (from 1) failing as an unreachable program does. */
    async function mountFailing(failing: readonly number[]) {
      let n = 0;
      const read = vi.fn((a: Loose) => {
        n += 1;
        if (failing.includes(n)) return Promise.reject(new Error('无法连接后端：Failed to fetch'));
        return a.weekStart === '2025-03-10' ? week : { days: [day(a.weekStart, 500)], careEvents: [1], reflections: [] };
      });
      const bridge = await mount(snapWith(), { weekly_review: read }, 'book:review');
      return { bridge, read };
    }

    it('shows its own line and 重试 instead of a week of zeros, and 重试 brings the week', async () => {
      const { bridge } = await mountFailing([1]);
      expect(stats()).toBeNull();
      expect(within(book()).queryByRole('region', { name: '每日饮水与用机趋势' })).toBeNull();
      expect(book().textContent).not.toMatch(/0 次|共 0 mL|Failed to fetch|无法连接后端/);
      expect(unread()!.textContent).toBe('这一周的记录这会儿没能读出来重试');

      fireEvent.click(within(unread()!).getByRole('button', { name: '重试' }));
      await settle();
      expect(sent(bridge, 'weekly_review')).toEqual([{ weekStart: '2025-03-10' }, { weekStart: '2025-03-10' }]);
      expect(unread()).toBeNull();
      expect(stats()).toBe('本周关怀30 次饮水达标1 / 7 天共 2700 mL电脑活跃3 小时最长连续 40 分钟');
    });

    it('a read again after a change keeps the week it shows, with the line below; another week never shows its numbers', async () => {
      const { bridge } = await mountFailing([2, 3]);
      const shown = stats();
      expect(shown).toContain('本周关怀30 次');

      // A new goal makes the week read again, and that read fails.
      bridge.emitSnapshot(frameOf(snapWith((s) => (s.goals = [goal('早睡')])), 1));
      await settle();
      expect(sent(bridge, 'weekly_review')).toHaveLength(2);
      expect(stats()).toBe(shown);
      const bars = within(book()).getByRole('region', { name: '每日饮水与用机趋势' });
      expect(bars.querySelectorAll('.week-bar')).toHaveLength(2);
      expect(bars.compareDocumentPosition(unread()!)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);

      // Last week's read fails too: this week's numbers are not last week's.
      fireEvent.click(within(book()).getByRole('button', { name: '← 上周' }));
      await settle();
      expect(title()).toBe('3月3日 — 3月9日');
      expect(stats()).toBeNull();
      expect(unread()!.textContent).toBe('这一周的记录这会儿没能读出来重试');
      fireEvent.click(within(unread()!).getByRole('button', { name: '重试' }));
      await settle();
      expect(sent(bridge, 'weekly_review').at(-1)).toEqual({ weekStart: '2025-03-03' });
      expect(stats()).toContain('本周关怀1 次');
      expect(unread()).toBeNull();
    });
  });

  // This week is held; last week's read waits until the test answers it.
  it.each(['← 上周', '重试'] as const)("while another week is read (%s), the held week's figures never show under its dates", async (how) => {
    const held = { days: [day('2025-03-10', 1800), day('2025-03-11', 900)], careEvents: [1, 2, 3, 4, 5, 6, 7], reflections: [{ id: 'r', date: '2025-03-11', text: '早睡', mood: 'great' }] };
    const waiting: { resolve(v: unknown): void; reject(e: unknown): void }[] = [];
    const read = (a: Loose) => (a.weekStart === '2025-03-10' ? held : new Promise((resolve, reject) => waiting.push({ resolve, reject })));
    await mount(snapWith(), { weekly_review: read }, 'book:review');
    const stats = () => book().querySelector('.week-stats')?.textContent ?? null;
    expect(stats()).toContain('本周关怀7 次');

    fireEvent.click(within(book()).getByRole('button', { name: '← 上周' }));
    await settle();
    if (how === '重试') {
      await act(async () => waiting.shift()!.reject(new Error('无法连接后端：Failed to fetch')));
      fireEvent.click(within(within(book()).getByRole('alert')).getByRole('button', { name: '重试' }));
      await settle();
    }
    expect(title()).toBe('3月3日 — 3月9日');
    expect(waiting).toHaveLength(1);
    expect(stats()).toBeNull();
    expect(within(book()).getByRole('region', { name: '每日饮水与用机趋势' }).textContent).toBe('正在翻看这一周的记录…');
    expect(within(book()).queryByRole('region', { name: '本周随笔与心情' })).toBeNull();
    expect(book().textContent).not.toMatch(/7 次|2700|早睡/);

    await act(async () => waiting[0].resolve({ days: [day('2025-03-03', 500)], careEvents: [1], reflections: [] }));
    expect(stats()).toBe('本周关怀1 次饮水达标0 / 7 天共 500 mL电脑活跃1 小时 30 分钟最长连续 40 分钟');
  });

  it('lists a goal made last week and due this week as open; ticking celebrates, unticking sends done false quietly', async () => {
    const snap = snapWith((s) => {
      s.goals = [
        goal('洗杯子', { createdAt: at(5, 9), dueDate: '2025-03-14', scope: 'week' }),
        goal('早睡', { doneAt: at(11, 22) }),
        goal('旧的', { createdAt: at(4, 9), dueDate: '2025-03-04' }),
      ];
    });
    const bridge = await mount(snap, { goal_done: snapWith((s) => (s.totals.energy = 105)) }, 'book:review');
    const done = within(book()).getByRole('region', { name: '这周做到的小事' });
    const open = within(book()).getByRole('region', { name: '还留着的' });
    expect(open.textContent).toContain('洗杯子这周');
    expect(open.textContent).not.toContain('旧的');
    fireEvent.click(within(done).getByRole('checkbox'));
    await settle();
    expect(sent(bridge, 'goal_done')).toEqual([{ id: '早睡', done: false }]);
    expect(document.querySelector('.scene-celebration__banner')).toBeNull();
    fireEvent.click(within(open).getByRole('checkbox'));
    await settle();
    expect(sent(bridge, 'goal_done')[1]).toEqual({ id: '洗杯子', done: true });
    expect(document.querySelector('.scene-celebration__banner')!.textContent).toContain('+5 活力');
  });

  it('adds a goal for the week with Enter, and a refusal shows in the line', async () => {
    const bridge = await mount(snapWith(), { goal_add: new Rejection('目标最多 80 个字符') }, 'book:review');
    fireEvent.click(within(book()).getByRole('button', { name: '这周' }));
    const input = within(book()).getByRole('textbox', { name: '添加一件小事' });
    expect(input.getAttribute('placeholder')).toBe('写一件这周想为自己做的小事…');
    fireEvent.change(input, { target: { value: ' 理桌角 ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    const [args] = sent(bridge, 'goal_add');
    expect(args).toMatchObject({ text: '理桌角', scope: 'week' });
    expect(String(args.id)).toMatch(/^goal-\d+-[0-9a-z]+$/);
    expect(within(book()).getByRole('alert').textContent).toBe('目标最多 80 个字符');
  });
});

const experience = (id: string, extra: Loose = {}) => ({
  id,
  kind: 'stage',
  title: `经历${id}`,
  place: '窗台',
  summary: '一起晒太阳',
  entryHint: '',
  unlocked: true,
  available: true,
  completed: false,
  step: 0,
  stepCount: 3,
  prompt: null,
  choices: [],
  result: null,
  souvenir: null,
  nextPreview: '',
  started: false,
  startedAt: null,
  trail: [],
  ...extra,
});

const keepsake = (id: string, title: string) => ({ id, kind: 'souvenir', title, text: `${title}的话`, at: at(10, 9), sourceId: null, souvenir: true });

describe('the album', () => {
  it('a failed stage start shows "再试一次", and a success afterwards shows the prompt', async () => {
    let fail = true;
    const started = snapWith((s) => (s.growth.stageExperiences = [experience('stage_0', { started: true, prompt: '先把窗帘拉开' })]));
    const bridge = await mount(
      snapWith((s) => (s.growth.stageExperiences = [experience('stage_0')])),
      { journey_start: () => (fail ? new Rejection('保存失败，未写入：磁盘已满') : started) },
      'book:collection',
    );
    fireEvent.click(within(book()).getByRole('button', { name: '一起做' }));
    await settle();
    const dialog = screen.getByRole('dialog', { name: '经历stage_0' });
    expect(within(dialog).getByRole('alert').textContent).toBe('保存失败，未写入：磁盘已满');
    fail = false;
    fireEvent.click(within(dialog).getByRole('button', { name: '再试一次' }));
    await settle();
    expect(sent(bridge, 'journey_start')).toEqual([{ id: 'stage_0' }, { id: 'stage_0' }]);
    expect(within(screen.getByRole('dialog', { name: '经历stage_0' })).getByText('先把窗帘拉开')).toBeTruthy();
  });

  it('a journey letter reads its page and place, and a choice advances with its index', async () => {
    const river = experience('trip_river', { kind: 'journey', title: '河边', started: true, step: 1, stepCount: 4, prompt: '往哪走？', choices: ['上游', '下游'] });
    const bridge = await mount(snapWith((s) => (s.growth.journeys = [river])), { journey_advance: snapWith() }, 'book:collection');
    const envelope = within(book()).getByRole('button', { name: /第一章 · 河边/ });
    expect(envelope.textContent).toContain('读到第 2 / 4 页');
    fireEvent.click(envelope);
    await settle();
    expect(within(book()).getByText('第 2 / 4 页')).toBeTruthy();
    expect(book().querySelector('.album-map__label')!.textContent).toBe('河边岔路');
    fireEvent.click(within(book()).getByRole('button', { name: '下游' }));
    await settle();
    expect(sent(bridge, 'journey_advance')).toEqual([{ id: 'trip_river', choice: 1 }]);
  });

  it('displaying a second keepsake asks first, and "先不换" keeps the first by the mat', async () => {
    const snap = snapWith((s) => {
      s.growth.collection = [keepsake('souv_stage_0', '暖窗台'), keepsake('souv_stage_1', '小杯垫')];
      s.displayCollectionId = 'souv_stage_0';
    });
    const bridge = await mount(snap, { set_display_item: snap }, 'book:collection');
    expect(within(book()).getByText('草地垫边正摆着：暖窗台')).toBeTruthy();
    fireEvent.click(within(book()).getByRole('button', { name: /小杯垫/ }));
    fireEvent.click(within(book()).getByRole('button', { name: '摆在垫子边' }));
    const ask = within(book()).getByRole('alertdialog', { name: '换一件展示' });
    expect(ask.textContent).toContain('垫边已经放着暖窗台，要换成小杯垫吗？');
    fireEvent.click(within(ask).getByRole('button', { name: '先不换' }));
    expect(sent(bridge, 'set_display_item')).toEqual([]);
    expect(within(book()).getByRole('button', { name: '摆在垫子边' })).toBeTruthy();
    fireEvent.click(within(book()).getByRole('button', { name: '摆在垫子边' }));
    fireEvent.click(within(book()).getByRole('button', { name: '换这件' }));
    await settle();
    expect(sent(bridge, 'set_display_item')).toEqual([{ id: 'souv_stage_1' }]);
    expect(screen.queryByRole('dialog', { name: '共用小册' })).toBeNull();
    expect(bubble()).toContain('嘿嘿，已经摆在垫子边啦，低头就能瞧见～');
  });

  it('years of keepsakes open with the first rows, then every sticker and the letters in the next frames, in order', async () => {
    const many = Array.from({ length: 60 }, (_, i) => keepsake(`souv_place_${i}`, `小石子${i}`));
    const river = experience('trip_river', { kind: 'journey', title: '河边' });
    await mount(
      snapWith((s) => {
        s.growth.collection = many;
        s.growth.journeys = [river];
      }),
      {},
      'book:collection',
    );
    const titles = () => Array.from(book().querySelectorAll('.album-sticker__title')).map((t) => t.textContent);
    expect(titles()).toEqual(many.slice(0, FIRST_STICKERS).map((k) => k.title));
    expect(within(book()).queryByRole('region', { name: '已解锁的旧日信笺' })).toBeNull();
    // A frame at a time: each turn is drawn before the next is asked for.
    for (let i = 0; i < 4; i++) await settle(20);
    expect(titles()).toEqual(many.map((k) => k.title));
    expect(within(book()).getAllByRole('button', { name: /点击细看/ })).toHaveLength(60);
    expect(within(book()).getByRole('region', { name: '已解锁的旧日信笺' })).toBeTruthy();
    // A keepsake drawn late opens like any other.
    fireEvent.click(within(book()).getByRole('button', { name: /小石子59/ }));
    expect(within(book()).getByRole('heading', { name: '小石子59' })).toBeTruthy();
  });

  it('a short collection and its letters are all in the first frame', async () => {
    await mount(
      snapWith((s) => {
        s.growth.collection = [keepsake('souv_stage_0', '暖窗台')];
        s.growth.journeys = [experience('trip_river', { kind: 'journey', title: '河边' })];
      }),
      {},
      'book:collection',
    );
    expect(within(book()).getAllByRole('button', { name: /暖窗台/ })).toHaveLength(1);
    expect(within(book()).getByRole('region', { name: '已解锁的旧日信笺' })).toBeTruthy();
  });

  it('the keepsake by the mat opens its memento dialog, which puts it away', async () => {
    const snap = snapWith((s) => {
      s.growth.collection = [keepsake('souv_home_window', '旧明信片')];
      s.displayCollectionId = 'souv_home_window';
    });
    const bridge = await mount(snap, { set_display_item: snap }, null);
    fireEvent.click(screen.getByRole('button', { name: '看看旧明信片' }));
    const dialog = screen.getByRole('dialog', { name: '旧明信片' });
    expect(dialog.textContent).toContain('收件人：阿獭');
    fireEvent.click(within(dialog).getByRole('button', { name: '翻一面' }));
    expect(dialog.textContent).toContain('旧明信片的话');
    expect(dialog.textContent).toContain('收进时间：3月10日 09:00');
    fireEvent.click(within(dialog).getByRole('button', { name: '收进日记夹页' }));
    await settle();
    expect(sent(bridge, 'set_display_item')).toEqual([{ id: null }]);
    expect(bubble()).toContain('帮你妥妥收进小篮子里啦，想摆出来随时跟我说～');
  });
});

describe('advancing without a choice', () => {
  it.each([
    ['journey', '先选一个想翻看的方向吧～'],
    ['stage', '先做一个选择'],
  ] as const)('a %s with choices and none given says %s and sends nothing', async (kind, text) => {
    const view = experience('x', { started: true, choices: ['左', '右'] }) as unknown as ExperienceView;
    const st = { ...initialDiary('2025-03-12', '2025-03-10', ''), journey: view, selectedJourneyId: 'x', stageExperience: view };
    const invoke = vi.fn();
    let error: string | null = null;
    const steps = { snap: snapWith(), today: '2025-03-12', busyRef: { current: false }, setBusy: () => undefined, invoke, setPanelError: (e: string | null) => (error = e) };
    const store = { st, ref: { current: st }, patch: () => undefined };
    const actions = diaryActions(steps as unknown as SceneSteps, store);
    await actions.advance(kind, null);
    expect(error).toBe(text);
    await actions.advance(kind, -1);
    expect(error).toBe(text);
    expect(invoke).not.toHaveBeenCalled();
  });
});
