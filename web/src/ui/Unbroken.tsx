import { Fragment, type ReactNode } from 'react';
import { NUMBER_RUN } from '../lib/number_runs';

// A number with its unit, a range or a ratio (lib/number_runs.ts) reads as one
// word: at a large text size or in a narrow window the line may break before
// or after it, never inside it. So does a date written with hyphens
// ("2026-12-14"), which WebKit would break after a hyphen where Chromium
// does not. The text itself keeps its plain characters, so what is read
// aloud, copied or compared stays the same.
const DATE = String.raw`\d{4}-\d{2}-\d{2}`;
const RUN = new RegExp(`${DATE}|${NUMBER_RUN}`, 'g');
const RANGE = new RegExp(`\\d\\s?[—–~～/]\\s?\\d`);
const WHOLE_DATE = new RegExp(`^${DATE}$`);

/** The stretches of `text` that must stay on one line: a number with its unit, a range, or a date. */
export function unbreakableRuns(text: string): { readonly at: number; readonly text: string }[] {
  const out: { at: number; text: string }[] = [];
  for (const m of text.matchAll(RUN)) {
    const run = m[0];
    if (WHOLE_DATE.test(run)) {
      out.push({ at: m.index ?? 0, text: run });
      continue;
    }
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

/** A caption given as a text is drawn through `Unbroken`; anything else as it is. */
export function unbrokenCaption(node: ReactNode): ReactNode {
  return typeof node === 'string' ? <Unbroken text={node} /> : node;
}
