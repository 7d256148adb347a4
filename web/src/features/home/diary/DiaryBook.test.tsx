// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Rejection } from '../../../bridge/testBridge';
import { at, banner, book, byWholeText, bubble, evt, mount, NOW, sent, settle, snapWith, title, useDiaryTestEnv, type Loose } from './test_fixture';
import { wholeText } from '../../../ui/testWholeText';

useDiaryTestEnv();

describe('the day page', () => {
  it('shows the logical day at night before the cutoff: the evening and the hours after midnight', async () => {
    vi.setSystemTime(at(13, 2, 30));
    const snap = snapWith((s) => {
      s.now = at(13, 2, 30);
      s.settings.work.dayCutoffHour = 4;
      s.events = [evt('e1', at(12, 21, 5)), evt('e2', at(13, 1, 40), { types: ['water', 'movement'], note: '散步' }), evt('e3', at(12, 3))];
    });
    await mount(snap);
    expect(title()).toBe('2025 年 3 月 12 日 · 周三');
    const log = within(book()).getByRole('region', { name: '今日照顾手记' });
    expect(Array.from(log.querySelectorAll('li')).map((li) => li.textContent)).toEqual([
      '21:05喝了一杯 300 ml 温水',
      '01:40喝了一杯 300 ml 温水，还起身伸展了肩颈（散步）',
    ]);
    expect(byWholeText('今日照顾 2 次', book())).not.toBeNull();
  });

  it('leafs back three days with a leaf each, then "翻回今天" brings today and its note back with one leaf', async () => {
    await mount(snapWith());
    const note = () => (screen.queryByRole('textbox', { name: '写一句今天' }) as HTMLTextAreaElement | null)?.value;
    expect(note()).toBe('今天还不错');
    fireEvent.change(screen.getByRole('textbox', { name: '写一句今天' }), { target: { value: '草稿' } });
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    expect(book().querySelectorAll('.diary-leaf')).toHaveLength(1);
    await settle(389);
    expect(title()).toContain('3 月 12 日');
    await settle(1);
    expect(title()).toContain('3 月 11 日');
    await settle(470);
    expect(book().querySelector('.diary-leaf')).toBeNull();
    for (const day of [10, 9]) {
      fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
      await settle(860);
      expect(title()).toContain(`3 月 ${day} 日`);
    }
    expect(within(book()).getByRole('region', { name: '往日照顾手记' })).toBeTruthy();
    fireEvent.click(within(book()).getByRole('button', { name: '翻回今天' }));
    expect(book().querySelectorAll('.diary-leaf')).toHaveLength(1);
    expect(book().querySelector('.diary-leaf')!.textContent).toBe('3月12日');
    await settle(860);
    expect(title()).toContain('3 月 12 日');
    expect(note()).toBe('今天还不错');
    expect(within(book()).queryByRole('button', { name: '翻回今天' })).toBeNull();
  });

  it('keys: ArrowRight on today does nothing, ArrowLeft in the note does not turn, ArrowLeft elsewhere does', async () => {
    await mount(snapWith());
    fireEvent.keyDown(document, { key: 'ArrowRight' });
    expect(book().querySelector('.diary-leaf')).toBeNull();
    const note = screen.getByRole('textbox', { name: '写一句今天' });
    note.focus();
    fireEvent.keyDown(note, { key: 'ArrowLeft' });
    await settle(900);
    expect(title()).toContain('3 月 12 日');
    note.blur();
    fireEvent.keyDown(document, { key: 'ArrowLeft' });
    await settle(900);
    expect(title()).toContain('3 月 11 日');
    expect(within(book()).getByText('安静度过的一天，没有特意留下照顾记录。')).toBeTruthy();
    fireEvent.keyDown(document, { key: 'ArrowRight' });
    await settle(900);
    expect(title()).toContain('3 月 12 日');
  });

  it('turns at once without a leaf under reduced motion', async () => {
    await mount(snapWith((s) => (s.settings.access.reducedMotion = true)));
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    expect(book().querySelector('.diary-leaf')).toBeNull();
    expect(title()).toContain('3 月 11 日');
  });

  it('the ribbon inks what was done today and counts a past day', async () => {
    const snap = snapWith((s) => {
      s.water = { todayMl: 600, goalMl: 1700 };
      s.care.items = { water: { recorded: true, elapsedMs: 0 }, eyes: { recorded: true, elapsedMs: 90 * 60_000 }, movement: { recorded: false, elapsedMs: 0 } };
      s.settings.care.water.dailyMl = 1700;
      s.events = [evt('y1', at(11, 9), { types: ['eyes'], amountMl: null }), evt('y2', at(11, 10), { amountMl: 250 })];
    });
    await mount(snap);
    const pills = () => Array.from(within(book()).getByRole('list', { name: '当日关怀概览' }).children).map((li) => [li.textContent, li.classList.contains('is-inked')]);
    expect(pills()).toEqual([
      ['600/1700ml', true],
      ['远眺 1 小时', true],
      ['舒展 暂无记录', false],
    ]);
    fireEvent.click(within(book()).getByRole('button', { name: '翻到前一天' }));
    await settle(900);
    expect(pills()).toEqual([
      ['250ml', true],
      ['远眺 1次', true],
      ['舒展 0次', false],
    ]);
  });

  it('stacks three receipts with two paper edges and cycles them', async () => {
    const receipt = (no: number) => ({ no, tripId: `t${no}`, endsAt: at(12, 8 + no), distanceM: 1250, place: { name: `桥${no}` }, collectible: null });
    await mount(snapWith((s) => (s.travel.receipts = [receipt(1), receipt(2), receipt(3)])));
    const scrap = within(book()).getByRole('region', { name: '当日贴票与标本剪贴区' });
    expect(within(scrap).getByText('1 / 3')).toBeTruthy();
    expect(scrap.querySelectorAll('.diary-ticket-edge')).toHaveLength(2);
    expect(within(scrap).getByRole('button', { name: '在旅行票册中完整展开 No. 0003 桥3' }).textContent).toContain('约 1.3 公里 · 11:00');
    const next = within(scrap).getByText(wholeText(/^\s*翻看下一张（叠了 3 张）$/));
    expect(next.tagName).toBe('BUTTON');
    fireEvent.click(next);
    expect(within(scrap).getByText('2 / 3')).toBeTruthy();
    fireEvent.click(next);
    fireEvent.click(next);
    expect(within(scrap).getByText('1 / 3')).toBeTruthy();
    expect(within(scrap).getByText('成长插画')).toBeTruthy();
  });

  it("pastes each receipt on its own trip's paper, with the surprise mark, unless the user chose a theme", async () => {
    const trip = (no: number, extra: Loose) => ({ no, tripId: `t${no}`, endsAt: at(12, 8), distanceM: 1250, place: { name: `桥${no}`, category: 'plain' }, collectible: null, visitNo: 1, band: 1, ...extra });
    // The first receipt is the gilded one; rain makes a weather edition; a
    // lake at noon is plain waterfront paper.
    const cases: [string, Loose, string, string][] = [
      ['auto', trip(1, {}), 'gilded', '✨ 拾光鎏金'],
      ['auto', trip(2, { weather: '小雨' }), 'rainy', '✨ 听雨限定'],
      ['auto', trip(3, { place: { name: '西湖', category: 'water' } }), 'waterfront', '水岸清波'],
      ['linen', trip(2, { weather: '小雨' }), 'linen', '留白轻笺'],
    ];
    for (const [preference, receipt, id, tag] of cases) {
      await mount(
        snapWith((s) => {
          s.settings.desktop.receiptTheme = preference;
          s.travel.receipts = [receipt];
        }),
      );
      const scrap = within(book()).getByRole('region', { name: '当日贴票与标本剪贴区' });
      const label = scrap.querySelector<HTMLElement>('.diary-ticket__theme')!;
      expect([label.dataset.theme, label.textContent], `${preference} ${receipt.no}`).toEqual([id, tag]);
      cleanup();
    }
  });

  it('saves the note with its mood, and a blank note says so without sending', async () => {
    const bridge = await mount(snapWith((s) => (s.reflections = [])), { reflection_save: snapWith() });
    const save = within(book()).getByRole('button', { name: '记下这句' }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: '写一句今天' }), { target: { value: '  散了步  ' } });
    fireEvent.click(within(book()).getByRole('button', { name: '不错' }));
    expect(within(book()).getByText('心情章：不错')).toBeTruthy();
    fireEvent.click(within(book()).getByRole('button', { name: '很好' }));
    fireEvent.click(within(book()).getByRole('button', { name: '很好' }));
    expect(within(book()).getByText('未盖心情章')).toBeTruthy();
    fireEvent.click(within(book()).getByRole('button', { name: '不错' }));
    fireEvent.click(save);
    await settle();
    expect(sent(bridge, 'reflection_save')).toEqual([{ date: '2025-03-12', text: '散了步', mood: 'good' }]);
  });
});

