// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTestBridge, Rejection, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { bubbleSnap, FIXTURE_NOW, type BubbleSnapFields } from './bubble_fixture';
import { CloudBubble } from './CloudBubble';
import { wholeText } from '../../ui/testWholeText';

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

interface Mounted {
  readonly bridge: TestBridge;
  emit(fields: BubbleSnapFields): void;
  /** The commands sent so far, without the frame's own start-up calls. */
  sent(): string[];
  args(cmd: string): Record<string, unknown> | undefined;
}

const FRAME_CALLS = new Set(['get_snapshot', 'update_peek']);

async function mountBubble(
  fields: BubbleSnapFields,
  answers: Record<string, unknown> = {},
  surface: { preview?: boolean; silent?: boolean } = {},
): Promise<Mounted> {
  const first = bubbleSnap(fields);
  const bridge = makeTestBridge({
    get_snapshot: first,
    update_peek: null,
    cloud_settle: first,
    cloud_close: first,
    cloud_preview_close: first,
    ...answers,
  });
  render(
    <AppProvider surface={surface.preview ? 'cloud-preview' : 'cloud'} bridgeSource={() => Promise.resolve(bridge)}>
      <CloudBubble preview={surface.preview ?? false} silent={surface.silent ?? false} />
    </AppProvider>,
  );
  await settle();
  return {
    bridge,
    emit: (f) => act(() => bridge.emitSnapshot(bubbleSnap(f))),
    sent: () => bridge.calls.filter((c) => !FRAME_CALLS.has(c.cmd)).map((c) => c.cmd),
    args: (cmd) => bridge.calls.find((c) => c.cmd === cmd)?.args,
  };
}

const speech = () => document.querySelector('.cloud-speech') as HTMLElement | null;
const headline = () => document.querySelector('.cloud-card__headline')?.textContent ?? null;
const bubbleVisible = () => !!speech() && !speech()!.hidden;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(FIXTURE_NOW);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('entrance', () => {
  it.each([
    ['water', 460, 600],
    ['eyes', 560, 700],
    ['movement', 680, 820],
  ] as const)('a %s invite lands and then shows its bubble on time', async (type, land, shown) => {
    await mountBubble({ prompt: { recommended: type, types: [type] } });
    const otter = () => document.querySelector('.cloud-otter')!;
    expect(otter().classList.contains('is-landed')).toBe(false);
    await settle(land - 1);
    expect(otter().classList.contains('is-landed')).toBe(false);
    await settle(1);
    expect(otter().classList.contains('is-landed')).toBe(true);
    expect(bubbleVisible()).toBe(false);
    await settle(shown - land - 1);
    expect(bubbleVisible()).toBe(false);
    await settle(1);
    expect(bubbleVisible()).toBe(true);
  });

  it('under reduced motion, and for a note, everything stands at once', async () => {
    await mountBubble({ prompt: {}, reducedMotion: true });
    expect(bubbleVisible()).toBe(true);
    cleanup();
    await mountBubble({ prompt: { message: '今天辛苦啦' } });
    expect(bubbleVisible()).toBe(true);
    // A note is the bubble alone: the pet may be away on a trip.
    expect(document.querySelector('.cloud-otter')).toBeNull();
    expect(screen.getByText('今天辛苦啦')).toBeTruthy();
  });

  it('draws nothing without anything to show', async () => {
    await mountBubble({ active: false });
    expect(document.querySelector('.cloud-bubble')).toBeNull();
    expect(document.querySelector('.cloud-window')).not.toBeNull();
  });
});

