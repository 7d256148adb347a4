// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { Snapshot } from '../../bridge/snapshot';
import { makeTestBridge, Rejection, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { useApp } from '../../state/appContext';
import { AwayPage } from './AwayPage';

const NOW = new Date(2025, 2, 12, 10, 0, 0).getTime();

function awaySnap(away: Record<string, unknown> | null): Snapshot {
  const s = structuredClone(fixed) as unknown as Record<string, unknown>;
  s.now = NOW;
  s.travel = { ...(s.travel as object), active: null };
  s.away = away && { id: 'away_1', start: NOW, end: null, inferredEventId: null, asked: false, kind: null, manual: true, ...away };
  return s as unknown as Snapshot;
}

function Page() {
  const { snap } = useApp();
  return snap ? <AwayPage /> : null;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(snap: Snapshot, answers: Record<string, unknown> = {}): Promise<TestBridge> {
  const bridge = makeTestBridge({ get_snapshot: snap, take_pending_route: null, update_peek: null, ...answers });
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <Page />
    </AppProvider>,
  );
  await settle();
  return bridge;
}

const sent = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the away sign', () => {
  it('a charm is chosen, cleared by a second click, and sent as the kind; none sends no kind', async () => {
    const gone = awaySnap({ kind: 'stroll' });
    const bridge = await mount(awaySnap(null), { start_away: gone });
    const group = screen.getByRole('group', { name: '选择离开类型' });
    expect(within(group).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual([
      '走动，约 5 分钟',
      '接水，约 3 分钟',
      '窗边，约 5 分钟',
      '散步，约 15 分钟',
      '午间，约 30 分钟',
    ]);
    const stroll = within(group).getByRole('button', { name: '散步，约 15 分钟' });
    fireEvent.click(stroll);
    fireEvent.click(stroll);
    expect(stroll.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: '开始离开休息' }));
    await settle();
    expect(sent(bridge, 'start_away')).toEqual([{}]);
  });

  it('turned over, it shows the kind and the watch from the snapshot clock, and "我回来了" finishes', async () => {
    let finish: (v: unknown) => void = () => undefined;
    const bridge = await mount(awaySnap(null), {
      start_away: awaySnap({ kind: 'stroll', start: NOW - 125_000 }),
      finish_away: () => new Promise((resolve) => (finish = resolve)),
    });
    fireEvent.click(screen.getByRole('button', { name: '散步，约 15 分钟' }));
    fireEvent.click(screen.getByRole('button', { name: '开始离开休息' }));
    await settle();
    expect(sent(bridge, 'start_away')).toEqual([{ kind: 'stroll' }]);
    act(() => bridge.emitSnapshot(awaySnap({ kind: 'stroll', start: NOW - 125_000 })));
    expect(screen.getByText('散步中')).toBeTruthy();
    expect(screen.getByRole('timer', { name: '离开时长' }).textContent).toBe('2 分钟');

    const back = screen.getByRole('button', { name: '我回来了' });
    fireEvent.click(back);
    fireEvent.click(back);
    await settle();
    expect(screen.getByRole('button', { name: '正在记录…' })).toHaveProperty('disabled', true);
    expect(sent(bridge, 'finish_away')).toHaveLength(1);
    await act(async () => finish(awaySnap(null)));
    act(() => bridge.emitSnapshot(awaySnap(null)));
    await settle();
    expect(screen.getByRole('button', { name: '开始离开休息' })).toBeTruthy();
  });

  it('an unknown kind reads 离开中; a failed finish is shown and the sign stays', async () => {
    await mount(awaySnap({ kind: 'nap', start: NOW - 30_000 }), { finish_away: new Rejection('当前没有进行中的离开') });
    expect(screen.getByText('离开中')).toBeTruthy();
    expect(screen.getByRole('timer').textContent).toBe('30 秒');
    fireEvent.click(screen.getByRole('button', { name: '我回来了' }));
    await settle();
    expect(screen.getByText('当前没有进行中的离开')).toBeTruthy();
    expect(screen.getByRole('button', { name: '我回来了' })).toBeTruthy();
  });

  it('a finished stretch the back end asks about shows the return card as a modal', async () => {
    await mount(awaySnap({ start: NOW - 600_000, end: NOW, asked: true, inferredEventId: 'evt_away_1' }));
    const card = screen.getByRole('dialog', { name: '你回来啦' });
    expect(card.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByRole('button', { name: '开始离开休息' })).toBeTruthy();
  });
});
