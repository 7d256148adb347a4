// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Snapshot } from '../../bridge/snapshot';
import { AppContext, type AppContextValue } from '../../state/appContext';
import { AwayReturnCard } from './AwayReturnCard';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function snapshot(cupMl: number | undefined, asked = true): Snapshot {
  return {
    now: 10 * 60_000,
    settings: { nickname: '团团', care: { water: cupMl === undefined ? undefined : { cupMl } } },
    travel: { active: null },
    away: { id: 'away_1', start: 0, end: 5 * 60_000, inferredEventId: 'evt_away_3', asked, kind: null, manual: false },
  } as unknown as Snapshot;
}

function renderCard(snap: Snapshot, invoke: AppContextValue['invoke'], props = {}) {
  const toast = vi.fn();
  const value = { snap, invoke, toast } as unknown as AppContextValue;
  render(
    <AppContext.Provider value={value}>
      <AwayReturnCard {...props} />
    </AppContext.Provider>,
  );
  return { toast };
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('AwayReturnCard', () => {
  it('draws nothing unless the back end asks', () => {
    const invoke = vi.fn();
    renderCard(snapshot(250, false), invoke);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('records the clamped cup once, ignoring clicks while busy, then says its line', async () => {
    const answer = deferred<unknown>();
    const invoke = vi.fn(() => answer.promise);
    const { toast } = renderCard(snapshot(1000), invoke);
    expect(screen.getByRole('dialog', { name: '你回来啦' })).toBeTruthy();
    const water = screen.getByRole('button', { name: /喝了水/ });
    expect(water.textContent).toContain('800 mL');
    fireEvent.click(water);
    fireEvent.click(screen.getByRole('button', { name: /走动了一下/ }));
    fireEvent.click(screen.getByRole('button', { name: '喝水与走动都做了' }));
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('resolve_away', {
      eventId: 'evt_away_3',
      confirmed: true,
      types: ['water'],
      amountMl: 800,
    });
    expect((screen.getByRole('button', { name: '稍后补充' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve({ undo: { eventId: 'evt_away_3' } }));
    expect(toast).toHaveBeenCalledWith('咕咚咕咚…帮你记下这杯 800 ml 的水啦，我也跟着喝了一口！', 'success');
    expect((screen.getByRole('button', { name: '稍后补充' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('hands the result to its handler instead of a toast, and reports failures', async () => {
    const onResolved = vi.fn();
    const invoke = vi.fn().mockResolvedValueOnce({ undo: null }).mockRejectedValueOnce('保存失败，未写入：磁盘已满');
    const { toast } = renderCard(snapshot(undefined), invoke, { onResolved });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '喝水与走动都做了' })));
    expect(onResolved).toHaveBeenCalledWith({
      choice: 'both',
      confirmed: true,
      types: ['water', 'movement'],
      amountMl: 250,
      undoEventId: null,
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /只是离开电脑/ })));
    expect(toast).toHaveBeenCalledWith('保存失败，未写入：磁盘已满', 'error');
  });

  it('dismisses on Escape and on a click on the modal backdrop itself', async () => {
    const invoke = vi.fn().mockResolvedValue(null);
    renderCard(snapshot(250), invoke, { variant: 'modal' });
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(invoke).toHaveBeenLastCalledWith('dismiss_away');
    const dialog = screen.getByRole('dialog');
    await act(async () => fireEvent.click(dialog));
    expect(invoke).toHaveBeenCalledTimes(1);
    await act(async () => fireEvent.click(dialog.parentElement!));
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
