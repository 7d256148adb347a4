// The main window's route waits in the back end until the page takes it
// ("take_pending_route" answers it and clears it in one step). The page asks
// once it has subscribed to "tova://navigate" and again each time that event
// says a route waits, so a route stored while the page was loading, hidden
// or reloading is never lost.

/** Returns the function that asks. Asks never overlap: two answers in
 * flight could arrive out of order and put an older route over a newer one,
 * so a signal heard while one is out asks once more after it. */
export function routeTaker(
  take: () => Promise<unknown>,
  go: (page: string, param?: string | null) => void,
  alive: () => boolean,
): () => void {
  let asking = false;
  let again = false;
  const ask = (): void => {
    if (asking) {
      again = true;
      return;
    }
    asking = true;
    again = false;
    take()
      .then(
        (r) => {
          if (alive() && isRoute(r)) go(r.page, r.param);
        },
        () => undefined,
      )
      .finally(() => {
        asking = false;
        if (again && alive()) ask();
      });
  };
  return ask;
}

function isRoute(r: unknown): r is { page: string; param?: string | null } {
  return typeof r === 'object' && r !== null && typeof (r as { page?: unknown }).page === 'string';
}
