// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../bridge/bridge';
import { frameSnapshot, makeTestBridge, Rejection, type TestBridge } from '../bridge/testBridge';
import { useApp, useSnapshot, type AppContextValue } from '../state/appContext';
import { AppProvider, POLL_MS } from '../state/AppProvider';
import type { Surface } from '../state/surface';
import { TOAST_MS } from '../state/toasts';
import { ErrorBoundary } from './ErrorBoundary';
import { SHEET_FOCUS_DELAY_MS } from './MainSheet';
import { MainWindow } from './MainWindow';
import { SurfaceRouter } from './SurfaceRouter';

// The frame's rules are tested on stand-ins for the built pages, whose own
// tests feed them whole snapshots.
vi.mock('./pages', async (importOriginal) => {
  const real = await importOriginal<typeof import('./pages')>();
  const { PagePlaceholder } = await import('../ui/PagePlaceholder');
  return {
    pages: {
      ...real.pages,
      settings: ({ section }: { section: string }) => <PagePlaceholder name={`settings:${section}`} />,
      onboarding: ({ replay, startStep }: { replay: boolean; startStep?: number }) => (
        <div className="onboarding-layer" data-replay={replay ? '1' : '0'} data-step={startStep ?? 0}>
          <PagePlaceholder name="onboarding" />
        </div>
      ),
    },
  };
});

let ctx: AppContextValue;
function Probe() {
  ctx = useApp();
  return null;
}

function mount(bridge: HostBridge | Promise<HostBridge>, surface: Surface = 'main') {
  const source = () => Promise.resolve(bridge);
  return render(
    <AppProvider surface={surface} bridgeSource={source}>
      {surface === 'main' && <MainWindow />}
      <Probe />
    </AppProvider>,
  );
}

/** Lets every settled promise and `ms` of fake time run. */
async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function baseBridge(extra: Record<string, unknown> = {}, options: { eventsOk?: boolean } = {}): TestBridge {
  return makeTestBridge(
    { get_snapshot: frameSnapshot(), update_peek: null, take_pending_route: null, ...extra },
    options,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.documentElement.removeAttribute('data-time-of-day');
  document.documentElement.style.removeProperty('--font-scale');
  document.body.className = '';
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  history.replaceState(null, '', '/');
});