describe('water invite', () => {
  const confirmed = (fields: BubbleSnapFields = {}) => bubbleSnap({ todayMl: 750, todayVitality: 14, ...fields });

  it('records a cup, plays the card while the back end clears the prompt, then closes', async () => {
    const m = await mountBubble({ prompt: {} }, { confirm_care: confirmed() });
    await settle(600);
    expect(screen.getByText('忙半天啦，陪我喝口温水？')).toBeTruthy();
    expect(screen.getByText(wholeText('按杯量记下 250 mL'))).toBeTruthy();
    expect(screen.getByRole('region', { name: '喝水提醒：忙半天啦，陪我喝口温水？。我喝了 250 毫升，或稍后' })).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '咕咚，我喝了水' }));
    // The prompt is gone before the command's answer is read.
    m.emit({ prompt: null, active: true });
    await settle();
    expect(m.sent()).toEqual(['cloud_settle', 'confirm_care']);
    expect(m.args('cloud_settle')).toEqual({ ms: 4800 });
    expect(m.args('confirm_care')).toMatchObject({
      types: ['water'],
      amountMl: 250,
      confirmation: 'manual',
      eventId: 'cloud_p1',
    });
    expect(typeof m.args('confirm_care')!.operationId).toBe('string');
    expect(headline()).toBe('咕咚 · 已记下 250 mL');
    expect(screen.getByText('今日 750 / 2000 mL')).toBeTruthy();
    expect(screen.getByText('+4 活力')).toBeTruthy();
    expect(screen.queryByRole('button', { name: '收起提醒，不延后也不记录' })).toBeNull();

    await settle(4149);
    expect(document.querySelector('.cloud-bubble')!.getAttribute('data-phase')).toBe('confirmed');
    await settle(1);
    expect(document.querySelector('.cloud-bubble')!.getAttribute('data-phase')).toBe('exit');
    await settle(269);
    expect(m.sent()).not.toContain('cloud_close');
    await settle(1);
    expect(m.sent()).toEqual(['cloud_settle', 'confirm_care', 'cloud_close']);
  });

  it('closes after 1800 ms with quick feedback, and a click on the card closes at once', async () => {
    const quick = await mountBubble({ prompt: {}, quickConfirmFeedback: true }, { confirm_care: confirmed() });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '咕咚，我喝了水' }));
    await settle(1799);
    expect(quick.sent()).not.toContain('cloud_close');
    await settle(1);
    expect(quick.sent()).toContain('cloud_close');
    cleanup();

    const click = await mountBubble({ prompt: {} }, { confirm_care: confirmed() });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '咕咚，我喝了水' }));
    await settle();
    fireEvent.click(screen.getByText('轻点任意处可提前关闭'));
    expect(click.sent()).toEqual(['cloud_settle', 'confirm_care', 'cloud_close']);
    await settle(5000);
    expect(click.sent().filter((c) => c === 'cloud_close')).toHaveLength(1);
  });

  it('a failed recording shows its text and releases the window', async () => {
    const m = await mountBubble({ prompt: {} }, { confirm_care: new Rejection('保存失败，未写入：磁盘已满') });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '咕咚，我喝了水' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('保存失败，未写入：磁盘已满');
    expect(m.bridge.calls.filter((c) => c.cmd === 'cloud_settle').map((c) => c.args)).toEqual([{ ms: 4800 }, { ms: 0 }]);
    expect((screen.getByRole('button', { name: '咕咚，我喝了水' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('a new prompt drops the card and starts a new entrance', async () => {
    const m = await mountBubble({ prompt: {} }, { confirm_care: confirmed() });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '咕咚，我喝了水' }));
    await settle();
    expect(headline()).toBe('咕咚 · 已记下 250 mL');
    m.emit({ prompt: { id: 'p2', recommended: 'movement', types: ['movement'] } });
    await settle();
    expect(headline()).toBeNull();
    expect(document.querySelector('.cloud-bubble')!.getAttribute('data-phase')).toBe('enter');
    await settle(820);
    expect(screen.getByRole('button', { name: '好呀，一起伸个懒腰' })).toBeTruthy();
    // The old card's closing timers went with it.
    await settle(5000);
    expect(m.sent()).not.toContain('cloud_close');
  });
});

describe('later', () => {
  it('a snooze keeps the controls off after it succeeds', async () => {
    const m = await mountBubble({ prompt: {} }, { snooze: bubbleSnap({ prompt: null, active: false }) });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '稍后再叫我' }));
    expect(screen.getByRole('group', { name: '稍后多久' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '30 分钟' }));
    await settle();
    expect(m.args('snooze')).toEqual({ minutes: 30 });
    expect((screen.getByRole('button', { name: '1 小时' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ['会议勿扰 1h', 'set_meeting', { meeting: true, minutes: 60 }, '暂时没能开启勿扰，请重试'],
    ['今天不再提醒', 'mute_today', undefined, '暂时没能静音，请重试'],
    ['10 分钟', 'snooze', { minutes: 10 }, '暂时没能排期，请重试'],
  ])('"%s" that fails shows its fallback and comes back', async (label, cmd, args, fallback) => {
    const m = await mountBubble({ prompt: {} }, { [cmd]: new Rejection({ odd: true }) });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '稍后再叫我' }));
    fireEvent.click(screen.getByRole('button', { name: label }));
    await settle();
    expect(m.args(cmd)).toEqual(args);
    expect(screen.getByRole('alert').textContent).toBe(fallback);
    expect((screen.getByRole('button', { name: label }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: '返回' }));
    expect(screen.getByRole('button', { name: '咕咚，我喝了水' })).toBeTruthy();
  });
});

