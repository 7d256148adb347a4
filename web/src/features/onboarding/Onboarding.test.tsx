// @vitest-environment jsdom
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { Settings, Snapshot } from '../../bridge/snapshot';
import { makeTestBridge, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { useApp, type AppContextValue } from '../../state/appContext';
import { Onboarding } from './Onboarding';
import { DRAFT_KEY, firstRunDraft, finishingCheck, freshDraft, STEP_KEY } from './onboarding_model';
import { wholeText } from '../../ui/testWholeText';

// Whole pages render per step; a loaded machine must not fail them on time alone.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 30_000 });

let ctx: AppContextValue;
function Probe() {
  ctx = useApp();
  return null;
}

function snapshot(change: (s: any) => void = () => undefined): Snapshot {
  const s = JSON.parse(JSON.stringify(fixed));
  s.onboardingDone = false;
  change(s);
  return s as Snapshot;
}

const saved = snapshot().settings;

async function mount(options: { replay?: boolean; startStep?: number; snap?: Snapshot; answers?: Record<string, unknown> } = {}) {
  const bridge: TestBridge = makeTestBridge({
    get_snapshot: options.snap ?? snapshot(),
    update_peek: null,
    take_pending_route: null,
    save_settings: [],
    set_nickname: null,
    complete_onboarding: null,
    request_notifications: 'granted',
    ...options.answers,
  });
  const onClose = vi.fn();
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <Onboarding replay={options.replay ?? false} startStep={options.startStep} onClose={onClose} />
      <Probe />
    </AppProvider>,
  );
  await screen.findByRole('navigation', { name: '新手引导步骤' });
  return { bridge, onClose };
}

function sent(bridge: TestBridge): Settings[] {
  return bridge.calls.filter((c) => c.cmd === 'save_settings').map((c) => (c.args as { settings: Settings }).settings);
}

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('draft', () => {
  it('a fresh draft hides the default name and starts from the guide rhythm on first run', () => {
    const draft = freshDraft({ ...saved, nickname: '我的伙伴' }, false);
    expect(draft.nickname).toBe('');
    expect(draft.care).toEqual({
      water: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1800 },
      eyes: { enabled: true, intervalMin: 30, cupMl: 250, dailyMl: 1700 },
      movement: { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 },
    });
    expect(draft.launchAtLogin).toBe(true);
    expect(freshDraft(saved, true).care.movement.intervalMin).toBe(90);
  });

  it.each([
    ['care with two types is ignored, a step of 5 starts at 0', { step: 5, care: { water: { enabled: true, intervalMin: 45, cupMl: 250, dailyMl: 1700 }, eyes: {} } }, 0, 60],
    ['a whole stored draft is taken', { step: 1, care: { water: { enabled: true, intervalMin: 45, cupMl: 200, dailyMl: 1700 }, eyes: { enabled: true, intervalMin: 20, cupMl: 250, dailyMl: 1700 }, movement: { enabled: false, intervalMin: 60, cupMl: 250, dailyMl: 1700 } } }, 1, 45],
  ])('%s', (_, stored, step, water) => {
    const draft = firstRunDraft(saved, JSON.stringify(stored), null);
    expect(draft.step).toBe(step);
    expect(draft.care.water.intervalMin).toBe(water);
    expect(draft.launchAtLogin).toBe(true);
  });

  it('without a draft the step key decides; unreadable text gives the fresh draft', () => {
    expect(firstRunDraft(saved, null, '2').step).toBe(2);
    expect(firstRunDraft(saved, null, '7').step).toBe(0);
    expect(firstRunDraft(saved, '{oops', '1').step).toBe(1);
  });

  it('the finishing check lets a refused launch at login through with an info toast', () => {
    expect(finishingCheck([])).toEqual({ go: true });
    expect(finishingCheck([{ path: 'desktop.launchAtLogin', message: 'x' }])).toEqual({
      go: true,
      toast: { text: '开机启动暂未开启，可稍后在设置里再试', kind: 'info' },
    });
    expect(finishingCheck([{ path: 'desktop.launchAtLogin', message: 'x' }, { path: 'care.water.intervalMin', message: '间隔需为 5 的倍数' }]).go).toBe(false);
  });
});

