// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageRoute, Snapshot } from '../../bridge/snapshot';
import { makeTestBridge, Rejection, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { useApp } from '../../state/appContext';
import { restSnap } from './fixture';
import { RestNook } from './RestNook';
import { wholeText } from '../../ui/testWholeText';

let route: PageRoute = { page: 'rest' };
/** Draws the nook once the first snapshot is in, as the main window does. */
function Page() {
  const app = useApp();
  route = app.route;
  const { go } = app;
  useEffect(() => go('rest'), [go]);
  return app.snap ? <RestNook /> : null;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(snap: Snapshot = restSnap(), answers: Record<string, unknown> = {}): Promise<TestBridge> {
  const bridge = makeTestBridge({
    get_snapshot: snap,
    take_pending_route: null,
    update_peek: null,
    set_rest_active: null,
    rest_complete_real: null,
    ...answers,
  });
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <Page />
    </AppProvider>,
  );
  await settle();
  return bridge;
}

const sent = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const escape = () => fireEvent.keyDown(document.body, { key: 'Escape' });

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 2, 12, 10, 0, 0));
  // jsdom lays nothing out; the room needs a size to seat the otter.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    x: 0, y: 0, left: 0, top: 0, right: 1200, bottom: 800, width: 1200, height: 800, toJSON: () => ({}),
  } as DOMRect);
  route = { page: 'rest' };
});
afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('visit', () => {
  it('turns rest mode on at mount and off on leaving, marks the nook seen, and opens on the picked scene', async () => {
    const bridge = await mount(restSnap({ at: [10, 0], streakMin: 55 }));
    expect(sent(bridge, 'set_rest_active')).toEqual([{ active: true }]);
    expect(JSON.parse(localStorage.getItem('tova:restPrefs')!)).toMatchObject({ seen: true });
    const card = screen.getByRole('region', { name: '休息状态选择' });
    expect(within(card).getByText(wholeText('连续专注 55 分钟'))).toBeTruthy();
    expect(within(card).getByText('此刻推荐')).toBeTruthy();
    expect(screen.getByRole('button', { name: '闭上眼，养会儿神，森林漫步，5 分钟' })).toBeTruthy();
    // No audio in this web view: the pill says so and the rest still works.
    expect((screen.getByRole('button', { name: '声音暂时用不了' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    expect(sent(bridge, 'set_rest_active')).toEqual([{ active: true }, { active: false }]);
  });

  it('a stored duration outside the offer starts at 5 minutes; a choice is kept', async () => {
    localStorage.setItem('tova:restPrefs', JSON.stringify({ durationMin: 7, seen: true }));
    await mount();
    const group = screen.getByRole('group', { name: '微休息时长' });
    const pressed = () => within(group).getAllByRole('button').filter((b) => b.getAttribute('aria-pressed') === 'true');
    expect(pressed().map((b) => b.textContent)).toEqual(['5 分钟闭目微歇']);
    fireEvent.click(within(group).getByText('10 分钟'));
    expect(pressed().map((b) => b.textContent)).toEqual(['10 分钟深度放空']);
    expect(JSON.parse(localStorage.getItem('tova:restPrefs')!).durationMin).toBe(10);
  });

  it('a scene chosen in the drawer replaces the badge with its own words and is remembered', async () => {
    await mount(restSnap({ at: [21, 0] }));
    expect(screen.getByText('晚间降频匹配')).toBeTruthy();
    click(/雨天小屋 · 雨声|篝火夜晚 · 柴火声/);
    const drawer = screen.getByRole('region', { name: '切换暖屋声景' });
    fireEvent.click(within(drawer).getByRole('button', { name: /海边放空/ }));
    expect(screen.queryByRole('region', { name: '切换暖屋声景' })).toBeNull();
    expect(screen.queryByText('晚间降频匹配')).toBeNull();
    expect(screen.getByRole('region', { name: '休息状态选择' }).textContent).toContain('呼吸同频 · 平缓紧绷心率');
    expect(JSON.parse(localStorage.getItem('tova:restPrefs')!).lastScene).toBe('sea');
  });
});

describe('eye rest', () => {
  it('a 2-minute rest from the worry note reports eyes once; the extra two minutes report nothing more', async () => {
    const bridge = await mount();
    click('脑子很乱，先把事搁下 卡壳或心事停不下来时 · 写半句压在杯垫下，再去平复');
    click('压在杯垫下，闭眼歇 2 分钟');
    expect(screen.getByText('已替你压在杯垫下了，现在只管呼吸。')).toBeTruthy();
    expect(screen.getByRole('region', { name: '放松呼吸引导' }).textContent).toContain('第 1 / 4 次深呼气');
    await settle(3200);
    expect(screen.queryByText('已替你压在杯垫下了，现在只管呼吸。')).toBeNull();
    await settle(120_000 - 3200);
    expect(sent(bridge, 'rest_complete_real')).toEqual([{ types: ['eyes'] }]);
    const sheet = screen.getByRole('dialog', { name: '这一次坐到这里' });
    expect(within(sheet).getByText('已为你重置本轮用眼计时。')).toBeTruthy();
    await settle(40);
    expect(document.activeElement).toBe(within(sheet).getByRole('button', { name: '回到小家' }));

    fireEvent.click(within(sheet).getByRole('button', { name: '再待两分钟' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('region', { name: '放松呼吸引导' })).toBeNull();
    await settle(120_000);
    const again = screen.getByRole('dialog', { name: '这一次坐到这里' });
    expect(within(again).queryByRole('button', { name: '再待两分钟' })).toBeNull();
    expect(sent(bridge, 'rest_complete_real')).toHaveLength(1);
  });

  it('a 5-minute rest stopped after a minute reports nothing', async () => {
    const bridge = await mount();
    click(/^闭上眼，养会儿神/);
    await settle(60_000);
    const foot = screen.getByLabelText(/当前休息阶段：初雨淅沥，约剩 4 分钟/);
    expect(foot.textContent).toContain('约剩 4 分钟 · 到点轻声唤你');
    fireEvent.focus(foot);
    expect(foot.textContent).toContain('剩余 4:00');
    click('结束休息');
    await settle(300_000);
    expect(sent(bridge, 'rest_complete_real')).toEqual([]);
    expect(screen.getByRole('region', { name: '休息状态选择' })).toBeTruthy();
  });

  it('dims the room while the rest runs with the eye-care dim on, and not once it has ended', async () => {
    await mount();
    const nook = () => document.querySelector('.rest-nook')!;
    click(/^闭上眼，养会儿神/);
    expect(nook().classList.contains('rest-nook--dim')).toBe(true);
    click('微暗护眼：开');
    expect(nook().classList.contains('rest-nook--dim')).toBe(false);
    expect(JSON.parse(localStorage.getItem('tova:restPrefs')!).dimEyeCare).toBe(false);
    click('微暗护眼：关');
    await settle(300_000);
    expect(nook().classList.contains('rest-nook--dim')).toBe(false);
  });
});

describe('keyboard', () => {
  it('Escape closes the drawer, leaves a view for the hub, and goes home from the hub', async () => {
    const bridge = await mount();
    click(/雨天小屋 · 雨声/);
    escape();
    expect(screen.queryByRole('region', { name: '切换暖屋声景' })).toBeNull();
    expect(route.page).toBe('rest');

    click(/^闭上眼，养会儿神/);
    escape();
    expect(screen.getByRole('region', { name: '休息状态选择' })).toBeTruthy();

    click('收起面板');
    expect(screen.getByText('只管静静待着 · 轻点画面可唤回面板，按 Esc 回到小家')).toBeTruthy();
    await settle(4000);
    expect(screen.queryByText(/只管静静待着/)).toBeNull();
    // A click on the room brings the panel back.
    fireEvent.click(document.querySelector('.rest-nook__room')!);
    expect(screen.getByRole('region', { name: '休息状态选择' })).toBeTruthy();

    click('收起面板');
    escape();
    expect(route).toEqual({ page: 'life' });
    expect(sessionStorage.getItem('tova:restReturn')).toBe('1');
    expect(sent(bridge, 'set_rest_active').at(-1)).toEqual({ active: false });
  });

  it('a key another handler took is left alone; the focus lands in each view', async () => {
    await mount();
    await settle(30);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '回到小家' }));
    click(/起身离开座位透口气/);
    await settle(30);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '好，休息会儿' }));
    const handled = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    handled.preventDefault();
    document.body.dispatchEvent(handled);
    expect(screen.getByRole('region', { name: '起身离座微恢复' })).toBeTruthy();
  });
});

