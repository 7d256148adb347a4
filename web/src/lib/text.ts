type GraphemeSegmenter = { segment(text: string): Iterable<unknown> };

let segmenter: GraphemeSegmenter | null | undefined;

function graphemeSegmenter(): GraphemeSegmenter | null {
  if (segmenter === undefined) {
    const Segmenter = (Intl as { Segmenter?: new (locale: string, options: object) => GraphemeSegmenter })
      .Segmenter;
    segmenter = Segmenter ? new Segmenter('zh', { granularity: 'grapheme' }) : null;
  }
  return segmenter;
}

/** User-perceived characters: a family emoji or a flag counts once. Web views
 * without a segmenter fall back to code points. */
export function countGraphemes(text: string): number {
  const seg = graphemeSegmenter();
  if (!seg) return Array.from(text).length;
  let n = 0;
  for (const _ of seg.segment(text)) n += 1;
  return n;
}

/** The daily water goal the pages work with: 1700 ml when unset, 500 to 5000 ml. */
export function clampDailyGoal(ml: number | null | undefined): number {
  const rounded = Math.round(Number(ml ?? 0));
  if (!Number.isFinite(rounded) || rounded === 0) return 1700;
  return Math.min(5000, Math.max(500, rounded));
}

export function waterConfirmLine(ml: number | null | undefined): string {
  return ml != null && ml > 0
    ? `咕咚咕咚…帮你记下这杯 ${ml} ml 的水啦，我也跟着喝了一口！`
    : '记下这次喝水啦，润润嗓子真舒服～';
}