describe('goals on the day page', () => {
  const evening = (s: Loose) => {
    s.now = at(12, 19);
    s.goals = [{ id: 'g1', text: '早点睡', createdAt: NOW, updatedAt: NOW, dueDate: '2025-03-12', scope: 'day', doneAt: null, skippedAt: null, archivedAt: null }];
    s.goalNudges = [{ goalId: 'g1', text: '早点睡', scope: 'day', dueDate: '2025-03-12', daysPast: 0 }];
  };

  it.each([
    [112, '「早点睡」做到啦，+12 活力，今天可以走远一点～', '+12 活力'],
    [100, '「早点睡」做到啦，我替你记下了～', null],
  ])('goal done with energy %i after it', async (energy, line, figure) => {
    vi.setSystemTime(at(12, 19));
    const bridge = await mount(snapWith(evening), { goal_done: snapWith((s) => (s.totals.energy = energy)) });
    const nudges = within(book()).getByRole('region', { name: '还留着的小事' });
    expect(nudges.textContent).toContain('“你今天写下「早点睡」，还没做也没关系，我一直替你记着。”');
    fireEvent.click(within(nudges).getByRole('button', { name: '做到啦，记一笔' }));
    await settle();
    expect(sent(bridge, 'goal_done')).toEqual([{ id: 'g1', done: true }]);
    expect(banner()).toContain('小事做到啦');
    expect(banner()).toContain('早点睡');
    if (figure) expect(banner()).toContain(figure);
    else expect(banner()).not.toContain('活力');
    fireEvent.click(screen.getByRole('button', { name: '合上小册' }));
    expect(bubble()).toContain(line);
  });

  it('a failed skip shows in the note line', async () => {
    vi.setSystemTime(at(12, 19));
    await mount(snapWith(evening), { goal_skip: new Rejection('保存失败，未写入：磁盘已满') });
    fireEvent.click(within(within(book()).getByRole('region', { name: '还留着的小事' })).getByRole('button', { name: '今天先不了' }));
    await settle();
    expect(within(book()).getByRole('alert').textContent).toBe('保存失败，未写入：磁盘已满');
  });
});

