// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { canCopyImages, copyReceiptImage, DailyReceiptPaper, renderReceiptCanvas, saveReceiptImage, shellImageCopy } from '.';
import { dailyReceipt } from './test_receipts';

// jsdom lays nothing out and draws nothing: a context that takes every call
// lets the size rules and the clean-up run; the browser test looks at pixels.
function stubCanvas() {
  const anything: unknown = new Proxy(() => anything, { get: (_, key) => (key === 'then' ? undefined : anything), apply: () => anything });
  return vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => anything as CanvasRenderingContext2D);
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('renderReceiptCanvas', () => {
  it('fails without a paper, and without a 2D canvas', async () => {
    await expect(renderReceiptCanvas(null)).rejects.toThrow('找不到小票节点');
    render(<DailyReceiptPaper summary={dailyReceipt()} />);
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    await expect(renderReceiptCanvas()).rejects.toThrow('Canvas 2D 不可用');
    expect(document.body.children).toHaveLength(1);
  });

  it('draws a 300 px paper 340 px wide, three times over, and removes its off-screen copy', async () => {
    stubCanvas();
    render(<DailyReceiptPaper summary={dailyReceipt()} />);
    const paper = document.querySelector<HTMLElement>('.receipt-paper')!;
    Object.defineProperty(paper, 'offsetWidth', { value: 300 });
    const canvas = await renderReceiptCanvas(paper);
    // Without a laid-out height the sheet is 580 px, plus 4 px above and below.
    expect([canvas.width, canvas.height]).toEqual([1020, 3 * (580 + 8)]);
    expect(document.querySelectorAll('.receipt-paper')).toHaveLength(1);
  });

  it('saves the whole data URL under the given name and keeps it for sharing', async () => {
    stubCanvas();
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,iVBORw0KGgo=');
    render(<DailyReceiptPaper summary={dailyReceipt()} />);
    const invoke = vi.fn().mockResolvedValue('/home/u/Pictures/Vemora/vemora-daily-2025-03-11.png');
    const result = await saveReceiptImage(null, invoke, { filename: 'vemora-daily-2025-03-11.png' });
    expect(invoke).toHaveBeenCalledWith('receipt_save_image', { pngBase64: 'data:image/png;base64,iVBORw0KGgo=', filename: 'vemora-daily-2025-03-11.png' });
    expect(result).toEqual({ path: '/home/u/Pictures/Vemora/vemora-daily-2025-03-11.png', dataUrl: 'data:image/png;base64,iVBORw0KGgo=' });
    expect(window.__lastReceiptSharePng).toBe('data:image/png;base64,iVBORw0KGgo=');
    await saveReceiptImage(null, invoke);
    expect(invoke.mock.calls[1][1].filename).toMatch(/^vemora-receipt-\d+\.png$/);
  });

  it("copies through the shell's clipboard when the capabilities offer it, and not at all without a clipboard for pictures", async () => {
    stubCanvas();
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,iVBORw0KGgo=');
    render(<DailyReceiptPaper summary={dailyReceipt()} />);
    const invoke = vi.fn().mockResolvedValue(null);
    // jsdom's page has no clipboard that takes pictures, like the desktop window's.
    expect(canCopyImages()).toBe(false);
    expect(shellImageCopy({ imageClipboard: false }, invoke)).toBeNull();
    expect(await copyReceiptImage(null, shellImageCopy({ imageClipboard: false }, invoke))).toBe(false);
    const shell = shellImageCopy({ imageClipboard: true }, invoke);
    expect(canCopyImages(shell)).toBe(true);
    expect(await copyReceiptImage(null, shell)).toBe(true);
    expect(invoke.mock.calls).toEqual([['receipt_copy_image', { pngBase64: 'data:image/png;base64,iVBORw0KGgo=' }]]);
    invoke.mockRejectedValueOnce('复制图片失败，请试试保存图片');
    await expect(copyReceiptImage(null, shell)).rejects.toBe('复制图片失败，请试试保存图片');
  });
});
