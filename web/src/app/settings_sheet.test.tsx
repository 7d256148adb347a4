// @vitest-environment jsdom
// The settings page inside the main window's sheet: its working copy, save bar and leave guard.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../bridge/mockSnapshot.json';
import type { Settings, Snapshot } from '../bridge/snapshot';
import { makeTestBridge, Rejection, type TestBridge } from '../bridge/testBridge';
import { useApp, type AppContextValue } from '../state/appContext';
import { AppProvider } from '../state/AppProvider';
import { MainSheet } from './MainSheet';
import { wholeText } from '../ui/testWholeText';

// Whole pages render per step; a loaded machine must not fail them on time alone.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

let ctx: AppContextValue;
function Probe() {
  ctx = useApp();
  return null;
}

// The sheet of the main window around the page, as the frame draws it.
function Sheet() {
  const { route } = useApp();
  return route.page === 'settings' ? <MainSheet page="settings" param={route.param} /> : <div data-page={route.page} />;
}

// A text that keeps a number beside its unit is drawn in several pieces.
const byWholeText = (text: string | RegExp): HTMLElement => screen.getByText(wholeText(text));

function snapshot(change: (s: any) => void = () => undefined): Snapshot {
  const s = JSON.parse(JSON.stringify(fixed));
  s.travel.active = null;
  change(s);
  return s as Snapshot;
}

async function mount(section: string, answers: Record<string, unknown> = {}, snap: Snapshot = snapshot()): Promise<TestBridge> {
  const bridge = makeTestBridge({ get_snapshot: snap, update_peek: null, take_pending_route: null, save_settings: [], ...answers });
  render(
    <AppProvider surface="main" initialPage="life" bridgeSource={() => Promise.resolve(bridge)}>
      <Sheet />
      <Probe />
    </AppProvider>,
  );
  await waitFor(() => expect(ctx.snap).not.toBeNull());
  act(() => ctx.go('settings', section));
  await screen.findByRole('navigation', { name: '设置分类' });
  return bridge;
}

