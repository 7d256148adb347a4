// How far ahead of now a back-filled or revised record may start. The back
// end refuses a start later than now plus a minute with this same text and
// records one within that minute at now; the records flap's forms refuse
// before sending, and the development mode answers by the same rule. A
// revision is judged only where it moves the record's start: one that keeps
// it (an amount or a note put right) keeps it as stored, ahead or not.

/** The lead a start may have on now: a minute picked by hand is whole. */
export const START_LEAD_MS = 60_000;

/** The refusal of a start further ahead than the lead. */
export const START_AHEAD_REFUSAL = '补记时间请选在现在之前';

/** Whether a record starting at `start` is refused at `now`. */
export function startTooFarAhead(start: number, now: number): boolean {
  return start > now + START_LEAD_MS;
}

/**
 * The times a record asked for at `start`–`end` is kept with at `now`: a
 * start within the lead lands at now, its end moved back alike so the record
 * keeps its length; a start not ahead keeps its times, an end ahead too.
 */
export function timesBroughtToNow(start: number, end: number, now: number): { startTime: number; endTime: number } {
  const lead = Math.max(0, start - now);
  return { startTime: start - lead, endTime: end - lead };
}

/**
 * Whether a revision of a record stored at `storedStart` that asks for
 * `start` is refused at `now`. A start left where it is is never refused:
 * after the computer's clock was corrected, a record stamped on the clock
 * ahead lies ahead, and its amount or note can still be put right.
 */
export function revisedStartTooFarAhead(storedStart: number, start: number, now: number): boolean {
  return start !== storedStart && startTooFarAhead(start, now);
}

/** The times a revision is kept with: a start left as stored keeps its times as asked; one moved is brought to now as a back-fill's. */
export function revisedTimes(storedStart: number, start: number, end: number, now: number): { startTime: number; endTime: number } {
  return start === storedStart ? { startTime: start, endTime: end } : timesBroughtToNow(start, end, now);
}
