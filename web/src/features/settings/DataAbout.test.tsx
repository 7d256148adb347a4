// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { UpdateProgress } from '../../bridge/events';
import type { Snapshot } from '../../bridge/snapshot';
import { httpInvoke } from '../../bridge/http';
import { makeTestBridge, Rejection, type TestBridge } from '../../bridge/testBridge';
import { useApp, type AppContextValue } from '../../state/appContext';
import { AppProvider } from '../../state/AppProvider';
import { progressAmount } from './AboutSection';
import { deleteConfirmed, importProblems } from './DataSection';
import { SettingsPage } from './SettingsPage';
import { wholeText } from '../../ui/testWholeText';

// Whole pages render per step; a loaded machine must not fail them on time alone.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

let ctx: AppContextValue;
function Probe() {
  ctx = useApp();
  return null;
}

const preview = {
  exportedAt: Date.UTC(2025, 2, 1, 8, 0),
  eventCount: 12,
  ledgerCount: 20,
  segmentCount: 3,
  newEventCount: 9,
  duplicateEventCount: 1,
  conflictEventCount: 2,
  nickname: '小河',
  conflicts: [
    { id: 'evt_1', localSummary: '喝水 250 mL', incomingSummary: '喝水 350 mL' },
    { id: 'evt_2', localSummary: '远眺', incomingSummary: '活动' },
  ],
};

async function mount(section: string, answers: Record<string, unknown>): Promise<TestBridge> {
  const bridge = makeTestBridge({ get_snapshot: fixed as unknown as Snapshot, update_peek: null, take_pending_route: null, ...answers });
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <SettingsPage section={section} />
      <Probe />
    </AppProvider>,
  );
  await screen.findByRole('navigation', { name: '设置分类' });
  return bridge;
}

afterEach(cleanup);

describe('data section', () => {
  it('merge waits for every conflict; replace sends an empty choice list', async () => {
    const bridge = await mount('data', { import_preview: preview, import_commit: null });
    fireEvent.click(screen.getByRole('button', { name: '导入备份' }));
    const dialog = await screen.findByRole('dialog', { name: '导入备份预览' });
    const commit = within(dialog).getByRole('button', { name: '确认导入' }) as HTMLButtonElement;
    expect(within(dialog).getByText('9 · 1 · 2')).toBeTruthy();
    expect(commit.disabled).toBe(true);
    expect(within(dialog).getByText('还有记录未选择，暂时不能提交。')).toBeTruthy();
    fireEvent.click(within(within(dialog).getByRole('group', { name: '第 1 条记录保留哪份' })).getByRole('button', { name: '改用备份的' }));
    expect(commit.disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: '替换' }));
    expect(commit.disabled).toBe(false);
    fireEvent.click(within(dialog).getByRole('button', { name: '合并' }));
    fireEvent.click(within(within(dialog).getByRole('group', { name: '第 2 条记录保留哪份' })).getByRole('button', { name: '先跳过' }));
    expect(commit.disabled).toBe(false);
    fireEvent.click(commit);
    await screen.findByText('导入完成，已建立可恢复快照');
    expect(bridge.calls.find((c) => c.cmd === 'import_commit')?.args).toEqual({
      mode: 'merge',
      conflictChoices: [
        { id: 'evt_1', mode: 'useImport' },
        { id: 'evt_2', mode: 'skip' },
      ],
    });
    expect(screen.queryByRole('dialog', { name: '导入备份预览' })).toBeNull();
  });

  it('replace commits with [] and a failed commit keeps the dialog', async () => {
    const bridge = await mount('data', { import_preview: preview, import_commit: new Rejection('没有待导入的备份，请重新选择文件') });
    fireEvent.click(screen.getByRole('button', { name: '导入备份' }));
    const dialog = await screen.findByRole('dialog', { name: '导入备份预览' });
    fireEvent.click(within(dialog).getByRole('button', { name: '替换' }));
    fireEvent.click(within(dialog).getByRole('button', { name: '确认导入' }));
    await screen.findByText('没有待导入的备份，请重新选择文件');
    expect(bridge.calls.find((c) => c.cmd === 'import_commit')?.args).toEqual({ mode: 'replace', conflictChoices: [] });
    expect(screen.getByRole('dialog', { name: '导入备份预览' })).toBeTruthy();
  });

  it('a list rejection fills the problems dialog', async () => {
    await mount('data', { import_preview: new Rejection(['文件不是渺栖备份', '缺少 events']) });
    fireEvent.click(screen.getByRole('button', { name: '导入备份' }));
    const dialog = await screen.findByRole('dialog', { name: '无法导入该备份' });
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['文件不是渺栖备份', '缺少 events']);
    expect(importProblems('选择文件对话框已关闭')).toEqual(['选择文件对话框已关闭']);
    expect(importProblems(new Error('坏了'))).toEqual(['坏了']);
  });

  it('delete needs the typed word, keeps 保留记录 focused first, and sends the scope', async () => {
    const bridge = await mount('data', { delete_data: null, export_data: new Rejection('保存对话框已关闭') });
    expect(deleteConfirmed(' 删除 ')).toBe(true);
    expect(deleteConfirmed('删 除')).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '删除本地数据' }));
    const dialog = await screen.findByRole('dialog', { name: '删除本地数据' });
    await waitFor(() => expect(document.activeElement?.textContent).toBe('保留记录'));
    const confirm = within(dialog).getByRole('button', { name: '确认删除' }) as HTMLButtonElement;
    const field = within(dialog).getByLabelText('输入删除以确认');
    fireEvent.change(field, { target: { value: '删 除' } });
    expect(confirm.disabled).toBe(true);
    fireEvent.change(field, { target: { value: ' 删除 ' } });
    expect(confirm.disabled).toBe(false);

    fireEvent.click(within(dialog).getByRole('button', { name: '删除前可以先导出' }));
    await screen.findByText('保存对话框已关闭');
    expect(screen.queryByText(/备份已导出/)).toBeNull();

    fireEvent.click(within(dialog).getByLabelText(/重置全部本地数据/));
    fireEvent.click(confirm);
    await screen.findByText('已重置全部本地数据');
    expect(bridge.calls.find((c) => c.cmd === 'delete_data')?.args).toEqual({ scope: 'all' });
  });
});

