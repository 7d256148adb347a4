// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { ReceiptView, Snapshot } from '../../bridge/snapshot';
import { makeTestBridge, Rejection, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { dailyReceipt, tripReceipt, weeklyReceipt } from '../../ui/receipt/test_receipts';
import { ReceiptWindow } from './ReceiptWindow';

const image = vi.hoisted(() => ({
  canCopy: true,
  save: vi.fn(),
  copy: vi.fn(),
}));

// The picture export needs a real canvas; the browser test covers it. Here
// the window's handling of its results is what counts.
vi.mock('../../ui/receipt', async (original) => ({
  ...(await original<typeof import('../../ui/receipt')>()),
  canCopyImages: (shell?: unknown) => image.canCopy || !!shell,
  saveReceiptImage: image.save,
  copyReceiptImage: image.copy,
}));

type Loose = Record<string, unknown>;

function snapWith(receipt: Partial<ReceiptView>, reducedMotion = false, imageClipboard = false): Snapshot {
  const s = structuredClone(fixed) as unknown as { receipt: ReceiptView; settings: { access: Loose }; capabilities: Loose };
  s.receipt = { active: true, queued: false, receipt: null, daily: null, weekly: null, offworkPrintedToday: false, ...receipt };
  s.settings.access.reducedMotion = reducedMotion;
  s.capabilities.imageClipboard = imageClipboard;
  return s as unknown as Snapshot;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(snap: Snapshot, answers: Record<string, unknown> = {}): Promise<TestBridge> {
  const bridge = makeTestBridge({
    get_snapshot: snap,
    update_peek: null,
    take_pending_route: null,
    receipt_dismiss: snap,
    receipt_drawn: null,
    open_main: null,
    receipt_reveal_image: null,
    ...answers,
  });
  render(
    <AppProvider surface="receipt" bridgeSource={() => Promise.resolve(bridge)}>
      <ReceiptWindow />
    </AppProvider>,
  );
  await settle();
  return bridge;
}

const sent = (b: TestBridge, cmd: string) => b.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const actions = () => screen.queryByRole('group', { name: '小票操作' });
const printerLabel = () => document.querySelector('.rc-printer-label')?.textContent;
const toasts = () => [...document.querySelectorAll('.toast-text')].map((t) => t.textContent);

beforeEach(() => {
  vi.useFakeTimers();
  image.canCopy = true;
  image.save.mockReset();
  image.copy.mockReset();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('ReceiptWindow', () => {
  it('prints a receipt for 2.8 s, then offers its actions; the same receipt again does not print again', async () => {
    const bridge = await mount(snapWith({ daily: dailyReceipt() }));
    expect(document.querySelector('.receipt-paper.is-printing')).not.toBeNull();
    expect(printerLabel()).toBe('Vemora · 打印中…');
    expect(actions()).toBeNull();
    await settle(2800);
    expect(printerLabel()).toBe('Vemora · 昨日总结');
    expect(actions()).not.toBeNull();
    act(() => bridge.emitSnapshot(snapWith({ daily: dailyReceipt() })));
    await settle();
    expect(actions()).not.toBeNull();
    expect(document.querySelector('.is-printing')).toBeNull();
    // A new receipt replaces it and prints again.
    act(() => bridge.emitSnapshot(snapWith({ weekly: weeklyReceipt(), daily: dailyReceipt() })));
    await settle();
    expect(document.querySelector('.rc-paper--weekly.is-printing')).not.toBeNull();
    expect(actions()).toBeNull();
  });

  it('under reduced motion shows the whole paper and its buttons at once', async () => {
    await mount(snapWith({ receipt: tripReceipt() }, true));
    expect(document.querySelector('.is-printing')).toBeNull();
    expect(screen.getByRole('button', { name: '撕下，收进小票册' })).toBeTruthy();
  });

  it('draws nothing while the slot is not active', async () => {
    await mount(snapWith({ active: false, daily: dailyReceipt() }));
    expect(document.querySelector('.receipt-window.is-empty')).not.toBeNull();
    expect(document.querySelector('.receipt-paper')).toBeNull();
  });

  it.each([
    ['weekly', { weekly: weeklyReceipt() }, '收好本周小票', true, '本周小票'],
    ['off-work', { daily: dailyReceipt({ kind: 'offwork' }) }, '撕下，今日收工', true, '今日收工'],
    ['off-work told by its line', { daily: dailyReceipt({ kind: '', lines: ['今天已经很努力了，合上电脑去过自己的生活吧。'] }) }, '撕下，今日收工', true, '今日收工'],
    ['yesterday', { daily: dailyReceipt() }, '收好，开始今天', false, '昨日总结'],
    ['trip', { receipt: tripReceipt() }, '撕下，收进小票册', true, '小票打印'],
  ])('a %s receipt tears with its own words', async (_, slot, tear, torn, label) => {
    const bridge = await mount(snapWith(slot, true));
    expect(printerLabel()).toBe(`Vemora · ${label}`);
    fireEvent.click(screen.getByRole('button', { name: tear }));
    fireEvent.click(screen.getByRole('button', { name: tear }));
    expect(sent(bridge, 'receipt_dismiss')).toEqual([{ torn }]);
    // The back end empties the slot; the paper stays while it leaves.
    act(() => bridge.emitSnapshot(snapWith({ active: false }, true)));
    await settle();
    expect(document.querySelector('.receipt-window.is-leaving .receipt-paper')).not.toBeNull();
    await settle(480);
    expect(document.querySelector('.receipt-paper')).toBeNull();
  });

  it('a receipt that comes during the tear waits until the tear has ended, then prints', async () => {
    const bridge = await mount(snapWith({ daily: dailyReceipt() }));
    await settle(2800);
    fireEvent.click(screen.getByRole('button', { name: '收好，开始今天' }));
    // The trip that waited behind yesterday's takes the slot at once.
    act(() => bridge.emitSnapshot(snapWith({ receipt: tripReceipt() })));
    // Through the tear's 0.46 s the leaving paper is yesterday's alone.
    for (const wait of [0, 200, 260]) {
      await settle(wait);
      const leaving = document.querySelector('.receipt-window.is-leaving');
      expect(leaving?.getAttribute('data-receipt-kind')).toBe('yesterday');
      expect(document.querySelector('.rc-paper--trip')).toBeNull();
      expect(printerLabel()).toBe('Vemora · 昨日总结');
    }
    await settle(20);
    expect(document.querySelector('.is-leaving')).toBeNull();
    expect(document.querySelector('.receipt-window')?.getAttribute('data-receipt-kind')).toBe('trip');
    expect(document.querySelector('.rc-paper--trip.is-printing')).not.toBeNull();
    expect(actions()).toBeNull();
    await settle(2800);
    expect(screen.getByRole('button', { name: '撕下，收进小票册' })).toBeTruthy();
  });

  // The program shows the window only over a receipt the page has said it
  // drew, named as the back end names the receipt in its slot.
  it.each([
    ['weekly', { weekly: weeklyReceipt() }, `weekly:2025-03-03:${weeklyReceipt().generatedAt}`],
    ['off-work', { daily: dailyReceipt({ kind: 'offwork' }) }, `daily:offwork:${dailyReceipt().generatedAt}`],
    ['yesterday', { daily: dailyReceipt({ kind: 'yesterday' }) }, `daily:yesterday:${dailyReceipt().generatedAt}`],
    ['trip', { receipt: tripReceipt({ no: 12 }) }, 'receipt:12'],
  ])('says it has drawn a %s receipt once it is in the page, not while the slot is inactive', async (_, slot, key) => {
    const idle = await mount(snapWith({ ...slot, active: false }));
    expect(sent(idle, 'receipt_drawn')).toEqual([]);
    cleanup();
    const bridge = await mount(snapWith(slot));
    expect(document.querySelector('.receipt-paper')).not.toBeNull();
    expect(sent(bridge, 'receipt_drawn')).toEqual([{ key }]);
    // Published again, the same receipt is not said twice.
    act(() => bridge.emitSnapshot(snapWith(slot)));
    await settle(2800);
    expect(sent(bridge, 'receipt_drawn')).toEqual([{ key }]);
  });

  it('says it shows none through a tear, and a receipt that came during the tear only once the tear has ended', async () => {
    const yesterday = { key: `daily:yesterday:${dailyReceipt().generatedAt}` };
    const bridge = await mount(snapWith({ daily: dailyReceipt() }));
    await settle(2800);
    fireEvent.click(screen.getByRole('button', { name: '收好，开始今天' }));
    act(() => bridge.emitSnapshot(snapWith({ receipt: tripReceipt({ no: 7 }) })));
    for (const wait of [0, 200, 260]) {
      await settle(wait);
      expect(document.querySelector('.receipt-window.is-leaving')).not.toBeNull();
      expect(sent(bridge, 'receipt_drawn')).toEqual([yesterday, { key: '' }]);
    }
    await settle(20);
    expect(document.querySelector('.rc-paper--trip')).not.toBeNull();
    expect(sent(bridge, 'receipt_drawn')).toEqual([yesterday, { key: '' }, { key: 'receipt:7' }]);

    // Torn off and the slot emptied, then the same trip's receipt up again:
    // drawn anew, said anew.
    await settle(2800);
    fireEvent.click(screen.getByRole('button', { name: '撕下，收进小票册' }));
    act(() => bridge.emitSnapshot(snapWith({ active: false })));
    await settle(480);
    expect(document.querySelector('.receipt-paper')).toBeNull();
    act(() => bridge.emitSnapshot(snapWith({ receipt: tripReceipt({ no: 7 }) })));
    await settle();
    expect(sent(bridge, 'receipt_drawn').slice(2)).toEqual([{ key: 'receipt:7' }, { key: '' }, { key: 'receipt:7' }]);
  });

  it('opens the ticket book and tears the trip receipt, even when opening fails', async () => {
    const bridge = await mount(snapWith({ receipt: tripReceipt() }, true), { open_main: new Rejection('窗口不可用') });
    fireEvent.click(screen.getByRole('button', { name: '在小票册里看' }));
    await settle();
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c === 'open_main' || c === 'receipt_dismiss')).toEqual(['open_main', 'receipt_dismiss']);
    expect(sent(bridge, 'receipt_dismiss')).toEqual([{ torn: true }]);
    expect(document.querySelector('.is-leaving')).toBeNull();
  });

  it("saves under the receipt's file name and offers to show it in the folder", async () => {
    let finish: (v: { path: string; dataUrl: string }) => void = () => undefined;
    image.save.mockImplementation(() => new Promise((r) => (finish = r)));
    const bridge = await mount(snapWith({ weekly: weeklyReceipt() }, true));
    fireEvent.click(screen.getByRole('button', { name: '保存小票图片' }));
    expect(screen.getByRole('button', { name: '保存中…' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '保存中…' }));
    expect(image.save).toHaveBeenCalledTimes(1);
    const [paper, , options] = image.save.mock.calls[0];
    expect((paper as HTMLElement).classList.contains('receipt-paper')).toBe(true);
    expect(options).toEqual({ filename: 'vemora-weekly-2025-03-03.png' });
    await act(async () => finish({ path: '/home/u/Pictures/Ve Moraduve/vemora-weekly-2025-03-03.png', dataUrl: 'data:' }));
    expect(toasts()).toEqual(['已保存小票图片']);
    fireEvent.click(screen.getByRole('button', { name: '在文件夹中显示' }));
    expect(sent(bridge, 'receipt_reveal_image')).toEqual([{ path: '/home/u/Pictures/Ve Moraduve/vemora-weekly-2025-03-03.png' }]);
  });

  it.each([
    ['a daily', { daily: dailyReceipt() }, 'vemora-daily-2025-03-11.png'],
    ['an off-work', { daily: dailyReceipt({ kind: 'offwork' }) }, 'vemora-offwork-2025-03-11.png'],
    ['a trip', { receipt: tripReceipt({ no: 12 }) }, 'vemora-trip-0012.png'],
  ])('%s receipt saves under its own name; a failed save says so', async (_, slot, filename) => {
    image.save.mockRejectedValue(new Error('Canvas 2D 不可用'));
    await mount(snapWith(slot, true));
    fireEvent.click(screen.getByRole('button', { name: '保存小票图片' }));
    await settle();
    expect(image.save.mock.calls[0][2]).toEqual({ filename });
    expect(toasts()).toEqual(['保存图片失败，请重试']);
  });

  it('copies, tells an unsupported clipboard and a failure apart, and hides copy without image support', async () => {
    image.copy.mockResolvedValueOnce(true).mockResolvedValueOnce(false).mockRejectedValueOnce(new Error('denied'));
    await mount(snapWith({ daily: dailyReceipt() }, true));
    for (let i = 0; i < 3; i += 1) {
      fireEvent.click(screen.getByRole('button', { name: '复制图片' }));
      await settle();
    }
    expect(toasts()).toEqual(['已复制小票图片', '当前环境暂不支持复制图片', '复制图片失败，请试试保存图片']);
    cleanup();
    image.canCopy = false;
    await mount(snapWith({ daily: dailyReceipt() }, true));
    expect(screen.queryByRole('button', { name: '复制图片' })).toBeNull();
    expect(screen.getByRole('button', { name: '保存小票图片' })).toBeTruthy();
  });

  it("copies through the desktop shell's clipboard where the page's own takes no pictures", async () => {
    image.canCopy = false;
    image.copy.mockImplementation(async (_paper: unknown, shell?: (png: string) => Promise<unknown>) => {
      if (!shell) return false;
      await shell('data:image/png;base64,iVBORw0KGgo=');
      return true;
    });
    const bridge = await mount(snapWith({ daily: dailyReceipt() }, true, true), { receipt_copy_image: null });
    fireEvent.click(screen.getByRole('button', { name: '复制图片' }));
    await settle();
    expect(sent(bridge, 'receipt_copy_image')).toEqual([{ pngBase64: 'data:image/png;base64,iVBORw0KGgo=' }]);
    expect(toasts()).toEqual(['已复制小票图片']);
  });
});