describe('start of the main window', () => {
  it('shows the loading state until the first snapshot, then the home scene', async () => {
    let answer!: (s: unknown) => void;
    const bridge = baseBridge({ get_snapshot: () => new Promise((r) => (answer = r)) });
    mount(bridge);
    await settle();
    expect(screen.getByLabelText('正在加载').getAttribute('aria-busy')).toBe('true');
    answer(frameSnapshot());
    await settle();
    expect(screen.queryByLabelText('正在加载')).toBeNull();
    expect(document.querySelector('[data-page="life"]')).not.toBeNull();
  });

  const failures: [string, () => HostBridge | Promise<HostBridge>, string][] = [
    ['the bridge cannot be made', () => Promise.reject(new Error('没有 WebKit')), '初始化失败：没有 WebKit'],
    ['the bridge fails with a bare value', () => Promise.reject('坏了'), '初始化失败：坏了'],
    [
      'the first snapshot fails',
      () => baseBridge({ get_snapshot: new Rejection(new Error('后端拒绝了命令 get_snapshot（HTTP 401：Unauthorized）')) }),
      '初始化失败：后端拒绝了命令 get_snapshot（HTTP 401：Unauthorized）',
    ],
  ];
  it.each(failures)('shows the error panel when %s', async (_label, make, caption) => {
    const source = () => Promise.resolve().then(make);
    render(
      <AppProvider surface="main" bridgeSource={source}>
        <MainWindow />
      </AppProvider>,
    );
    await settle();
    expect(screen.getByRole('heading', { name: '暂时连不上伙伴' })).toBeTruthy();
    expect(screen.getByText(caption)).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新加载' })).toBeTruthy();
  });

  it('keeps a snapshot event that overtook the first answer', async () => {
    let answer!: (s: unknown) => void;
    const bridge = baseBridge({ get_snapshot: () => new Promise((r) => (answer = r)) });
    mount(bridge);
    await settle();
    bridge.emitSnapshot({ ...frameSnapshot({ nickname: '小河' }), version: 8 });
    answer({ ...frameSnapshot({ nickname: '阿獭' }), version: 7 });
    await settle();
    expect(ctx.snap?.settings.nickname).toBe('小河');
    bridge.emitSnapshot({ ...frameSnapshot({ nickname: '小溪' }), version: 9 });
    await settle();
    expect(ctx.snap?.settings.nickname).toBe('小溪');
  });

  it('replaces the snapshot by every arrival, events included, and polls only without events', async () => {
    const withEvents = baseBridge();
    mount(withEvents);
    await settle();
    withEvents.emitSnapshot(frameSnapshot({ nickname: '小河' }));
    await settle();
    expect(ctx.snap?.settings.nickname).toBe('小河');
    await settle(POLL_MS * 3);
    expect(withEvents.calls.filter((c) => c.cmd === 'get_snapshot')).toHaveLength(1);
    cleanup();

    let n = 0;
    const polled = baseBridge({ get_snapshot: () => frameSnapshot({ now: ++n }) }, { eventsOk: false });
    const view = mount(polled);
    await settle();
    expect(ctx.snap?.now).toBe(1);
    await settle(POLL_MS);
    expect(ctx.snap?.now).toBe(2);
    await settle(POLL_MS * 2);
    expect(ctx.snap?.now).toBe(4);
    view.unmount();
    await settle(POLL_MS * 3);
    expect(n).toBe(4);
    expect(polled.listenerCount()).toBe(0);
  });

  it('only the main surface takes the pending route', async () => {
    const main = baseBridge({ take_pending_route: { page: 'settings', param: 'notify' } });
    mount(main);
    await settle();
    expect(ctx.route).toEqual({ page: 'settings', param: 'notify' });
    cleanup();
    for (const surface of ['cloud', 'cloud-preview', 'receipt'] as const) {
      const other = baseBridge({ take_pending_route: { page: 'rest' } });
      mount(other, surface);
      await settle();
      act(() => other.emitNavigate({ page: 'travel' }));
      await settle();
      expect(other.calls.map((c) => c.cmd)).not.toContain('take_pending_route');
      expect(ctx.route).toEqual({ page: 'life' });
      cleanup();
    }
  });

  it('takes the route from the back end at start and each time a navigate event says one waits', async () => {
    let waiting: { page: string } | null = { page: 'travel' };
    const bridge = baseBridge({
      take_pending_route: () => {
        const route = waiting;
        waiting = null;
        return route;
      },
    });
    mount(bridge);
    await settle();
    expect(ctx.route).toEqual({ page: 'travel' });

    act(() => bridge.emitNavigate({ page: 'settings', param: 'about' }));
    await settle();
    expect(ctx.route).toEqual({ page: 'settings', param: 'about' });
    expect(bridge.calls.filter((c) => c.cmd === 'take_pending_route')).toHaveLength(2);
    expect(await bridge.invoke('take_pending_route')).toBeNull();
  });

  it('ignores failures of update_peek and take_pending_route', async () => {
    const bridge = baseBridge({ update_peek: new Rejection('x'), take_pending_route: new Rejection('y') });
    mount(bridge);
    await settle();
    expect(ctx.bootError).toBeNull();
    expect(ctx.snap).not.toBeNull();
    expect(ctx.route).toEqual({ page: 'life' });
  });
});