describe('about section', () => {
  it('progress shows sizes only with a total', () => {
    const p: UpdateProgress = { stage: 'downloading', downloadedBytes: 15_728_640, totalBytes: 104_857_600, percent: 15, message: '', filename: null };
    expect(progressAmount(p)).toBe('15.0 MB / 100.0 MB (15%)');
    expect(progressAmount({ ...p, totalBytes: null })).toBe('15%');
  });

  it('a check shows the panel; a forced update offers no ignore; downloads show progress and cancel', async () => {
    const available = {
      status: 'available',
      currentVersion: '1.0.1',
      latestVersion: '1.2.0',
      force: true,
      downloadUrl: 'https://example.invalid/v.deb',
      sha256: 'ab',
      notes: '修好了',
    };
    let finish!: (v: unknown) => void;
    const bridge = await mount('about', {
      update_check: available,
      update_download_and_install: () => new Promise((r) => (finish = r)),
      update_cancel_download: null,
    });
    expect(screen.queryByRole('region', { name: '版本更新' })).toBeNull();
    // No feedback address is built in, so there is no feedback card.
    expect(screen.queryByRole('button', { name: '复制邮箱' })).toBeNull();
    expect(document.querySelectorAll('.set-help__item')).toHaveLength(7);
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    const panel = await screen.findByRole('region', { name: '版本更新' });
    expect(within(panel).getByText('发现新版本 v1.2.0')).toBeTruthy();
    expect(within(panel).queryByRole('button', { name: '忽略此版本' })).toBeNull();
    fireEvent.click(within(panel).getByRole('button', { name: '下载并安装' }));
    await within(panel).findByText('正在连接下载服务器…');
    expect(within(panel).getByText('0%')).toBeTruthy();
    fireEvent.click(within(panel).getByRole('button', { name: '取消下载' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'update_cancel_download')).toBe(true));
    expect(bridge.calls.find((c) => c.cmd === 'update_download_and_install')?.args).toEqual({
      url: 'https://example.invalid/v.deb',
      version: '1.2.0',
      sha256: 'ab',
    });
    await act(async () => finish('Vemora_1.2.0_amd64.deb'));
    await screen.findByText('安装包 Vemora_1.2.0_amd64.deb 已就绪，请按系统提示完成安装');
    expect(ctx.updateInfo?.latestVersion).toBe('1.2.0');
  });

  // The tray's "退出" is out of reach on a desktop that shows no tray icon:
  // the about card offers the same quit then, and only then.
  it('offers 退出 Vemora only while the desktop has no tray, and it sends quit_app', async () => {
    const snap = (trayHost: string) => ({ ...(fixed as unknown as Snapshot), trayHost }) as Snapshot;
    const bridge = await mount('about', { get_snapshot: snap('undecided'), quit_app: null });
    const quitButton = () => screen.queryByRole('button', { name: '退出 Vemora' });
    const openNote = () => screen.getByText('如何打开伙伴').parentElement!.querySelector('p')!.textContent ?? '';
    const cases: readonly [string, boolean][] = [
      ['undecided', false],
      ['missing', true],
      ['present', false],
      ['missing', true],
    ];
    for (const [trayHost, shown] of cases) {
      act(() => bridge.emitSnapshot(snap(trayHost)));
      await waitFor(() => expect(quitButton() !== null).toBe(shown));
      expect(openNote().includes('托盘')).toBe(!shown);
    }
    expect(bridge.calls.some((c) => c.cmd === 'quit_app')).toBe(false);
    fireEvent.click(quitButton()!);
    await waitFor(() => expect(bridge.calls.filter((c) => c.cmd === 'quit_app')).toHaveLength(1));
    expect(bridge.calls.find((c) => c.cmd === 'quit_app')?.args ?? {}).toEqual({});
  });

  it('a refused quit says so', async () => {
    await mount('about', {
      get_snapshot: { ...(fixed as unknown as Snapshot), trayHost: 'missing' } as Snapshot,
      quit_app: new Rejection('保存失败，未写入：磁盘已满'),
    });
    fireEvent.click(await screen.findByRole('button', { name: '退出 Vemora' }));
    await screen.findByText('保存失败，未写入：磁盘已满');
  });

  // The loopback server may already be closing when the quit's answer is
  // written: its "shutting down" is the quit under way, no failure; any
  // other refusal still says so.
  it.each([
    ['"shutting down"', 'no failure', null],
    [
      '"Busy with other large requests; try again"',
      'the refusal',
      '后端拒绝了命令 quit_app（HTTP 503：Busy with other large requests; try again）',
    ],
  ])('a quit answered 503 %s shows %s', async (body, _what, shown) => {
    const fetched = vi.fn(async () => new Response(body, { status: 503, headers: { 'Content-Type': 'application/json' } }));
    const overHttp = httpInvoke(fetched as unknown as typeof fetch, 'tok');
    let answered: Promise<unknown> = Promise.resolve();
    await mount('about', {
      get_snapshot: { ...(fixed as unknown as Snapshot), trayHost: 'missing' } as Snapshot,
      quit_app: () => (answered = overHttp('quit_app')),
    });
    fireEvent.click(await screen.findByRole('button', { name: '退出 Vemora' }));
    await waitFor(() => expect(fetched).toHaveBeenCalledTimes(1));
    await act(async () => {
      await answered.catch(() => undefined);
    });
    if (shown === null) {
      expect(document.querySelector('.toast-error')).toBeNull();
    } else {
      await screen.findByText(shown);
    }
  });

  it('an unforced update can be ignored', async () => {
    await mount('about', { update_check: { status: 'available', currentVersion: '1.0.1', latestVersion: '1.1.0', force: false } });
    fireEvent.click(screen.getByRole('button', { name: '检查更新' }));
    fireEvent.click(await screen.findByRole('button', { name: '忽略此版本' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: '忽略此版本' })).toBeNull());
    expect(localStorage.getItem('tova:dismissedUpdateVersion')).toBe('1.1.0');
  });
});

