import { Fragment, type ReactNode } from 'react';

// A number and the unit after it ("25 分钟", "250 毫升"), a range with its
// unit ("5—300 秒", "100—800 毫升", "02:00—05:00") and a ratio ("1200/1700ml")
// read as one word: at a large text size or in a narrow window the line may
// break before or after it, never inside it. The text itself keeps its plain
// characters, so what is read aloud, copied or compared stays the same.
const NUMBER = String.raw`\d+(?:[.:]\d+)?`;
const UNIT = '小时|分钟|秒钟|毫升|个字|公里|秒|分|天|次|张|步|杯|条|件|周|岁|mL|ml|MB|KB|GB|km|h|%';
const RUN = new RegExp(`${NUMBER}(?:\\s?[—–~～/]\\s?${NUMBER})?(?:\\s?(?:${UNIT}))?`, 'g');
const RANGE = new RegExp(`\\d\\s?[—–~～/]\\s?\\d`);

/** The stretches of `text` that must stay on one line: a number with its unit, or a range. */
export function unbreakableRuns(text: string): { readonly at: number; readonly text: string }[] {
  const out: { at: number; text: string }[] = [];
  for (const m of text.matchAll(RUN)) {
    const run = m[0];
    // A bare number cannot break; a number with a unit, a range or a ratio can.
    if (/^\d+(?:[.:]\d+)?$/.test(run)) continue;
    if (!RANGE.test(run) && !/\D$/.test(run)) continue;
    out.push({ at: m.index ?? 0, text: run });
  }
  return out;
}

export function Unbroken({ text }: { text: string }): ReactNode {
  const parts: ReactNode[] = [];
  let last = 0;
  for (const run of unbreakableRuns(text)) {
    if (run.at > last) parts.push(text.slice(last, run.at));
    parts.push(
      <span key={run.at} className="unbroken">
        {run.text}
      </span>,
    );
    last = run.at + run.text.length;
  }
  if (last === 0) return text;
  if (last < text.length) parts.push(text.slice(last));
  return <Fragment>{parts}</Fragment>;
}