describe('hooks', () => {
  it('useApp outside a provider and useSnapshot before a snapshot throw their texts', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Bare = () => {
      useApp();
      return null;
    };
    expect(() => render(<Bare />)).toThrow('useApp 必须在 AppProvider 内');
    const Early = () => {
      useSnapshot();
      return null;
    };
    const never = () => new Promise<HostBridge>(() => undefined);
    expect(() =>
      render(
        <AppProvider surface="main" bridgeSource={never}>
          <Early />
        </AppProvider>,
      ),
    ).toThrow('snapshot 未就绪');
  });

  it('invoke before the bridge rejects with "bridge 未就绪" and act never rejects', async () => {
    const never = () => new Promise<HostBridge>(() => undefined);
    render(
      <AppProvider surface="main" bridgeSource={never}>
        <Probe />
      </AppProvider>,
    );
    await expect(ctx.invoke('get_snapshot')).rejects.toThrow('bridge 未就绪');
    let ok: boolean | undefined;
    await act(async () => {
      ok = await ctx.act('get_snapshot');
    });
    expect(ok).toBe(false);
    expect(screen.getByText('bridge 未就绪')).toBeTruthy();
  });
});

describe('toasts', () => {
  const texts = () => [...document.querySelectorAll('.toast-text')].map((e) => e.textContent);

  it('keeps three at most, oldest first, and each leaves after 4 s', async () => {
    mount(baseBridge());
    await settle();
    act(() => ctx.toast('一'));
    await settle(1000);
    act(() => {
      ctx.toast('二', 'success');
      ctx.toast('三', 'error');
    });
    expect(texts()).toEqual(['一', '二', '三']);
    await settle(1000);
    act(() => ctx.toast('四'));
    expect(texts()).toEqual(['二', '三', '四']);
    expect(document.querySelector('.toast-stack')?.getAttribute('aria-live')).toBe('polite');
    expect(document.querySelector('.toast-error')?.textContent).toBe('三');
    await settle(TOAST_MS - 1000 - 1);
    expect(texts()).toEqual(['二', '三', '四']);
    await settle(1);
    expect(texts()).toEqual(['四']);
    await settle(1000);
    expect(texts()).toEqual([]);
  });

  it('an action button runs its action and removes only its toast', async () => {
    mount(baseBridge());
    await settle();
    const undo = vi.fn();
    act(() => {
      ctx.toast('已记录喝水', 'success', { label: '撤销', onClick: undo });
      ctx.toast('别的消息');
    });
    fireEvent.click(screen.getByRole('button', { name: '撤销' }));
    expect(undo).toHaveBeenCalledTimes(1);
    expect(texts()).toEqual(['别的消息']);
  });

  const failures: [unknown, string][] = [
    [new Rejection('保存失败，未写入：磁盘已满'), '保存失败，未写入：磁盘已满'],
    [new Rejection(new Error('无法连接后端：Failed to fetch')), '无法连接后端：Failed to fetch'],
    [new Rejection(['甲', '乙']), '操作失败，请重试'],
  ];
  it.each(failures)('act reports a failure %j as an error toast', async (answer, text) => {
    mount(baseBridge({ snooze: answer }));
    await settle();
    let ok: boolean | undefined;
    await act(async () => {
      ok = await ctx.act('snooze', { minutes: 10 });
    });
    expect(ok).toBe(false);
    expect(document.querySelector('.toast-error')?.textContent).toBe(text);
  });
});

