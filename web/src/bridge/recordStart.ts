// How far ahead of now a back-filled or revised record may start. The back
// end refuses a start later than now plus a minute with this same text and
// records one within that minute at now; the records flap's forms refuse
// before sending, and the development mode answers by the same rule.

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