// The settings lines that send the user to the tray read otherwise while the
// desktop shows no tray icon, and as they always did while it does or is
// not yet known.
describe('a desktop without a tray', () => {
  it.each([
    ['overview', '登录后在托盘静默待命，不自动弹出主窗口', '登录后在后台静默待命，到点提醒你；从应用菜单再次打开就能见到我'],
    ['access', '登录后在托盘待命，不打开主窗口', '登录后在后台待命，到点提醒你；从应用菜单再次打开就能见到我'],
    ['reminders', '托盘和桌面小水獭记喝水都按这只杯子算', '桌面小水獭记喝水按这只杯子算'],
    [
      'notify',
      '点一下托盘的小水獭就能快速记喝水、发起远眺或进暖屋歇会儿，不必每次拉起大窗口。',
      '这个桌面暂时没有显示托盘图标；托盘出现后，点一下托盘的小水獭就能快速记喝水、发起远眺或进暖屋歇会儿。',
    ],
    [
      'notify',
      '本机检测麦克风开启或会议软件窗口时自动静默（不读取屏幕画面或标题）；也可在托盘与顶栏一键开启 1h / 2h 勿扰',
      '本机检测麦克风开启或会议软件窗口时自动静默（不读取屏幕画面或标题）；也可在顶栏一键开启 1h / 2h 勿扰',
    ],
  ])('%s: %s', async (section, withTray, withoutTray) => {
    const snap = (trayHost: string) => ({ ...(fixed as unknown as Snapshot), trayHost }) as Snapshot;
    const bridge = await mount(section, { get_snapshot: snap('undecided') });
    for (const [trayHost, shown, gone] of [
      ['undecided', withTray, withoutTray],
      ['missing', withoutTray, withTray],
      ['present', withTray, withoutTray],
    ]) {
      act(() => bridge.emitSnapshot(snap(trayHost)));
      expect(await screen.findByText(wholeText(shown))).toBeTruthy();
      expect(screen.queryByText(wholeText(gone))).toBeNull();
    }
  });
});

