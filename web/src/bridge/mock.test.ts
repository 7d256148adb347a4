// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './commands';
import { createMockBridge } from './mock';

afterEach(() => {
  window.__careMock?.stop();
  delete window.__careMock;
  vi.useRealTimers();
});

describe('mock bridge', () => {
  it('answers the frame from its own state and resolves the journey identity first', async () => {
    vi.useFakeTimers();
    const bridge = await createMockBridge();
    expect(bridge.kind).toBe('mock');
    expect(bridge.eventsOk).toBe(true);
    const snap = (await bridge.invoke('get_snapshot')) as { journeyIdentityResolved: boolean; onboardingDone: boolean };
    expect(snap.journeyIdentityResolved).toBe(true);
    expect(snap.onboardingDone).toBe(true);
    await expect(bridge.invoke('no_such_command' as CommandName)).rejects.toBe('未知命令 no_such_command');
    window.__careMock!.failNextCommand('get_snapshot');
    await expect(bridge.invoke('get_snapshot')).rejects.toBe('模拟保存失败，请重试');
    await expect(bridge.invoke('get_snapshot')).resolves.toBeTruthy();

    const got = vi.fn();
    bridge.subscribe(got);
    await vi.advanceTimersByTimeAsync(2000);
    expect(got).toHaveBeenCalledTimes(2);
  });

  it('open_main navigates an open window and otherwise keeps the route for take_pending_route', async () => {
    const bridge = await createMockBridge();
    await bridge.invoke('open_main', { page: 'settings', param: 'about' });
    expect(await bridge.invoke('take_pending_route')).toEqual({ page: 'settings', param: 'about' });
    expect(await bridge.invoke('take_pending_route')).toBeNull();
    const nav = vi.fn();
    bridge.subscribeNavigate(nav);
    await bridge.invoke('open_main', { page: 'rest' });
    expect(nav).toHaveBeenCalledWith({ page: 'rest' });
    expect(await bridge.invoke('take_pending_route')).toBeNull();
  });
});