describe('routes in the main window', () => {
  it('maps a legacy route at once, keeps it on the stack and does not remember it', async () => {
    const bridge = baseBridge();
    mount(bridge);
    await settle();
    act(() => bridge.emitNavigate({ page: 'record', param: 'evt_9' }));
    await settle();
    expect(ctx.route).toEqual({ page: 'life', param: 'book:record:evt_9' });
    expect(JSON.parse(localStorage.getItem('tova:lastRoute')!)).toEqual({ page: 'life', param: 'book:record:evt_9' });
    act(() => ctx.go('settings', 'about'));
    await settle();
    expect(JSON.parse(localStorage.getItem('tova:lastRoute')!)).toEqual({ page: 'settings', param: 'about' });
    act(() => ctx.back());
    await settle();
    expect(ctx.route).toEqual({ page: 'life', param: 'book:record:evt_9' });
    // back onto the legacy route lands on its mapping again
    act(() => ctx.back());
    await settle();
    expect(ctx.route).toEqual({ page: 'life', param: 'book:record:evt_9' });
    const written: string[] = [];
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key, value) => {
      written.push(`${key}=${value}`);
    });
    act(() => bridge.emitNavigate({ page: 'action' }));
    await settle();
    expect(ctx.route).toEqual({ page: 'life', param: 'action:water' });
    expect(written).toEqual(['tova:lastRoute={"page":"life","param":"action:water"}']);
  });

  it('a leave guard holds navigation from the back end until it is removed', async () => {
    const bridge = baseBridge();
    mount(bridge);
    await settle();
    act(() => ctx.go('settings', 'notify'));
    const guard = vi.fn(() => true);
    act(() => ctx.setLeaveGuard(guard));
    act(() => bridge.emitNavigate({ page: 'rest' }));
    await settle();
    act(() => ctx.back());
    await settle();
    expect(ctx.route).toEqual({ page: 'settings', param: 'notify' });
    expect(guard.mock.calls).toEqual([[{ page: 'rest' }], [{ page: 'life' }]]);
    act(() => ctx.setLeaveGuard(null));
    act(() => bridge.emitNavigate({ page: 'rest' }));
    await settle();
    expect(ctx.route).toEqual({ page: 'rest' });
  });

  it('draws rest and travel on their own and the other pages in a sheet over an inert home scene', async () => {
    mount(baseBridge());
    await settle();
    act(() => ctx.go('rest'));
    expect(document.querySelector('[data-page="rest"]')).not.toBeNull();
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => ctx.go('travel'));
    expect(document.querySelector('[data-page="travel"]')).not.toBeNull();
    act(() => ctx.go('away'));
    const sheet = screen.getByRole('dialog', { name: '小册或管理工具' });
    expect(sheet.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByRole('heading', { name: '阿獭 · 离开记录' })).toBeTruthy();
    expect(document.querySelector('.main-home')?.hasAttribute('inert')).toBe(true);
    act(() => ctx.go('settings'));
    expect(screen.getByRole('heading', { name: '阿獭 · 日记与设置' })).toBeTruthy();
    expect(sheet.querySelector('[data-page="settings:overview"]')).not.toBeNull();
    act(() => ctx.go('garden'));
    expect(screen.getByRole('heading', { name: '阿獭 · 日记与设置' })).toBeTruthy();
    expect(screen.getByRole('dialog').querySelector('[data-page="life"]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '返回小家' }));
    expect(ctx.route).toEqual({ page: 'life' });
    expect(document.querySelector('.main-home')?.hasAttribute('inert')).toBe(false);
  });

  it('shows the onboarding over the home scene until it is done, and as a replay on request', async () => {
    const bridge = baseBridge({ get_snapshot: frameSnapshot({ onboardingDone: false }) });
    mount(bridge);
    await settle();
    act(() => ctx.go('settings'));
    let layer = document.querySelector('.onboarding-layer');
    expect(layer?.getAttribute('data-replay')).toBe('0');
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => bridge.emitSnapshot(frameSnapshot({ onboardingDone: true })));
    expect(document.querySelector('.onboarding-layer')).toBeNull();
    act(() => ctx.openOnboarding(2));
    layer = document.querySelector('.onboarding-layer');
    expect(layer?.getAttribute('data-replay')).toBe('1');
    expect(layer?.getAttribute('data-step')).toBe('2');
    act(() => ctx.closeOnboarding());
    expect(ctx.onboardingReplay).toEqual({ open: false, step: 0 });
    expect(screen.getByRole('dialog')).toBeTruthy();
  });
});