describe('worry note', () => {
  it('a failed save keeps the words, shows the alert and the retry label, and starts no rest', async () => {
    const snap = restSnap({
      extra: (s) => (s.reflections = [{ id: 'r', date: '2025-03-12', text: '早上还行', mood: 'good', createdAt: 0, updatedAt: 0 }]),
    });
    let fail = true;
    const bridge = await mount(snap, {
      reflection_save: () => (fail ? new Rejection('保存失败，未写入：磁盘已满') : snap),
    });
    click(/脑子很乱，先把事搁下/);
    const field = screen.getByRole('textbox', { name: '想暂时丢下来的那半句话（可留空）' });
    fireEvent.change(field, { target: { value: '方案还没想清楚' } });
    fireEvent.click(screen.getByRole('checkbox', { name: '顺便记进今日随笔' }));
    expect(screen.getByText('今天已经写过随笔，保存会更新它。')).toBeTruthy();
    click('压在杯垫下，闭眼歇 2 分钟');
    await settle();
    expect(sent(bridge, 'reflection_save')).toEqual([{ date: '2025-03-12', text: '方案还没想清楚', mood: 'good' }]);
    expect(screen.getByRole('alert').textContent).toBe('没存上，话还在这里。可以重试，也可以取消勾选直接压在杯垫下。');
    expect(screen.getByText('保存失败，未写入：磁盘已满')).toBeTruthy();
    expect((field as HTMLTextAreaElement).value).toBe('方案还没想清楚');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(screen.queryByRole('region', { name: '放松呼吸引导' })).toBeNull();

    fail = false;
    click('重试保存并去歇 2 分钟');
    await settle();
    expect(sent(bridge, 'reflection_save')).toHaveLength(2);
    expect(screen.getByRole('region', { name: '放松呼吸引导' })).toBeTruthy();
  });

  it('letting go clears the note and says so; an opener shows its reply', async () => {
    await mount();
    click(/脑子很乱，先把事搁下/);
    click('事太多，脑子嗡嗡转不停');
    expect(screen.getByText(/不用在脑子里同时端着十个盘子/)).toBeTruthy();
    const field = screen.getByRole('textbox') as HTMLTextAreaElement;
    fireEvent.change(field, { target: { value: '周报' } });
    expect(screen.getByText('2 / 160')).toBeTruthy();
    click('说出来好多了，直接放下');
    expect(field.value).toBe('');
    expect(screen.getByText('“放下了，先不用马上解决它。”')).toBeTruthy();
    click('说出来好多了，直接放下');
    expect(screen.getByText('“没写出来也没关系，先松口气。”')).toBeTruthy();
  });
});

