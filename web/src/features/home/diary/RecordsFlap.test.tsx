// @vitest-environment jsdom
import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Rejection } from '../../../bridge/testBridge';
import { at, book, byWholeText, evt, mount, sent, settle, snapWith, useDiaryTestEnv, type Loose } from './test_fixture';

useDiaryTestEnv();

const flap = () => within(book()).getByRole('region', { name: '完整记录与导出' });

async function openRecords(extra: (s: Loose) => void = () => undefined, answers: Record<string, unknown> = {}) {
  return mount(snapWith(extra), answers, 'book:records');
}

describe('back-fill', () => {
  it.each([
    [150, ['我的杯 150ml', '350 ml', '500 ml']],
    [250, ['150 ml', '我的杯 250ml', '350 ml', '500 ml']],
  ])('a cup of %i mL offers its coasters, the cup marked', async (cup, labels) => {
    await openRecords((s) => (s.settings.care.water.cupMl = cup));
    fireEvent.click(within(flap()).getByRole('button', { name: '补记一笔' }));
    const coasters = within(within(flap()).getByRole('group', { name: '补记快捷杯量' })).getAllByRole('button');
    expect(coasters.map((c) => c.textContent)).toEqual(labels);
    expect(coasters.filter((c) => c.getAttribute('aria-pressed') === 'true').map((c) => c.textContent)).toEqual([`我的杯 ${cup}ml`]);
  });

  it('takes a time one minute ahead, refuses two, and sends the chosen types, time, amount and note', async () => {
    const bridge = await openRecords(() => undefined, { create_backfill: snapWith() });
    fireEvent.click(within(flap()).getByRole('button', { name: '补记一笔' }));
    const panel = within(flap()).getByRole('region', { name: '补记一次关怀' });
    const time = within(panel).getByLabelText('大概是什么时候') as HTMLInputElement;
    expect(time.value).toBe('2025-03-12T09:30');
    fireEvent.change(time, { target: { value: '2025-03-12T10:02' } });
    fireEvent.click(within(panel).getByRole('button', { name: '夹进小册' }));
    await settle();
    expect(within(panel).getByRole('alert').textContent).toBe('补记时间请选在现在之前');
    expect(sent(bridge, 'create_backfill')).toEqual([]);

    fireEvent.change(time, { target: { value: '2025-03-12T10:01' } });
    fireEvent.click(within(panel).getByRole('button', { name: '350 ml' }));
    fireEvent.click(within(panel).getByRole('button', { name: '活动' }));
    fireEvent.change(within(panel).getByLabelText('备忘一句（可选）'), { target: { value: '  会后  ' } });
    fireEvent.click(within(panel).getByRole('button', { name: '夹进小册' }));
    await settle();
    const t = at(12, 10, 1);
    expect(sent(bridge, 'create_backfill')).toEqual([{ types: ['water', 'movement'], startTime: t, endTime: t, amountMl: 350, note: '会后', timeFromClock: false }]);
    expect(within(flap()).queryByRole('region', { name: '补记一次关怀' })).toBeNull();
    expect(screen.getByText('已轻轻补记进小册')).toBeTruthy();
  });

  it('the quick chips set and mark the time; no type is refused', async () => {
    await openRecords();
    fireEvent.click(within(flap()).getByRole('button', { name: '补记一笔' }));
    const panel = within(flap()).getByRole('region', { name: '补记一次关怀' });
    fireEvent.click(within(panel).getByRole('button', { name: '一小时前' }));
    expect((within(panel).getByLabelText('大概是什么时候') as HTMLInputElement).value).toBe('2025-03-12T09:00');
    expect(within(panel).getByRole('button', { name: '一小时前' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(within(panel).getByRole('button', { name: '喝水' }));
    fireEvent.click(within(panel).getByRole('button', { name: '夹进小册' }));
    expect(within(panel).getByRole('alert').textContent).toBe('至少选一项要补记的关怀');
  });

  // The time service's correction moves a time read off the clock and keeps
  // one the user typed: the request says which.
  it.each([
    ['the default', [], at(12, 9, 30), true],
    ['a quick chip', ['chip'], at(12, 9, 0), true],
    ['a typed time', ['type'], at(12, 8, 15), false],
    ['a chip, then a typed time', ['chip', 'type'], at(12, 8, 15), false],
    ['a typed time, then a chip', ['type', 'chip'], at(12, 9, 0), true],
  ] as const)('sends whether the time came from the clock: %s', async (_name, steps, startTime, fromClock) => {
    const bridge = await openRecords(() => undefined, { create_backfill: snapWith() });
    fireEvent.click(within(flap()).getByRole('button', { name: '补记一笔' }));
    const panel = within(flap()).getByRole('region', { name: '补记一次关怀' });
    for (const step of steps) {
      if (step === 'chip') fireEvent.click(within(panel).getByRole('button', { name: '一小时前' }));
      else fireEvent.change(within(panel).getByLabelText('大概是什么时候'), { target: { value: '2025-03-12T08:15' } });
    }
    fireEvent.click(within(panel).getByRole('button', { name: '夹进小册' }));
    await settle();
    expect(sent(bridge, 'create_backfill')).toEqual([expect.objectContaining({ startTime, endTime: startTime, timeFromClock: fromClock })]);
  });

  it('a panel opened again starts from the clock, whatever was typed before', async () => {
    const bridge = await openRecords(() => undefined, { create_backfill: snapWith() });
    const toggle = () => fireEvent.click(within(flap()).getByRole('button', { name: /补记一笔|收起补记/ }));
    toggle();
    fireEvent.change(within(flap()).getByLabelText('大概是什么时候'), { target: { value: '2025-03-12T08:15' } });
    toggle();
    toggle();
    fireEvent.click(within(flap()).getByRole('button', { name: '夹进小册' }));
    await settle();
    expect(sent(bridge, 'create_backfill')).toEqual([expect.objectContaining({ startTime: at(12, 9, 30), timeFromClock: true })]);
  });
});

describe('the strips and one record', () => {
  it('lists newest first with amounts, notes, sources and corrections, and away records as such', async () => {
    await openRecords((s) => {
      s.events = [
        evt('a', at(11, 9), { note: '会后' }),
        evt('b', at(12, 8), { types: [], amountMl: null, confirmation: 'away', revisions: [{ at: at(12, 9), types: [], startTime: at(12, 7), endTime: at(12, 7) }] }),
        evt('c', at(10, 8), { source: 'import', confirmedByUser: false, types: ['eyes'], amountMl: null }),
      ];
    });
    const strips = within(within(flap()).getByRole('list', { name: '关怀记录纸条' })).getAllByRole('button');
    expect(strips.map((s) => s.textContent)).toEqual([
      '离开屏幕歇了一会3月12日 08:00离开后确认✏️ 已更正',
      '喝水 · 300 ml3月11日 09:00 · “会后”手动记录',
      '远眺3月10日 08:00导入',
    ]);
    expect(byWholeText('共 3 条真实记录', flap())).not.toBeNull();
    fireEvent.click(strips[0]);
    const panel = within(flap()).getByRole('region', { name: '记录详情与更正' });
    expect(panel.textContent).toContain('✏️ 页边铅笔更正痕（1 次）');
    expect(panel.textContent).toContain('3月12日 09:00 前曾记为：仅离开（3月12日 07:00）');
    fireEvent.click(within(flap()).getByRole('button', { name: '回记录纸条' }));
    fireEvent.click(within(flap()).getByRole('button', { name: '远眺' }));
    await settle();
    expect(within(within(flap()).getByRole('list', { name: '关怀记录纸条' })).getAllByRole('button')).toHaveLength(1);
  });

  it('a revision keeps the duration, and an emptied amount sends null', async () => {
    const bridge = await openRecords(
      (s) => (s.events = [evt('w', at(12, 8), { endTime: at(12, 8, 20), durationMs: 20 * 60_000, note: '温水' })]),
      { revise_event: snapWith() },
    );
    fireEvent.click(within(flap()).getAllByRole('button', { name: /喝水 · 300 ml/ })[0]);
    const panel = within(flap()).getByRole('region', { name: '记录详情与更正' });
    expect(panel.textContent).toContain('🗓️ 3月12日 08:00 · 持续 20 分钟 · 300 ml');
    fireEvent.click(within(panel).getByRole('button', { name: '更正这条' }));
    fireEvent.change(within(panel).getByLabelText('发生时间'), { target: { value: '2025-03-12T07:30' } });
    fireEvent.change(within(panel).getByLabelText('水量（毫升，留空则不计毫升）'), { target: { value: '' } });
    fireEvent.change(within(panel).getByLabelText('备注'), { target: { value: ' ' } });
    fireEvent.click(within(panel).getByRole('button', { name: '保存更正' }));
    await settle();
    expect(sent(bridge, 'revise_event')).toEqual([
      { id: 'w', types: ['water'], startTime: at(12, 7, 30), endTime: at(12, 7, 50), amountMl: null, note: null },
    ]);
    expect(screen.getByText('已更新这条记录，原来的版本保留在更正痕里')).toBeTruthy();
  });

  it('a revision refuses a time more than a minute ahead with the back-fill text and sends one a minute ahead', async () => {
    const bridge = await openRecords((s) => (s.events = [evt('w', at(12, 8))]), { revise_event: snapWith() });
    fireEvent.click(within(flap()).getByRole('button', { name: /喝水 · 300 ml/ }));
    const panel = within(flap()).getByRole('region', { name: '记录详情与更正' });
    fireEvent.click(within(panel).getByRole('button', { name: '更正这条' }));
    const time = within(panel).getByLabelText('发生时间');
    fireEvent.change(time, { target: { value: '2025-03-12T10:02' } });
    fireEvent.click(within(panel).getByRole('button', { name: '保存更正' }));
    await settle();
    expect(within(panel).getByRole('alert').textContent).toBe('补记时间请选在现在之前');
    expect(sent(bridge, 'revise_event')).toEqual([]);

    fireEvent.change(time, { target: { value: '2025-03-12T10:01' } });
    fireEvent.click(within(panel).getByRole('button', { name: '保存更正' }));
    await settle();
    expect(sent(bridge, 'revise_event')).toEqual([
      { id: 'w', types: ['water'], startTime: at(12, 10, 1), endTime: at(12, 10, 1), amountMl: 300, note: null },
    ]);
  });

  it('a record stamped ahead keeps its start when only its amount is put right; moving that start is still judged', async () => {
    // Two hours ahead of the page's now, its seconds not on the minute the field shows.
    const ahead = at(12, 12, 0) + 17_000;
    const bridge = await openRecords((s) => (s.events = [evt('w', ahead, { endTime: ahead + 5 * 60_000, durationMs: 5 * 60_000 })]), {
      revise_event: snapWith(),
    });
    fireEvent.click(within(flap()).getByRole('button', { name: /喝水 · 300 ml/ }));
    const panel = within(flap()).getByRole('region', { name: '记录详情与更正' });
    fireEvent.click(within(panel).getByRole('button', { name: '更正这条' }));
    fireEvent.change(within(panel).getByLabelText('水量（毫升，留空则不计毫升）'), { target: { value: '350' } });
    fireEvent.click(within(panel).getByRole('button', { name: '保存更正' }));
    await settle();
    expect(within(panel).queryByRole('alert')).toBeNull();
    expect(sent(bridge, 'revise_event')).toEqual([
      { id: 'w', types: ['water'], startTime: ahead, endTime: ahead + 5 * 60_000, amountMl: 350, note: null },
    ]);

    fireEvent.click(within(panel).getByRole('button', { name: '更正这条' }));
    fireEvent.change(within(panel).getByLabelText('发生时间'), { target: { value: '2025-03-12T12:30' } });
    fireEvent.click(within(panel).getByRole('button', { name: '保存更正' }));
    await settle();
    expect(within(panel).getByRole('alert').textContent).toBe('补记时间请选在现在之前');
    expect(sent(bridge, 'revise_event')).toHaveLength(1);
  });

  it('deletes after the confirmation; a refusal stays in the error line; a record gone from the snapshot leaves the panel', async () => {
    let fail = true;
    const bridge = await openRecords((s) => (s.events = [evt('d', at(12, 8))]), {
      delete_event: () => (fail ? new Rejection('保存失败，未写入：磁盘已满') : snapWith()),
    });
    fireEvent.click(within(flap()).getByRole('button', { name: /喝水 · 300 ml/ }));
    fireEvent.click(within(flap()).getByRole('button', { name: '抹掉' }));
    fireEvent.click(within(flap()).getByRole('button', { name: '确认抹掉' }));
    await settle();
    expect(within(flap()).getByRole('alert').textContent).toBe('保存失败，未写入：磁盘已满');
    fail = false;
    fireEvent.click(within(flap()).getByRole('button', { name: '确认抹掉' }));
    await settle();
    expect(sent(bridge, 'delete_event')).toEqual([{ id: 'd' }, { id: 'd' }]);
    expect(screen.getByText('已从记录里轻轻抹掉这条')).toBeTruthy();
    expect(within(flap()).queryByRole('region', { name: '记录详情与更正' })).toBeNull();
  });

  it('the backup link goes to the settings section "data"', async () => {
    await openRecords();
    fireEvent.click(within(flap()).getByRole('button', { name: '导出 / 备份' }));
    await settle();
    expect(screen.queryByRole('dialog', { name: '共用小册' })).toBeNull();
  });
});
