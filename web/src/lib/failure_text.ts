/**
 * A failed command's text: the rejection itself when it is a text, else the
 * message an error (or an error-shaped object) carries, else `fallback`. An
 * empty text never stands for a failure.
 */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === 'string' && error) return error;
  if (error instanceof Error && error.message) return error.message;
  if (error && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    const m = (error as { message: string }).message;
    if (m) return m;
  }
  return fallback;
}
