// What the receipt window shows: the receipt in the slots, its kind, the key
// that says whether it was printed already, and the file name of its picture.

import type { DailyReceipt, ReceiptView, TripReceiptView, WeeklyReceipt } from '../../bridge/snapshot';
import { receiptNo } from '../../lib/receipt_decor';
import { isOffworkReceipt } from '../../lib/receipt_text';

export type ShownReceipt =
  | { readonly kind: 'weekly'; readonly weekly: WeeklyReceipt }
  | { readonly kind: 'offwork' | 'yesterday'; readonly daily: DailyReceipt }
  | { readonly kind: 'trip'; readonly trip: TripReceiptView };

/** The weekly receipt first, then the daily one, then the trip's. */
export function currentReceipt(view: ReceiptView | null | undefined): ShownReceipt | null {
  if (!view) return null;
  if (view.weekly) return { kind: 'weekly', weekly: view.weekly };
  if (view.daily) return { kind: isOffworkReceipt(view.daily) ? 'offwork' : 'yesterday', daily: view.daily };
  if (view.receipt) return { kind: 'trip', trip: view.receipt };
  return null;
}

/** A receipt prints once per key; the same receipt published again does not print again. */
export function printKey(r: ShownReceipt | null): string {
  if (!r) return '';
  switch (r.kind) {
    case 'weekly':
      return `weekly:${r.weekly.weekStart}:${r.weekly.generatedAt}`;
    case 'trip':
      return `receipt:${r.trip.no}`;
    default:
      return `daily:${r.daily.kind || 'yesterday'}:${r.daily.generatedAt}`;
  }
}

export function receiptFileName(r: ShownReceipt): string {
  switch (r.kind) {
    case 'weekly':
      return `vemora-weekly-${r.weekly.weekStart}.png`;
    case 'offwork':
      return `vemora-offwork-${r.daily.date}.png`;
    case 'yesterday':
      return `vemora-daily-${r.daily.date}.png`;
    default:
      return `vemora-trip-${receiptNo(r.trip.no)}.png`;
  }
}

export const TEAR_LABEL: Readonly<Record<ShownReceipt['kind'], string>> = {
  weekly: '收好本周小票',
  offwork: '撕下，今日收工',
  yesterday: '收好，开始今天',
  trip: '撕下，收进小票册',
};

export const PRINTER_LABEL: Readonly<Record<ShownReceipt['kind'], string | null>> = {
  weekly: '本周小票',
  offwork: '今日收工',
  yesterday: '昨日总结',
  trip: null,
};
