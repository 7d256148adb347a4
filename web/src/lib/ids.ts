/**
 * "{prefix}-{ms}-{random}", where {random} is the base-36 digits of a random
 * fraction without its leading "0.": the id an action carries so that the
 * back end records it once, however often it is sent.
 */
export function stampedId(prefix: string, now: number = Date.now(), random: number = Math.random()): string {
  return `${prefix}-${now}-${random.toString(36).replace(/^0\./, '')}`;
}