describe('leave seat', () => {
  it('waits with the lamp on, then "我回来了" reports what the action resets', async () => {
    const bridge = await mount(restSnap({ at: [10, 0], streakMin: 46 }));
    click(/起身离开座位透口气/);
    const card = () => screen.getByRole('region', { name: '起身离座微恢复' });
    expect(card().textContent).toContain('空手离开座位，慢走两小圈');
    click('换一件小事');
    expect(card().textContent).toContain('去接杯温水，站着慢喝两口');
    click('换一件小事');
    expect(card().textContent).toContain('走到真窗边，看一会儿最远的天');
    click('好，休息会儿');
    expect(card().textContent).toContain('留灯守候中 · 约剩 3 分钟');
    await settle(180_000);
    expect(card().textContent).toContain('时间差不多啦，随时慢慢回来。');
    expect(card().textContent).toContain('已满约定时间 · 随时回来');
    click('我回来了');
    expect(sent(bridge, 'rest_complete_real')).toEqual([{ types: ['eyes'] }]);
    expect(card().textContent).toContain('真窗外的光，比屏幕里好看多啦。');
    await settle(40);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '回到小家' }));
  });

  it('cancelling reports nothing', async () => {
    const bridge = await mount();
    click(/起身离开座位透口气/);
    click('好，休息会儿');
    click('先取消这次');
    expect(screen.getByRole('button', { name: '好，休息会儿' })).toBeTruthy();
    expect(sent(bridge, 'rest_complete_real')).toEqual([]);
  });
});