describe('sheet keyboard', () => {
  async function openSheet() {
    mount(baseBridge());
    await settle();
    act(() => ctx.go('settings', 'privacy'));
    return screen.getByRole('dialog');
  }

  it('focuses the back button 20 ms after opening unless the focus is already inside', async () => {
    await openSheet();
    const back = screen.getByRole('button', { name: '返回小家' });
    await settle(SHEET_FOCUS_DELAY_MS - 1);
    expect(document.activeElement).not.toBe(back);
    await settle(1);
    expect(document.activeElement).toBe(back);

    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    act(() => ctx.go('away'));
    const inner = document.createElement('button');
    screen.getByRole('dialog').append(inner);
    inner.focus();
    await settle(SHEET_FOCUS_DELAY_MS);
    expect(document.activeElement).toBe(inner);
    inner.remove();
    outside.remove();
  });

  it('Escape goes to life unless something inside took the key', async () => {
    const sheet = await openSheet();
    const card = document.createElement('div');
    card.tabIndex = 0;
    card.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') e.stopPropagation();
    });
    const field = document.createElement('input');
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Escape') e.preventDefault();
    });
    sheet.append(card, field);
    fireEvent.keyDown(card, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Escape' });
    fireEvent.keyDown(field, { key: 'Escape', isComposing: true });
    expect(ctx.route).toEqual({ page: 'settings', param: 'privacy' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(ctx.route).toEqual({ page: 'life' });
  });

  it('Tab cycles inside the sheet and pulls an outside focus in', async () => {
    const sheet = await openSheet();
    const back = screen.getByRole('button', { name: '返回小家' });
    const first = document.createElement('input');
    const disabled = document.createElement('button');
    disabled.disabled = true;
    const skipped = document.createElement('div');
    skipped.tabIndex = -1;
    const last = document.createElement('a');
    last.href = '#x';
    sheet.querySelector('.sheet-body')!.append(first, disabled, skipped, last);
    const outside = document.createElement('button');
    document.body.append(outside);

    outside.focus();
    fireEvent.keyDown(outside, { key: 'Tab' });
    expect(document.activeElement).toBe(back);
    fireEvent.keyDown(back, { key: 'Tab' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'Tab' });
    expect(document.activeElement).toBe(last);
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(back);
    fireEvent.keyDown(back, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
    outside.focus();
    fireEvent.keyDown(outside, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
    outside.remove();
  });
});

describe('update information', () => {
  const available = { status: 'available', currentVersion: '1.0.1', latestVersion: '1.2.0', force: false };

  it('offers an update until it is dismissed; a forced one is offered again', async () => {
    const bridge = baseBridge({ update_peek: available, update_check: { ...available, force: true } });
    mount(bridge);
    await settle();
    expect(ctx.updateInfo).toEqual(available);
    expect(ctx.hasAvailableUpdate).toBe(true);
    act(() => ctx.dismissUpdate('1.2.0'));
    expect(ctx.hasAvailableUpdate).toBe(false);
    expect(localStorage.getItem('tova:dismissedUpdateVersion')).toBe('1.2.0');
    act(() => bridge.emitUpdateState({ ...available, latestVersion: '1.2.0' }));
    expect(ctx.hasAvailableUpdate).toBe(false);
    let result: unknown;
    await act(async () => {
      result = await ctx.checkUpdate({ force: true });
    });
    expect(result).toEqual({ ...available, force: true });
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'update_check', args: { force: true } });
    expect(ctx.hasAvailableUpdate).toBe(true);
    // the stored choice stays; a later unforced state of that version is still skipped
    expect(localStorage.getItem('tova:dismissedUpdateVersion')).toBe('1.2.0');
  });

  it('a forced update-state event forgets the skipped version', async () => {
    localStorage.setItem('tova:dismissedUpdateVersion', '1.2.0');
    const bridge = baseBridge({ update_peek: available });
    mount(bridge);
    await settle();
    expect(ctx.hasAvailableUpdate).toBe(false);
    act(() => bridge.emitUpdateState({ ...available, force: true }));
    expect(ctx.hasAvailableUpdate).toBe(true);
  });

  it('a failed check keeps the last state and toasts unless silent', async () => {
    const bridge = baseBridge({ update_peek: available, update_check: new Rejection({}) });
    mount(bridge);
    await settle();
    await act(async () => {
      expect(await ctx.checkUpdate({ silent: true })).toBeNull();
    });
    expect(document.querySelector('.toast-error')).toBeNull();
    await act(async () => {
      expect(await ctx.checkUpdate()).toBeNull();
    });
    expect(document.querySelector('.toast-error')?.textContent).toBe('检查更新失败');
    expect(ctx.updateInfo).toEqual(available);
    expect(ctx.updateChecking).toBe(false);
    expect(bridge.calls.filter((c) => c.cmd === 'update_check').map((c) => c.args)).toEqual([{ force: false }, { force: false }]);
  });
});

