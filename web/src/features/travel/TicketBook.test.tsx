// @vitest-environment jsdom
import { cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TicketBook } from './TicketBook';
import { fakeKit, mount, NOW, sent, settle, travelSnap, tripReceipt, type TravelPatch } from './test_fixture';
import { wholeText } from '../../ui/testWholeText';

const three = [tripReceipt(2), tripReceipt(3, { collectible: { name: '湖边石' } as never }), tripReceipt(1)];

async function book(patch: TravelPatch, props: { receiptNo?: number | null; travel?: boolean; copyable?: boolean } = {}, answers: Record<string, unknown> = {}) {
  const onClose = vi.fn();
  const onOpenTravel = vi.fn();
  const kit = fakeKit(props.copyable ?? true);
  const bridge = await mount(
    <TicketBook kit={kit} receiptNo={props.receiptNo ?? null} onClose={onClose} onOpenTravel={props.travel ? onOpenTravel : undefined} />,
    travelSnap(patch),
    answers,
  );
  return { bridge, kit, onClose, onOpenTravel };
}

const mounted = () => [...document.querySelectorAll('[data-receipt-no]')].map((n) => Number(n.getAttribute('data-receipt-no')));
const key = (k: string) => fireEvent.keyDown(window, { key: k });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the ticket book', () => {
  it('three receipts make two spreads, newest first, with the companion page last', async () => {
    await book({ travel: { receipts: three } });
    const dialog = screen.getByRole('dialog', { name: '旅行票册' });
    expect(within(dialog).getByText(wholeText('共贴了 3 张完整小票'))).toBeTruthy();
    expect(mounted()).toEqual([3, 2]);
    expect(screen.getByText(wholeText('第 1 / 2 页（扉页）'))).toBeTruthy();
    expect(screen.getByTitle('随行标本：湖边石')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '翻到下一页票册' }));
    await settle(389);
    expect(mounted()).toEqual([3, 2]);
    expect(screen.getByTestId('ticket-leaf').textContent).toBe('第 2 / 2 页');
    await settle(1);
    expect(mounted()).toEqual([1]);
    expect(screen.getByText(wholeText('已是最后一页 · 共 3 张小票'))).toBeTruthy();
    expect(screen.getByText(/这一页右半边先空着/)).toBeTruthy();
    expect(screen.getByRole('button', { name: '翻到上一页票册' }).textContent).toBe('上一页（第 1 页）');
    await settle(470);
    expect(screen.queryByTestId('ticket-leaf')).toBeNull();
  });

  it('opens at the page holding the receipt asked for', async () => {
    await book({ travel: { receipts: three } }, { receiptNo: 1 });
    expect(mounted()).toEqual([1]);
  });

  it('an empty book has its title page and the packing otter', async () => {
    const { onOpenTravel } = await book({ travel: { receipts: [] } }, { travel: true });
    expect(screen.getByText('No. 0001')).toBeTruthy();
    expect(screen.getByText(/小挎包已经收拾好啦！去木桥边让我出门走一圈/)).toBeTruthy();
    expect(screen.getByText(wholeText('第 1 / 1 页（扉页）'))).toBeTruthy();
    expect(screen.getByText(wholeText('已是最后一页 · 共 0 张小票'))).toBeTruthy();
    expect(screen.getByRole('button', { name: '主题图鉴 0 / 3' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '去木桥边让它出门' }));
    expect(onOpenTravel).toHaveBeenCalledOnce();
  });

  it('two ArrowRight presses within the turn move one page; ArrowLeft comes back; Escape closes', async () => {
    const receipts = [1, 2, 3, 4, 5, 6].map((n) => tripReceipt(n));
    const { onClose } = await book({ travel: { receipts } });
    key('ArrowRight');
    await settle(200);
    key('ArrowRight');
    await settle(1000);
    expect(mounted()).toEqual([4, 3]);
    key('ArrowLeft');
    await settle(1000);
    expect(mounted()).toEqual([6, 5]);
    key('ArrowLeft');
    await settle(1000);
    expect(mounted()).toEqual([6, 5]);
    key('Escape');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('Tab and Shift+Tab walk the book\'s own controls round and round', async () => {
    await book({ travel: { receipts: three } }, { travel: true });
    const dialog = screen.getByRole('dialog', { name: '旅行票册' });
    const controls = [...dialog.querySelectorAll('button')];
    expect(document.activeElement).toBe(controls[0]);
    const walk = (shiftKey: boolean, n: number) =>
      Array.from({ length: n }, () => {
        fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });
        return controls.indexOf(document.activeElement as HTMLButtonElement);
      });
    const k = controls.length;
    expect(walk(false, k + 1)).toEqual([...Array.from({ length: k - 1 }, (_, i) => i + 1), 0, 1]);
    expect(walk(true, 2)).toEqual([0, k - 1]);
  });

  it('turns at once without a leaf under reduced motion', async () => {
    await book({ travel: { receipts: three }, access: { reducedMotion: true } });
    key('ArrowRight');
    expect(screen.queryByTestId('ticket-leaf')).toBeNull();
    await settle();
    expect(mounted()).toEqual([1]);
  });

  it('the atlas counts the themes met; a mounted receipt saves under its number', async () => {
    const { kit, bridge } = await book({ travel: { receipts: three } }, {}, { receipt_reveal_image: null });
    const atlasButton = screen.getByRole('button', { name: '主题图鉴 2 / 3' });
    fireEvent.click(atlasButton);
    expect(atlasButton.getAttribute('aria-expanded')).toBe('true');
    const atlas = screen.getByRole('region', { name: '小票主题图鉴' });
    expect(within(atlas).getByText(wholeText('小票主题图鉴（已遇见 2 / 3 种）'))).toBeTruthy();
    expect(within(atlas).getByText(wholeText('已收藏 2 张'))).toBeTruthy();
    expect(within(atlas).getByText('待遇见 · 提示2')).toBeTruthy();
    const first = document.querySelector('[data-receipt-no="3"]') as HTMLElement;
    expect(within(first).getByText(/^No\. 0003 · \d{4}-\d{2}-\d{2}$/)).toBeTruthy();
    fireEvent.click(within(first).getByRole('button', { name: '保存小票图片' }));
    expect(within(first).getByRole('button', { name: '保存中…' }).hasAttribute('disabled')).toBe(true);
    await settle();
    expect(kit.saveReceiptImage).toHaveBeenCalledOnce();
    expect(kit.saveReceiptImage.mock.calls[0][0]?.textContent).toBe('地点3');
    expect(kit.saveReceiptImage.mock.calls[0][2]).toMatchObject({ filename: 'vemora-trip-0003.png' });
    fireEvent.click(screen.getByRole('button', { name: '在文件夹中显示' }));
    await settle();
    expect(sent(bridge, 'receipt_reveal_image')).toEqual([{ path: '/pics/vemora-trip.png' }]);
  });

  it("offers copy where only the desktop shell's clipboard takes pictures, and copies through it", async () => {
    await book({ travel: { receipts: three } }, { copyable: false });
    expect(screen.queryByRole('button', { name: '复制图片' })).toBeNull();
    cleanup();
    const { bridge } = await book({ travel: { receipts: three }, capabilities: { imageClipboard: true } }, { copyable: false }, { receipt_copy_image: null });
    const first = document.querySelector('[data-receipt-no="3"]') as HTMLElement;
    fireEvent.click(within(first).getByRole('button', { name: '复制图片' }));
    await settle();
    expect(sent(bridge, 'receipt_copy_image')).toEqual([{ pngBase64: 'data:image/png;base64,iVBORw0KGgo=' }]);
    expect(screen.getByText('已复制小票图片')).toBeTruthy();
  });
});