function saved(bridge: TestBridge): Settings[] {
  return bridge.calls.filter((c) => c.cmd === 'save_settings').map((c) => (c.args as { settings: Settings }).settings);
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('working copy and save bar', () => {
  it('47 blocks saving with its message; 45 saves the whole copy and the bar settles with the next snapshot', async () => {
    const bridge = await mount('reminders');
    expect(screen.getByText('所有修改都已保存')).toBeTruthy();
    const field = screen.getByLabelText('喝水提醒间隔（分钟）');
    fireEvent.change(field, { target: { value: '47' } });
    expect(screen.getByText('间隔需为 5 的倍数')).toBeTruthy();
    expect((screen.getByRole('button', { name: '保存设置' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field, { target: { value: '245' } });
    expect(byWholeText('间隔需在 5—240 分钟之间')).toBeTruthy();

    fireEvent.change(field, { target: { value: '45' } });
    expect(screen.queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByText('已保存');
    const [sent] = saved(bridge);
    expect(sent.care.water?.intervalMin).toBe(45);
    expect(sent.work).toEqual(snapshot().settings.work);

    act(() => bridge.emitSnapshot(snapshot((s) => (s.settings.care.water.intervalMin = 45))));
    expect(screen.getByText('所有修改都已保存')).toBeTruthy();
  });

  it('the daily goal shows one drop a cup, at most ten and the rest as a count', async () => {
    await mount('reminders');
    const drops = () => document.querySelectorAll('.set-drop').length;
    expect(byWholeText(/大约 7 杯/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText('每日饮水目标（毫升）'), { target: { value: '1700' } });
    expect(drops()).toBe(7);
    fireEvent.change(screen.getByLabelText('我的杯子容量（毫升）'), { target: { value: '100' } });
    expect(byWholeText(/大约 17 杯/)).toBeTruthy();
    expect(drops()).toBe(10);
    expect(screen.getByText('+7')).toBeTruthy();
  });

  it('server errors show beside their field; one with no field here only toasts; 取消 restores the copy', async () => {
    const bridge = await mount('work', {
      save_settings: [
        { path: 'work.ranges.0', message: '开始与结束不能相同' },
        { path: 'work.ranges', message: '至少保留一个工作时间段' },
      ],
    });
    fireEvent.change(screen.getByLabelText('时间段 1 结束时间'), { target: { value: '09:00' } });
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByText('部分设置未保存');
    expect(screen.getByText('开始与结束不能相同')).toBeTruthy();
    expect(screen.queryByText('至少保留一个工作时间段')).toBeNull();
    expect(saved(bridge)).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect((screen.getByLabelText('时间段 1 结束时间') as HTMLInputElement).value).toBe('18:00');
    expect(screen.queryByText('开始与结束不能相同')).toBeNull();
  });

  it('a refused launch at login from the access section toasts and stays dirty on that switch', async () => {
    await mount('access', { save_settings: [{ path: 'desktop.launchAtLogin', message: '开机启动设置失败：没有桌面会话' }] });
    fireEvent.click(screen.getByRole('switch', { name: '开机启动' }));
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByText('部分设置未保存');
    expect(screen.getByText('开机启动设置失败：没有桌面会话')).toBeTruthy();
    expect(screen.getByText('已修改，尚未保存')).toBeTruthy();
  });

  it('开机启动 follows a switch made in the desktop while untouched; every other field keeps the working copy', async () => {
    const bridge = await mount('access', {}, snapshot((s) => (s.settings.desktop.launchAtLogin = true)));
    const launch = () => screen.getByRole('switch', { name: '开机启动' }).getAttribute('aria-checked');
    const fontScale = () => within(screen.getByRole('group', { name: '字体大小' })).getByRole('button', { pressed: true }).textContent;
    const outside = (change: (s: any) => void) => act(() => bridge.emitSnapshot(snapshot(change)));

    // Switched off in the desktop's own start-up settings: nothing left to save.
    outside((s) => (s.settings.desktop.launchAtLogin = false));
    expect(launch()).toBe('false');
    expect(screen.getByText('所有修改都已保存')).toBeTruthy();

    // Back on there, and the text size changed elsewhere, while another field is edited here.
    fireEvent.click(screen.getByRole('switch', { name: '减少动态效果' }));
    outside((s) => {
      s.settings.desktop.launchAtLogin = true;
      s.settings.access.fontScale = 125;
    });
    expect(launch()).toBe('true');
    expect(fontScale()).toBe('100%');
    expect(screen.getByText('已修改，尚未保存')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByText('已保存');
    const [sent] = saved(bridge);
    expect(sent.desktop.launchAtLogin).toBe(true);
    expect(sent.access).toEqual({ ...snapshot().settings.access, reducedMotion: true, fontScale: 100 });

    // Touched by the user, the switch keeps what the user chose.
    outside((s) => {
      s.settings.desktop.launchAtLogin = true;
      s.settings.access.reducedMotion = true;
    });
    fireEvent.click(screen.getByRole('switch', { name: '开机启动' }));
    outside((s) => {
      s.settings.desktop.launchAtLogin = false;
      s.settings.access.reducedMotion = true;
    });
    outside((s) => {
      s.settings.desktop.launchAtLogin = true;
      s.settings.access.reducedMotion = true;
    });
    expect(launch()).toBe('false');
    expect(screen.getByText('已修改，尚未保存')).toBeTruthy();
  });

  it('a rejected save keeps the edits and shows the text', async () => {
    await mount('notify', { save_settings: new Rejection('保存失败，未写入：磁盘已满') });
    fireEvent.click(screen.getByRole('switch', { name: '提醒声音' }));
    fireEvent.click(screen.getByRole('button', { name: '保存设置' }));
    await screen.findByText('保存失败，未写入：磁盘已满');
    expect(screen.getByRole('switch', { name: '提醒声音' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('leave guard', () => {
  async function dirtyReminders() {
    const bridge = await mount('reminders');
    fireEvent.change(screen.getByLabelText('远眺提醒间隔（分钟）'), { target: { value: '35' } });
    return bridge;
  }

  it('another section asks; 继续编辑 keeps the edits; 放弃修改并离开 lands on a fresh copy', async () => {
    await dirtyReminders();
    fireEvent.click(screen.getByRole('button', { name: '工作时间' }));
    const dialog = await screen.findByRole('dialog', { name: '有未保存的修改' });
    fireEvent.click(within(dialog).getByRole('button', { name: '继续编辑' }));
    expect(screen.queryByRole('dialog', { name: '有未保存的修改' })).toBeNull();
    expect((screen.getByLabelText('远眺提醒间隔（分钟）') as HTMLInputElement).value).toBe('35');
    expect(ctx.route).toEqual({ page: 'settings', param: 'reminders' });

    fireEvent.click(screen.getByRole('button', { name: '工作时间' }));
    fireEvent.click(within(await screen.findByRole('dialog', { name: '有未保存的修改' })).getByRole('button', { name: '放弃修改并离开' }));
    await waitFor(() => expect(ctx.route).toEqual({ page: 'settings', param: 'work' }));
    expect(screen.getByText('所有修改都已保存')).toBeTruthy();
    // Back on reminders the old edit is gone.
    act(() => ctx.go('settings', 'reminders'));
    expect((await screen.findByLabelText('远眺提醒间隔（分钟）') as HTMLInputElement).value).toBe('30');
  });

  it('Escape in the sheet and a navigate event ask too; Escape on the dialog keeps editing', async () => {
    const bridge = await dirtyReminders();
    fireEvent.keyDown(document, { key: 'Escape' });
    await screen.findByRole('dialog', { name: '有未保存的修改' });
    expect(ctx.route.page).toBe('settings');
    fireEvent.keyDown(document, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: '有未保存的修改' })).toBeNull());
    expect(ctx.route.page).toBe('settings');
    expect(screen.getByText('已修改，尚未保存')).toBeTruthy();

    act(() => bridge.emitNavigate({ page: 'rest' }));
    await screen.findByRole('dialog', { name: '有未保存的修改' });
    expect(ctx.route.page).toBe('settings');
  });

  it('保存并离开 saves, then goes where the user was heading', async () => {
    const bridge = await dirtyReminders();
    fireEvent.click(screen.getByRole('button', { name: '返回小家' }));
    fireEvent.click(within(await screen.findByRole('dialog', { name: '有未保存的修改' })).getByRole('button', { name: '保存并离开' }));
    await waitFor(() => expect(ctx.route.page).toBe('life'));
    expect(saved(bridge)[0].care.eyes?.intervalMin).toBe(35);
  });
});

describe('overview shortcuts', () => {
  it('launch at login saves the saved settings with only that switch changed; its refusal toasts the message', async () => {
    const bridge = await mount('overview');
    fireEvent.click(screen.getByRole('switch', { name: '开机启动（总览快捷）' }));
    await screen.findByText('已开启开机启动（在托盘静默待命）');
    const expected = JSON.parse(JSON.stringify(snapshot().settings));
    expected.desktop.launchAtLogin = true;
    expect(saved(bridge)).toEqual([expected]);
  });

  it('a refused launch at login shows its message', async () => {
    await mount('overview', { save_settings: [{ path: 'desktop.launchAtLogin', message: '开机启动设置失败：拒绝' }] });
    fireEvent.click(screen.getByRole('switch', { name: '开机启动（总览快捷）' }));
    await screen.findByText('开机启动设置失败：拒绝');
  });

  it('a preset applies to the saved settings', async () => {
    const bridge = await mount('overview');
    fireEvent.click(screen.getByRole('button', { name: /极简实用/ }));
    await screen.findByText('已切换为「极简实用」场景预设');
    expect(saved(bridge)[0].notify.sound).toBe(true);
    expect(saved(bridge)[0].care.water?.cupMl).toBe(500);
  });
});

describe('privacy and notify', () => {
  it('the manual-use switch saves at once with detection off and manual work', async () => {
    const bridge = await mount('privacy');
    fireEvent.click(screen.getByRole('button', { name: '改用手动使用（关闭检测与计时）' }));
    await screen.findByText('已切换为手动使用：停止自动检测与计时，历史保留');
    const [sent] = saved(bridge);
    expect(sent.privacy.detectionEnabled).toBe(false);
    expect(sent.work.mode).toBe('manual');
    const signals = screen.getByRole('switch', { name: '多信号环境节奏感知' }) as HTMLButtonElement;
    expect(signals.disabled).toBe(true);
    expect(signals.getAttribute('aria-checked')).toBe('false');
  });

  it('corner arrows, city pebbles, previews closed on leaving, and the denied permission', async () => {
    const bridge = await mount('notify', { cloud_preview: null, cloud_preview_close: null }, snapshot((s) => {
      s.capabilities.notifications = 'denied';
      s.settings.notify.cloudPosition = 'bottomLeft';
      s.settings.userCity = '杭州市';
    }));
    expect(screen.getByText('已拒绝')).toBeTruthy();
    expect(screen.getByRole('button', { name: '请求权限' })).toBeTruthy();
    expect(screen.getByText(/请打开系统设置 → 通知 → Vemora/)).toBeTruthy();

    const board = screen.getByRole('radiogroup', { name: '小水獭出现位置' });
    fireEvent.keyDown(board, { key: 'ArrowUp' });
    expect(within(board).getByRole('radio', { checked: true }).textContent).toContain('左上');
    await waitFor(() => expect(document.activeElement?.getAttribute('data-corner')).toBe('topLeft'));
    fireEvent.keyDown(board, { key: 'ArrowRight' });
    expect(within(board).getByRole('radio', { checked: true }).textContent).toContain('右上');

    const pebble = screen.getByRole('button', { name: '杭州' });
    expect(pebble.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(pebble);
    expect((screen.getByLabelText('我所在的城市') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByLabelText('我所在的城市'), { target: { value: '北京 ' } });
    expect(screen.getByRole('button', { name: '北京' }).getAttribute('aria-pressed')).toBe('true');

    fireEvent.click(screen.getByRole('button', { name: '预览喝水' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'cloud_preview')).toBe(true));
    expect(bridge.calls.find((c) => c.cmd === 'cloud_preview')?.args).toEqual({ action: 'water', position: 'topRight' });
    await waitFor(() => expect((screen.getByRole('button', { name: '预览远眺' }) as HTMLButtonElement).disabled).toBe(false));

    expect(bridge.calls.some((c) => c.cmd === 'cloud_preview_close')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    fireEvent.click(screen.getByRole('button', { name: '关于' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'cloud_preview_close')).toBe(true));
  });
});
