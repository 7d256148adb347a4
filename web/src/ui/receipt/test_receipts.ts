// Receipts for the paper and window tests, built from the mock snapshot's.
import fixed from '../../bridge/mockSnapshot.json';
import type { DailyReceipt, TripReceiptView, WeeklyReceipt } from '../../bridge/snapshot';

export const baseTrip = fixed.receipt.receipt as unknown as TripReceiptView;
export const baseDaily = fixed.receipt.daily as unknown as DailyReceipt;

export function tripReceipt(over: Partial<TripReceiptView> = {}): TripReceiptView {
  return { ...baseTrip, ...over };
}

export function dailyReceipt(over: Partial<DailyReceipt> = {}): DailyReceipt {
  return { ...baseDaily, ...over };
}

export function weeklyReceipt(over: Partial<WeeklyReceipt> = {}): WeeklyReceipt {
  return {
    weekStart: '2025-03-03',
    weekEnd: '2025-03-09',
    generatedAt: new Date(2025, 2, 9, 20, 30).getTime(),
    careCount: 9,
    waterCount: 5,
    waterMl: 1500,
    waterGoalDays: 2,
    eyesCount: 2,
    movementCount: 2,
    activeMs: 20 * 3_600_000,
    longestActiveMs: 90 * 60_000,
    restCount: 4,
    vitalityEarned: 30,
    tripsPlaces: ['苏州河', '静安公园'],
    lines: ['这一周记下了 9 次对自己的照顾。'],
    ...over,
  };
}
