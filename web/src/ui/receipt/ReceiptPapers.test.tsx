// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { DailyReceiptPaper, TripReceiptPaper, WeeklyReceiptPaper } from '.';
import { dailyReceipt, tripReceipt, weeklyReceipt } from './test_receipts';

afterEach(cleanup);

const text = (sel: string) => document.querySelector(sel)?.textContent ?? '';
const rows = () => [...document.querySelectorAll('.receipt-rows > *')].map((r) => [...r.children].map((c) => c.textContent));

describe('TripReceiptPaper', () => {
  it.each([
    [950, 350, '约 950 米 · 北', '950米', '约 950 米'],
    [12345, 22.5, '约 12.3 公里 · 东北', '12.3公里', '约 12.3 公里'],
  ])('%d m at %d° reads in metres or kilometres', (distanceM, bearingDeg, meta, total, row) => {
    render(<TripReceiptPaper receipt={tripReceipt({ distanceM, bearingDeg })} />);
    expect(text('.rc-meta')).toContain(meta);
    expect(text('.rc-total-value')).toBe(total);
    expect(rows()).toContainEqual(['距离', row]);
  });

  it('shows the admin at home, the country abroad, and the growth limit or MAX', () => {
    const { rerender } = render(
      <TripReceiptPaper receipt={tripReceipt({ growth: 3000, place: { ...tripReceipt().place, admin: '上海市', country: '中国' } })} />,
    );
    expect(rows()[0]).toEqual(['所在地', '上海市']);
    expect(text('.rc-foot')).toContain('GROWTH 3000 / MAX');
    rerender(<TripReceiptPaper receipt={tripReceipt({ growth: 280, place: { ...tripReceipt().place, admin: '東京都', country: '日本' } })} />);
    expect(rows()[0]).toEqual(['所在地', '日本 · 東京都']);
    expect(text('.rc-foot')).toContain('GROWTH 280 / 720');
    rerender(<TripReceiptPaper receipt={tripReceipt({ place: { ...tripReceipt().place, admin: null, country: null } })} />);
    expect(rows()[0][0]).toBe('距离');
    expect(text('.rc-subline')).toBe('真实地点 · 水边 · 1 位旅伴');
  });

  it('carries the theme and role markers the image export reads', () => {
    render(<TripReceiptPaper receipt={tripReceipt({ no: 1, collectible: { name: '圆石子' } as never })} themePreference="oldtown" />);
    const paper = document.querySelector<HTMLElement>('.receipt-paper')!;
    expect(paper.dataset.receiptTheme).toBe('oldtown');
    expect(paper.dataset.receiptLayout).toBe('tram-ticket');
    expect(paper.style.getPropertyValue('--rc-accent')).toBe('#9E4C32');
    expect(document.querySelector('.receipt-stamp')?.getAttribute('data-stamp-shape')).toBe('notched-station');
    expect(document.querySelectorAll('.receipt-barcode > *')).toHaveLength(46);
    expect(text('.receipt-collectible')).toBe('COLLECTIBLE圆石子第 1 次');
    expect(text('.rc-number')).toBe('No. 0001 · 2025-03-11');
    expect(text('.receipt-theme-chip')).toBe('旧城车票 · 自选主题 · 旧城车票');
  });
});

// WebKit breaks a line after a hyphen where Chromium does not: the dates in a
// paper's header and signature are kept whole, so "2025-03-" never ends a line.
describe('the dates of a paper', () => {
  const whole = (sel: string) => [...document.querySelectorAll(`${sel} .unbroken`)].map((s) => s.textContent);

  it.each([
    ['a trip', () => <TripReceiptPaper receipt={tripReceipt({ no: 3 })} />, ['2025-03-11'], []],
    ['a day', () => <DailyReceiptPaper summary={dailyReceipt()} />, ['2025-03-11'], ['2025-03-11']],
  ])("%s's header and signature keep each date in one unbroken piece", (_, paper, inNumber, inSignature) => {
    render(paper());
    expect(whole('.rc-number')).toEqual(inNumber);
    expect(whole('.rc-signature-line')).toEqual(inSignature);
  });
});

describe('DailyReceiptPaper', () => {
  it.each([
    [45 * 60_000, '45分钟'],
    [2 * 3_600_000 + 5 * 60_000, '2小时 5 分'],
    [3 * 3_600_000, '3小时'],
  ])('%d ms at the computer reads %s', (activeMs, shown) => {
    render(<DailyReceiptPaper summary={dailyReceipt({ activeMs })} />);
    expect(text('.rc-total-value')).toBe(shown);
  });

  it('lists pills and rows for a day with care, one note for a day without', () => {
    const { rerender } = render(
      <DailyReceiptPaper summary={dailyReceipt({ careCount: 3, waterCount: 2, waterMl: 500, eyesCount: 1, vitalityEarned: 12, restMs: 20 * 60_000, restCount: 2 })} />,
    );
    expect([...document.querySelectorAll('.receipt-care-pill')].map((p) => p.textContent)).toEqual(['💧 喝水 2', '👀 远眺 1']);
    expect(rows()).toEqual([
      ['喝水', '2 次 · 500 ml'],
      ['远眺', '1 次'],
      ['活动', '0 次'],
      ['一共记录', '3 次'],
      ['收获活力', '+12'],
    ]);
    expect([...document.querySelectorAll('.rc-total-side p')].map((p) => p.textContent)).toEqual(['离开屏幕休息 2 次', '共 20 分钟']);
    rerender(<DailyReceiptPaper summary={dailyReceipt({ careCount: 0, waterCount: 0, waterMl: 0 })} mode="offwork" />);
    expect(document.querySelector('.receipt-rows')).toBeNull();
    expect(document.querySelector('.receipt-care-pill')).toBeNull();
    expect(text('.rc-empty')).toBe('今天还没有关怀记录，喝口温水，早点休息吧。');
    expect(text('.rc-kicker').startsWith('OFF-WORK · ')).toBe(true);
  });

  it('reads an off-work receipt by its line when its kind is missing', () => {
    render(<DailyReceiptPaper summary={dailyReceipt({ kind: '', lines: ['今天已经很努力了，合上电脑去过自己的生活吧。'] })} />);
    expect(text('.rc-signature-line')).toBe('OFFWORK · 2025-03-11 · Vemora');
  });
});

describe('WeeklyReceiptPaper', () => {
  it('lights the water days and lists the footprints', () => {
    render(<WeeklyReceiptPaper summary={weeklyReceipt()} />);
    expect(document.querySelectorAll('.receipt-week-dot')).toHaveLength(7);
    expect(document.querySelectorAll('.receipt-week-dot.is-lit')).toHaveLength(2);
    expect(text('.rc-places')).toBe('苏州河 · 静安公园');
    expect(text('.rc-number')).toBe('3月3日–3月9日');
    expect(rows()).toContainEqual(['远眺 / 活动', '2 次 / 2 次']);
    expect(text('.rc-total-side')).toBe('最长连续 1 小时 30 分钟');
  });
});