describe('quick capture', () => {
  const proposal = { careTypes: ['water'], waterMl: 300, reflectionText: '有点累', mood: 'low', goals: ['早睡', '拉伸'], suggestRestMin: 5, otterReply: '辛苦啦' };
  const aiOn = (s: Loose) => {
    s.ai.ready = true;
    s.settings.ai.features.quickCapture = true;
  };

  async function propose(answers: Record<string, unknown>) {
    const bridge = await mount(snapWith(aiOn), { ai_quick_capture_parse: proposal, ...answers });
    fireEvent.click(within(book()).getByRole('button', { name: /随手说一句/ }));
    fireEvent.change(screen.getByRole('textbox', { name: '随手说一句的内容' }), { target: { value: '喝了杯水，有点累' } });
    fireEvent.click(within(book()).getByRole('button', { name: '帮我归置一下' }));
    await settle();
    return bridge;
  }

  it('a retried commit sends the same operation and goal ids, and a goal that already landed counts as done', async () => {
    let goalCalls = 0;
    const bridge = await propose({
      confirm_care: snapWith(),
      reflection_save: snapWith(),
      goal_add: () => {
        goalCalls += 1;
        if (goalCalls === 2) return new Rejection('保存失败，未写入：磁盘已满');
        if (goalCalls === 3) return new Rejection('这条目标已经存在');
        return snapWith();
      },
    });
    const card = within(book()).getByRole('region', { name: '随手说一句' });
    expect(card.textContent).toContain('记下照顾：喝水 · 300 mL');
    expect(card.textContent).toContain('写成今日随笔：“有点累” · 心情章 有点低');
    expect(card.textContent).toContain('记下小事：早睡、拉伸');
    fireEvent.click(within(card).getByRole('button', { name: '确认记入今日' }));
    await settle();
    expect(within(card).getByRole('alert').textContent).toBe('保存失败，未写入：磁盘已满');
    fireEvent.click(within(card).getByRole('button', { name: '确认记入今日' }));
    await settle();
    const care = sent(bridge, 'confirm_care');
    expect(care).toHaveLength(2);
    expect(care[0]).toEqual({ types: ['water'], amountMl: 300, operationId: care[1].operationId });
    expect(String(care[0].operationId)).toMatch(/^capture-\d+-[0-9a-z]+$/);
    const goals = sent(bridge, 'goal_add');
    expect(goals.map((g) => g.text)).toEqual(['早睡', '拉伸', '早睡', '拉伸']);
    expect(goals[2].id).toBe(goals[0].id);
    expect(goals[3].id).toBe(goals[1].id);
    expect(String(goals[1].id)).toMatch(/^goal-\d+-1-[0-9a-z]{4}$/);
    expect(within(book()).getByRole('status').textContent).toContain('记好了。听起来有点累，要不要去暖屋歇 5 分钟？');
    expect(screen.queryByRole('textbox', { name: '随手说一句的内容' })).toBeNull();
  });

  it('with every box unticked nothing is sent', async () => {
    const bridge = await propose({});
    const card = within(book()).getByRole('region', { name: '随手说一句' });
    for (const box of within(card).getAllByRole('checkbox')) fireEvent.click(box);
    fireEvent.click(within(card).getByRole('button', { name: '确认记入今日' }));
    await settle();
    expect(within(card).getByRole('alert').textContent).toBe('先勾选至少一样要记下的内容吧');
    expect(sent(bridge, 'confirm_care')).toEqual([]);
    expect(sent(bridge, 'goal_add')).toEqual([]);
  });
});