describe('guides', () => {
  it('an eyes invite starts the guide here and the countdown follows the back end clock', async () => {
    const running = bubbleSnap({ prompt: { recommended: 'eyes', types: ['eyes'] }, guide: { type: 'eyes' } });
    const m = await mountBubble({ prompt: { recommended: 'eyes', types: ['eyes'] } }, { start_guide: running });
    await settle(700);
    expect(screen.getByText(wholeText('远眺放松 20 秒，让眼睛歇一歇'))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '好呀，陪你望望窗外' }));
    act(() => m.bridge.emitSnapshot(running));
    await settle();
    expect(m.args('start_guide')).toEqual({ careType: 'eyes' });
    expect(screen.getByRole('timer').textContent).toBe('00:20');
    expect(screen.getByText('一起望向远处')).toBeTruthy();
    await settle(5250);
    expect(screen.getByRole('timer').textContent).toBe('00:15');
    // This machine's clock runs 3 s behind the back end's: the countdown follows the back end.
    act(() => m.bridge.emitSnapshot({ ...running, now: FIXTURE_NOW + 8_250 }));
    await settle(250);
    expect(screen.getByRole('timer').textContent).toBe('00:12');
  });

  it('an eyes prompt over a movement guide waits for it; going back opens the guide at once', async () => {
    const fields = { prompt: { recommended: 'eyes' as const, types: ['eyes' as const] }, guide: { type: 'movement' as const, step: 'running' as const } };
    await mountBubble(fields);
    await settle(700);
    expect(screen.getByText('我正在陪你「活动」计时中…')).toBeTruthy();
    expect(screen.getByText('这轮引导还没结束；等收尾后再提醒你。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '回到引导' }));
    await settle();
    expect(bubbleVisible()).toBe(true);
    expect(screen.getByRole('timer').textContent).toBe('00:20');
    expect(screen.getByText('陪你舒展筋骨')).toBeTruthy();
  });

  // The guide's own appearance spends the marker even when the appearance
  // did not change, so the next prompt still gets its whole entrance.
  it.each([
    ['started from an invite', 'eyes', '好呀，陪你望望窗外'],
    ['reopened from the pending line', 'movement', '回到引导'],
  ] as const)('after a guide %s, the next new prompt makes its full entrance', async (_how, promptType, button) => {
    const prompt = { recommended: promptType, types: [promptType] };
    const guide = { type: promptType, step: 'running' as const };
    const m = await mountBubble(
      button === '回到引导' ? { prompt, guide } : { prompt },
      { start_guide: bubbleSnap({ prompt, guide }) },
    );
    await settle(820);
    fireEvent.click(screen.getByRole('button', { name: button }));
    m.emit({ prompt, guide });
    await settle();
    expect(screen.getByRole('timer').textContent).toBe('00:20');
    // The guide is put away, ends in the background and the window hides.
    fireEvent.click(screen.getByRole('button', { name: '先收起，后台计时' }));
    m.emit({ prompt: null, guide: null, active: false });
    await settle();

    m.emit({ prompt: { id: 'p2' } });
    await settle();
    const root = () => document.querySelector('.cloud-bubble')!;
    expect(root().getAttribute('data-phase')).toBe('enter');
    expect(document.querySelector('.cloud-otter')!.classList.contains('is-landed')).toBe(false);
    expect(bubbleVisible()).toBe(false);
    await settle(459);
    expect(root().getAttribute('data-phase')).toBe('enter');
    await settle(141);
    expect(bubbleVisible()).toBe(true);
    expect(screen.getByRole('button', { name: '咕咚，我喝了水' })).toBeTruthy();
  });

  it('an eyes prompt while the movement guide started here runs in the background waits behind it', async () => {
    const movement = { recommended: 'movement' as const, types: ['movement' as const] };
    const guide = { type: 'movement' as const, step: 'running' as const };
    const m = await mountBubble({ prompt: movement }, { start_guide: bubbleSnap({ prompt: movement, guide }) });
    await settle(820);
    fireEvent.click(screen.getByRole('button', { name: '好呀，一起伸个懒腰' }));
    m.emit({ prompt: movement, guide });
    await settle();
    expect(screen.getByText('陪你舒展筋骨')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '先收起，后台计时' }));
    m.emit({ prompt: null, guide, active: false });
    await settle(3000);

    m.emit({ prompt: { id: 'p2', recommended: 'eyes', types: ['eyes'] }, guide: { ...guide, endsAt: FIXTURE_NOW + 20_000 } });
    await settle(700);
    expect(screen.getByText('我正在陪你「活动」计时中…')).toBeTruthy();
    expect(screen.getByText('这轮引导还没结束；等收尾后再提醒你。')).toBeTruthy();
    expect(screen.queryByRole('timer')).toBeNull();
    expect(screen.getByRole('button', { name: '回到引导' })).toBeTruthy();
  });

  it('an awaiting guide is done before its end, chimes once, and records with its card', async () => {
    const played: number[] = [];
    class FakeContext {
      currentTime = 0;
      destination = {};
      createGain() {
        return {
          gain: { setValueAtTime: () => undefined, exponentialRampToValueAtTime: (v: number) => played.push(v) },
          connect: () => undefined,
        };
      }
      createOscillator() {
        return { type: '', frequency: { value: 0 }, detune: { value: 0 }, connect: () => undefined, start: () => undefined, stop: () => undefined };
      }
      close() {
        return Promise.resolve();
      }
    }
    vi.stubGlobal('AudioContext', FakeContext);
    const done = bubbleSnap({ guide: { type: 'movement', step: 'awaiting' }, sound: true, todayVitality: 10 });
    const m = await mountBubble(
      { guide: { type: 'movement', step: 'awaiting' }, sound: true, todayVitality: 10 },
      { complete_guide: bubbleSnap({ todayVitality: 10 }), get_snapshot: done },
    );
    await settle(820);
    expect(screen.getByText('时间到啦，刚才放松好了吗？')).toBeTruthy();
    expect(document.querySelector('.cloud-progress')).toBeNull();
    expect(played).toEqual([0.108, 0.0001]);
    act(() => m.bridge.emitSnapshot({ ...done }));
    await settle(1000);
    expect(played).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: '记下这次活动' }));
    await settle();
    expect(m.sent()).toEqual(['cloud_settle', 'complete_guide']);
    expect(screen.getByText('舒展完成 · 已记下啦')).toBeTruthy();
    expect(screen.getByText('今日活力 10')).toBeTruthy();
    // The recording chimes as well.
    expect(played).toHaveLength(4);
  });

  it('"这次没做" cancels and closes; a refusal about a running guide is put kindly', async () => {
    const m = await mountBubble({ guide: { step: 'awaiting' } }, { cancel_guide: bubbleSnap({}) });
    await settle(700);
    fireEvent.click(screen.getByRole('button', { name: '这次没做' }));
    await settle();
    expect(m.sent()).toEqual(['cancel_guide', 'cloud_close']);
    cleanup();

    await mountBubble({ prompt: { recommended: 'eyes', types: ['eyes'] } }, { start_guide: new Rejection('已有进行中的引导') });
    await settle(700);
    fireEvent.click(screen.getByRole('button', { name: '好呀，陪你望望窗外' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('这轮引导还没收尾，等它结束或回去确认后再开始。');
  });
});

describe('away return', () => {
  it('withdraws after 25 s alone; hovering holds it and leaving restarts the full wait', async () => {
    const m = await mountBubble({ away: {} });
    await settle(600);
    expect(screen.getByText('探头迎你回来')).toBeTruthy();
    expect(screen.getByText('不点也会轻轻退回')).toBeTruthy();
    await settle(20_000);
    fireEvent.pointerEnter(speech()!);
    await settle(10_000);
    expect(m.sent()).toEqual([]);
    fireEvent.pointerLeave(speech()!);
    await settle(24_999);
    expect(document.querySelector('.cloud-bubble')!.getAttribute('data-phase')).toBe('settle');
    await settle(1);
    expect(document.querySelector('.cloud-bubble')!.getAttribute('data-phase')).toBe('exit');
    await settle(260);
    expect(m.sent()).toEqual(['cloud_close']);
    // The back end still asks about the same event: this page does not ask again.
    m.emit({ away: {}, active: true });
    await settle(1000);
    expect(screen.queryByText('不点也会轻轻退回')).toBeNull();
  });

  it('a capsule records, keeps its card while the back end clears the record, and closes after the card', async () => {
    const m = await mountBubble(
      { away: {}, quickConfirmFeedback: true },
      { resolve_away: bubbleSnap({ todayMl: 750, todayVitality: 12 }) },
    );
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '🌿 走动了一下' }));
    m.emit({ away: null, active: true, quickConfirmFeedback: true });
    await settle();
    expect(m.args('resolve_away')).toEqual({ eventId: 'evt_away_1', confirmed: true, types: ['movement'], amountMl: null });
    expect(screen.getByText('记下啦 · 活动了一下')).toBeTruthy();
    expect(screen.getByText('+2 活力')).toBeTruthy();
    // Quick feedback shortens only care confirmations; the away card plays in full.
    await settle(1800);
    expect(m.sent()).not.toContain('cloud_close');
    await settle(2620);
    expect(m.sent()).toEqual(['cloud_settle', 'resolve_away', 'cloud_close']);
  });

  it('an answer taken back brings the same question back', async () => {
    const m = await mountBubble({ away: {} }, { resolve_away: bubbleSnap({ away: null }) });
    await settle(600);
    fireEvent.click(screen.getByRole('button', { name: '🌿 走动了一下' }));
    m.emit({ away: null, active: true });
    await settle(5000);
    expect(m.sent()).toEqual(['cloud_settle', 'resolve_away', 'cloud_close']);
    expect(screen.queryByText('不点也会轻轻退回')).toBeNull();
    // undo_last restores the record as it was, asked and unanswered.
    m.emit({ away: {}, active: true });
    await settle(1000);
    expect(screen.getByText('不点也会轻轻退回')).toBeTruthy();
  });

  it('the travelling pet leaves a note with the route picture and no otter', async () => {
    await mountBubble({ away: {}, tripStatus: 'away' });
    expect(bubbleVisible()).toBe(true);
    expect(document.querySelector('.cloud-otter')).toBeNull();
    expect(screen.getByText('小水獭正在旅途中')).toBeTruthy();
    expect(screen.getByRole('group', { name: '一键记录刚才离开时做的事' }).querySelectorAll('button')).toHaveLength(4);
  });
});