describe('the otter', () => {
  it('a touch swaps nap and read with a whisper that fades; not while the end sheet shows', async () => {
    await mount();
    click('轻轻摸摸打盹的小水獭，换坐姿看书');
    expect(screen.getByText('“窝在沙发里翻两页书，静静陪着你～”')).toBeTruthy();
    click('轻轻摸摸看书的小水獭，让它蜷着打盹');
    expect(screen.getByText('“蜷在软垫上打个盹，你慢慢歇着～”')).toBeTruthy();
    await settle(3200);
    expect(screen.queryByText(/蜷在软垫上/)).toBeNull();

    click(/^闭上眼，养会儿神/);
    await settle(300_000);
    click('轻轻摸摸打盹的小水獭，换坐姿看书');
    expect(screen.queryByText(/窝在沙发里/)).toBeNull();
  });
});

describe('the worry note\'s AI echo', () => {
  const openNote = () => click('脑子很乱，先把事搁下 卡壳或心事停不下来时 · 写半句压在杯垫下，再去平复');
  const type = (text: string) => fireEvent.change(screen.getByLabelText('想暂时丢下来的那半句话（可留空）'), { target: { value: text } });
  const withAi = (ready: boolean, feature: boolean) =>
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    restSnap({ extra: (s: any) => ((s.ai.ready = ready), (s.settings.ai.features.restOffloadReply = feature)) });

  it.each([
    ['AI not ready', false, true, '有点乱'],
    ['the reply switched off', true, false, '有点乱'],
    ['a blank note', true, true, '   '],
  ])('is not offered with %s', async (_name, ready, feature, text) => {
    await mount(withAi(ready, feature), { ai_offload_reply: { lines: ['x'] } });
    openNote();
    type(text);
    expect(screen.queryByRole('button', { name: '请小水獭接住这句话' })).toBeNull();
  });

  it('sends the trimmed text with the opener, shows the first two lines, and typing clears them', async () => {
    const bridge = await mount(withAi(true, true), { ai_offload_reply: { lines: ['先放这儿。', '我看着呢。', '第三句不显示'] } });
    openNote();
    click('事太多，脑子嗡嗡转不停');
    type('  周报还没写完 ');
    expect(screen.getByText('只回应这一次，不会保存。')).toBeTruthy();
    click('请小水獭接住这句话');
    await settle();
    const echo = screen.getByRole('status', { name: '小水獭的轻声回应' });
    expect(within(echo).getByText('小水獭轻轻接住')).toBeTruthy();
    expect([...echo.querySelectorAll('.rest-note__echo-line')].map((p) => p.textContent)).toEqual(['先放这儿。', '我看着呢。']);
    expect(sent(bridge, 'ai_offload_reply')).toEqual([{ text: '周报还没写完', opener: 'crowded' }]);
    type('周报还没写完，还有');
    expect(screen.queryByRole('status', { name: '小水獭的轻声回应' })).toBeNull();
  });

  it('a failed echo shows nothing and leaves the note usable', async () => {
    await mount(withAi(true, true), { ai_offload_reply: new Rejection('AI 超时') });
    openNote();
    type('有点累');
    click('请小水獭接住这句话');
    await settle();
    expect(screen.queryByRole('status', { name: '小水獭的轻声回应' })).toBeNull();
    expect(screen.queryByText('AI 超时')).toBeNull();
    expect(screen.getByRole('button', { name: '请小水獭接住这句话' })).toBeTruthy();
  });
});