describe('the rename', () => {
  it.each([
    ['😀'.repeat(17), false],
    ['一二三四五六七八九十一二三四五六', true],
  ])('%s is sent: %s', async (name, ok) => {
    const bridge = await mount(snapWith(), { set_nickname: snapWith() });
    fireEvent.click(within(book()).getByRole('button', { name: '改名字' }));
    const dialog = screen.getByRole('dialog', { name: '叫它的名字' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: '它的名字' }), { target: { value: name } });
    fireEvent.click(within(dialog).getByRole('button', { name: '就叫这个啦' }));
    await settle();
    if (ok) {
      expect(sent(bridge, 'set_nickname')).toEqual([{ name }]);
      expect(screen.queryByRole('dialog', { name: '叫它的名字' })).toBeNull();
      expect(bubble()).toContain(`嘿嘿，记住啦！以后你叫我「${name}」我就摇尾巴～`);
    } else {
      expect(sent(bridge, 'set_nickname')).toEqual([]);
      expect(within(dialog).getByRole('alert').textContent).toBe('昵称最多 16 个字符，请缩短一点');
    }
  });
});

describe('openers', () => {
  it.each([
    ['book:review', '七日小记'],
    ['book:collection', '纪念夹页'],
    ['book:growth', '纪念夹页'],
  ])('%s opens on %s', async (param, tab) => {
    await mount(snapWith(), {}, param);
    expect(within(book()).getByRole('tab', { name: tab }).getAttribute('aria-selected')).toBe('true');
  });

  it('book:record:{id} opens that record in the records flap', async () => {
    await mount(snapWith((s) => (s.events = [evt('evt_7', at(12, 9), { note: '会后' })])), {}, 'book:record:evt_7');
    const panel = within(book()).getByRole('region', { name: '记录详情与更正' });
    expect(panel.textContent).toContain('“会后”');
  });

  it('book:record: without an id opens the records flap on its list, as book:records does', async () => {
    await mount(snapWith((s) => (s.events = [evt('evt_7', at(12, 9), { note: '会后' })])), {}, 'book:record:');
    const flap = within(book()).getByRole('region', { name: '完整记录与导出' });
    expect(within(flap).queryByRole('region', { name: '记录详情与更正' })).toBeNull();
    expect(within(flap).queryByLabelText('正在找出这条记录')).toBeNull();
    expect(within(flap).getByRole('list', { name: '关怀记录纸条' }).textContent).toContain('“会后”');
  });

  it('Escape closes the book and gives the focus back to the notebook', async () => {
    await mount(snapWith(), {}, null);
    const notebook = screen.getByRole('button', { name: '翻翻小册' });
    notebook.focus();
    fireEvent.click(notebook);
    expect(book()).toBeTruthy();
    fireEvent.keyDown(document, { key: 'Escape' });
    await settle();
    expect(screen.queryByRole('dialog', { name: '共用小册' })).toBeNull();
    expect(document.activeElement).toBe(notebook);
  });
});