describe('surfaces', () => {
  it('silent shows the otter alone, not clickable, and Escape still closes', async () => {
    const m = await mountBubble({ prompt: {} }, {}, { silent: true });
    await settle(2000);
    expect(document.querySelector('.cloud-otter')).not.toBeNull();
    expect(speech()).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    await settle();
    expect(m.sent()).toEqual(['cloud_close']);
  });

  it('the preview only closes, and never records or schedules', async () => {
    const m = await mountBubble(
      { prompt: {}, preview: { id: 'preview_1', action: 'movement', position: 'topLeft' } },
      {},
      { preview: true },
    );
    await settle(820);
    expect(screen.getByText('预览')).toBeTruthy();
    expect(screen.getByText('坐久啦，一起伸个懒腰吧？')).toBeTruthy();
    expect(screen.getByText('好呀，一起伸个懒腰 · 不写入记录，不排期')).toBeTruthy();
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent)).toEqual(['关闭预览', '关闭预览']);
    expect(document.querySelector('.cloud-bubble--otter-left')).not.toBeNull();
    fireEvent.click(screen.getAllByRole('button')[1]);
    await settle();
    expect(m.sent()).toEqual(['cloud_preview_close']);
  });

  it('an evening note offers the profile\u2019s receipt and skip', async () => {
    const m = await mountBubble({ prompt: { kinds: ['evening_summary'], message: '今天辛苦啦' }, profile: 'student' }, { receipt_print_offwork: null });
    fireEvent.click(screen.getByRole('button', { name: '打印今日学习小结' }));
    await settle();
    expect(m.sent()).toEqual(['receipt_print_offwork', 'cloud_close']);
    expect(screen.getByRole('button', { name: '再学一会儿，知道了' })).toBeTruthy();
  });

  it('large text and clamped settings change the hint', async () => {
    await mountBubble({ prompt: {}, cupMl: 50, fontScale: 150, reducedMotion: true });
    expect(screen.getByText('100 mL')).toBeTruthy();
    cleanup();
    await mountBubble({ prompt: { recommended: 'movement' }, guideSeconds: 600, reducedMotion: true });
    expect(screen.getByText(wholeText('舒展肩颈 300 秒，松松筋骨'))).toBeTruthy();
  });
});
