import { describe, expect, it, vi } from 'vitest';
import { routeTaker } from './pendingRoute';

/** A back end whose answers to take_pending_route the test releases by hand. */
function slowBackEnd() {
  let pending: { page: string; param?: string | null } | null = null;
  const answers: (() => void)[] = [];
  const take = vi.fn(
    () =>
      new Promise<unknown>((resolve) => {
        // Answered and cleared at once, as the back end does; delivered when the test says.
        const route = pending;
        pending = null;
        answers.push(() => resolve(route));
      }),
  );
  return {
    take,
    store: (page: string, param?: string) => (pending = param === undefined ? { page } : { page, param }),
    deliver: () => answers.shift()!(),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe('routeTaker', () => {
  it('never asks twice at once, so a newer route is not overwritten by an older answer', async () => {
    const back = slowBackEnd();
    const go = vi.fn();
    const ask = routeTaker(back.take, go, () => true);

    back.store('settings', 'about');
    ask();
    back.store('rest');
    ask(); // heard while the first answer is on its way
    ask();
    expect(back.take).toHaveBeenCalledTimes(1);

    back.deliver();
    await flush();
    expect(back.take).toHaveBeenCalledTimes(2);
    back.deliver();
    await flush();
    expect(go.mock.calls).toEqual([
      ['settings', 'about'],
      ['rest', undefined],
    ]);
    expect(back.take).toHaveBeenCalledTimes(2);
  });

  it('ignores a failed ask or an empty answer and asks again at the next signal', async () => {
    const go = vi.fn();
    const answers: (() => Promise<unknown>)[] = [
      () => Promise.reject('boom'),
      () => Promise.resolve(null),
      () => Promise.resolve({ nope: 1 }),
      () => Promise.resolve({ page: 'travel', param: null }),
    ];
    const ask = routeTaker(() => answers.shift()!(), go, () => true);
    for (let i = 0; i < 4; i++) {
      ask();
      await flush();
    }
    expect(go.mock.calls).toEqual([['travel', null]]);
  });

  it('goes nowhere once the page has ended', async () => {
    const go = vi.fn();
    let alive = true;
    const ask = routeTaker(() => Promise.resolve({ page: 'rest' }), go, () => alive);
    ask();
    alive = false;
    await flush();
    expect(go).not.toHaveBeenCalled();
  });
});