describe('finishing paths', () => {
  it('跳过 on step 1 of the first run saves the guide rhythm and launch at login, then completes', async () => {
    const { bridge } = await mount();
    fireEvent.click(screen.getByRole('button', { name: '跳过' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'complete_onboarding')).toBe(true));
    const [s] = sent(bridge);
    expect(s.care.water).toEqual({ enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1800 });
    expect([s.care.eyes?.intervalMin, s.care.movement?.intervalMin]).toEqual([30, 60]);
    expect(s.desktop.launchAtLogin).toBe(true);
    expect(s.nickname).toBe('阿獭');
    expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
    expect(localStorage.getItem(STEP_KEY)).toBeNull();
  });

  it('继续手动使用 saves detection off, system notifications off and manual work, with the rhythm chosen', async () => {
    const { bridge } = await mount();
    fireEvent.click(screen.getByRole('button', { name: '下一步：设置提醒与开机启动' }));
    fireEvent.click(within(await screen.findByRole('group', { name: '喝水提醒间隔' })).getByRole('button', { name: '45分' }));
    expect(JSON.parse(localStorage.getItem(DRAFT_KEY)!).care.water.intervalMin).toBe(45);
    expect(localStorage.getItem(STEP_KEY)).toBe('1');
    fireEvent.click(screen.getByRole('button', { name: '继续手动使用' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === 'complete_onboarding')).toBe(true));
    const [s] = sent(bridge);
    expect(s.privacy.detectionEnabled).toBe(false);
    expect(s.notify.system).toBe(false);
    expect(s.work.mode).toBe('manual');
    expect(s.care.water?.intervalMin).toBe(45);
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== 'get_snapshot' && c !== 'update_peek' && c !== 'take_pending_route')).toEqual([
      'set_nickname',
      'save_settings',
      'complete_onboarding',
    ]);
  });

  it('a field error other than launch at login stops finishing and shows beside the rhythm card', async () => {
    const { bridge } = await mount({
      answers: { save_settings: [{ path: 'care.eyes.intervalMin', message: '间隔需在 5—240 分钟之间' }] },
      snap: snapshot(),
    });
    fireEvent.click(screen.getByRole('button', { name: '下一步：设置提醒与开机启动' }));
    fireEvent.click(await screen.findByRole('button', { name: '保存并走进草地' }));
    await screen.findAllByText('间隔需在 5—240 分钟之间');
    expect(bridge.calls.some((c) => c.cmd === 'complete_onboarding')).toBe(false);
    expect(screen.getByRole('region', { name: '设置提醒节奏与启动方式' })).toBeTruthy();
  });

  it('a replay at step 3 finished without AI changes only the AI part and never completes again', async () => {
    const done = snapshot((s) => (s.onboardingDone = true));
    const { bridge, onClose } = await mount({ replay: true, startStep: 2, snap: done });
    fireEvent.click(screen.getByRole('button', { name: '完成设置，返回小家' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    const [s] = sent(bridge);
    expect({ ...s, ai: null }).toEqual({ ...done.settings, ai: null });
    expect(s.ai).toEqual({ ...done.settings.ai, enabled: false });
    expect(bridge.calls.some((c) => c.cmd === 'complete_onboarding' || c.cmd === 'set_nickname')).toBe(false);
    expect(localStorage.getItem(DRAFT_KEY)).toBeNull();
  });

  it('改用 Ollama 或大模型 API on first run finishes without AI, then opens the AI settings', async () => {
    const { bridge } = await mount({ snap: snapshot((s) => (s.settings.ai.provider = 'disabled')) });
    fireEvent.click(screen.getByRole('button', { name: /本地 AI Agent →/ }));
    fireEvent.click(await screen.findByRole('button', { name: '改用 Ollama 或大模型 API' }));
    await waitFor(() => expect(ctx.route).toEqual({ page: 'settings', param: 'ai' }));
    const [s] = sent(bridge);
    expect(s.ai.enabled).toBe(false);
    expect(s.ai.provider).toBe('localAgent');
    expect(s.care.movement?.intervalMin).toBe(60);
    expect(bridge.calls.some((c) => c.cmd === 'complete_onboarding')).toBe(true);
  });

  it('Escape and 退出引导 end a replay', async () => {
    const { onClose } = await mount({ replay: true, snap: snapshot((s) => (s.onboardingDone = true)) });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: '退出引导' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('naming', () => {
  it('16 emoji with skin tones pass; a 17th blocks every action with the count', async () => {
    const { bridge } = await mount();
    fireEvent.click(screen.getByRole('button', { name: /草地上招手的小水獭/ }));
    const field = screen.getByLabelText('昵称');
    const sixteen = '👍🏽'.repeat(16);
    fireEvent.change(field, { target: { value: sixteen } });
    expect(screen.getByText('16/16')).toBeTruthy();
    expect((screen.getByRole('button', { name: '就叫这个' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(field, { target: { value: `${sixteen}👋🏻` } });
    expect(screen.getByText(wholeText('昵称最多 16 个可见字符，当前 17 个'))).toBeTruthy();
    expect((screen.getByRole('button', { name: '下一步：设置提醒与开机启动' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: '跳过' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(field, { target: { value: ` ${sixteen} ` } });
    fireEvent.click(screen.getByRole('button', { name: '就叫这个' }));
    await screen.findByText(`以后就叫「${sixteen}」啦`);
    expect(bridge.calls.find((c) => c.cmd === 'set_nickname')?.args).toEqual({ name: sixteen });
    expect(screen.getByText(`🦦 ${sixteen} · 改名`)).toBeTruthy();
  });
});

// On a desktop that shows no tray icon the guide sends the user to the
// program itself, named or not; while the tray is there or not yet known, it
// reads as it always did.
describe('a desktop without a tray', () => {
  const lines = {
    named: ['以后我就叫「阿獭」啦。到点时我会从屏幕角落探头提醒你，点托盘也能随时记录。', '以后我就叫「阿獭」啦。到点时我会从屏幕角落探头提醒你，随时打开我也能记录。'],
    unnamed: ['点我起个名字。到点时我会从屏幕角落探头提醒你，点托盘也能随时记录喝水和远眺。', '点我起个名字。到点时我会从屏幕角落探头提醒你，随时打开我也能记录。'],
  };
  const launchNotes = ['开机后静默驻留在托盘，到点提醒你喝水和远眺。', '开机后在后台待命，到点提醒你喝水和远眺；从应用菜单再次打开就能见到我。'];
  it.each([
    ['present', 'named'],
    ['undecided', 'unnamed'],
    ['missing', 'named'],
    ['missing', 'unnamed'],
  ] as const)('tray %s, %s', async (trayHost, naming) => {
    const snap = snapshot((s) => {
      s.trayHost = trayHost;
      s.settings.nickname = naming === 'named' ? '阿獭' : '我的伙伴';
    });
    await mount({ snap });
    const missing = trayHost === 'missing' ? 1 : 0;
    const speech = screen.getByRole('region', { name: '小水獭的问候' });
    expect(within(speech).getByText(lines[naming][missing])).toBeTruthy();
    expect(speech.textContent).not.toContain(lines[naming][1 - missing]);
    fireEvent.click(within(screen.getByRole('navigation', { name: '新手引导步骤' })).getByRole('button', { name: /节奏与启动/ }));
    expect(await screen.findByText(launchNotes[missing])).toBeTruthy();
    expect(screen.queryByText(launchNotes[1 - missing])).toBeNull();
  });
});
