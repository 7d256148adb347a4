// A long list drawn in turns: the part a page opens on screen in its first
// frame, the rest a few at a time in the frames after, so a tap that opens a
// page with years of keepsakes or receipts shows the page at once instead of
// after building every item. Every item is in the page a few frames later,
// so each stays reachable by keyboard and screen reader; the order never
// changes, so what is drawn later lands below what is already on screen.

import { useEffect, useState } from 'react';

/** Runs `run` after the frame now being drawn is on screen, in a task of its own; answers its cancel. */
export function afterPaint(run: () => void): () => void {
  let timer: number | null = null;
  const frame = window.requestAnimationFrame(() => {
    timer = window.setTimeout(run, 0);
  });
  return () => {
    window.cancelAnimationFrame(frame);
    if (timer !== null) window.clearTimeout(timer);
  };
}

/**
 * How many of `total` items to draw now: `first` in the first frame, then
 * `step` more after each frame is painted, up to all of them. A list that
 * grows while it is on screen is drawn to its new end the same way; one
 * that shrinks is drawn whole.
 */
export function useDrawnInTurn(total: number, first: number, step = first): number {
  const [drawn, setDrawn] = useState(() => Math.min(total, first));
  useEffect(() => {
    if (drawn >= total) return undefined;
    return afterPaint(() => setDrawn((n) => Math.min(total, Math.max(n, first) + step)));
  }, [drawn, total, first, step]);
  return Math.min(drawn, total);
}