describe('document effects', () => {
  it('follow the font scale, reduced motion, the surface and the time of day', async () => {
    const night = new Date(2025, 2, 12, 21, 0, 0).getTime();
    const bridge = baseBridge({ get_snapshot: frameSnapshot({ fontScale: 200, reducedMotion: true, now: night }) });
    mount(bridge, 'cloud-preview');
    await settle();
    const root = document.documentElement;
    expect(root.style.getPropertyValue('--font-scale')).toBe('2');
    expect(document.body.classList.contains('reduced-motion')).toBe(true);
    expect(document.body.classList.contains('cloud-surface')).toBe(true);
    expect(root.getAttribute('data-time-of-day')).toBe('night');
    act(() => bridge.emitSnapshot(frameSnapshot({ now: new Date(2025, 2, 12, 18, 30, 0).getTime() })));
    expect(root.getAttribute('data-time-of-day')).toBe('dusk');
    expect(root.style.getPropertyValue('--font-scale')).toBe('1');
    expect(document.body.classList.contains('reduced-motion')).toBe(false);
    act(() => bridge.emitSnapshot(frameSnapshot({ now: new Date(2025, 2, 12, 18, 30, 0).getTime(), theme: 'night' })));
    expect(root.getAttribute('data-time-of-day')).toBe('night');
    cleanup();
    expect(document.body.classList.contains('cloud-surface')).toBe(false);
    mount(baseBridge(), 'receipt');
    await settle();
    expect(document.body.classList.contains('receipt-surface')).toBe(true);
  });
});

describe('surfaces by fragment', () => {
  const cases: [string, string][] = [
    ['#main', '.main-window'],
    ['', '.main-window'],
    ['#settings', '.main-window'],
    ['#cloud', '.cloud-window[data-preview="0"][data-silent="0"]'],
    ['#cloud?silent=1', '.cloud-window[data-preview="0"][data-silent="1"]'],
    ['#cloud-preview', '.cloud-window[data-preview="1"]'],
    ['#receipt', '.receipt-window'],
  ];
  it.each(cases)('%j draws %s', async (hash, selector) => {
    history.replaceState(null, '', `/index.html?token=t${hash}`);
    const bridge = baseBridge();
    render(<SurfaceRouter bridgeSource={() => Promise.resolve(bridge)} />);
    await settle();
    expect(document.querySelector(selector)).not.toBeNull();
  });
});

describe('ErrorBoundary', () => {
  it('logs and shows the failure with a reload button', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Broken = () => {
      throw new Error('页面坏了');
    };
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading', { name: '界面出了点问题' })).toBeTruthy();
    expect(screen.getByText('页面坏了')).toBeTruthy();
    expect(screen.getByRole('button', { name: '重新加载' })).toBeTruthy();
    expect(log).toHaveBeenCalledWith('tova: 渲染出错', expect.any(Error), expect.any(String));
  });
});
