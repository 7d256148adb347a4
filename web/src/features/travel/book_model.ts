// The ticket book's pages: receipts newest first, two to a spread.

import type { TripReceiptView } from '../../bridge/snapshot';

/** The new page shows this long after a turn starts; the leaf is gone by the second. */
export const TURN_SWITCH_MS = 390;
export const TURN_DONE_MS = 860;

export function sortedForBook(receipts: readonly TripReceiptView[]): TripReceiptView[] {
  return [...receipts].sort((a, b) => b.no - a.no);
}

export function bookPages(count: number): number {
  return Math.max(1, Math.ceil(count / 2));
}

/** The page that holds a receipt number; the first page when it is not in the book. */
export function pageOfReceipt(sorted: readonly TripReceiptView[], no: number | null | undefined): number {
  if (no === null || no === undefined) return 0;
  const i = sorted.findIndex((r) => r.no === no);
  return i < 0 ? 0 : Math.floor(i / 2);
}
