// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandName } from './commands';
import { COMMANDS } from './commands';
import type { InstallProgress, UpdateProgress } from './events';
import { dayKey } from './dayKeys';
import { dayEventsAnswer, historyWindow, recordsAnswer } from './historyReads';
import { createMockBridge, MockHost, promptAnswered } from './mock';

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

  it('a prompt stays until the care it names is confirmed; a note naming no care stays through the ticks', () => {
    const host = new MockHost();
    const at = host.snapshot().now;
    const note = { id: 'p_note', kinds: ['rhythm'], types: [], recommended: 'movement', at, message: '75 分钟没有离开座位了，起身走两步吧。', timingCue: 'rhythm', restHint: null };
    host.setSnapshotFields({ prompt: note } as never);
    for (let i = 0; i < 3; i++) host.tick();
    expect(host.snapshot().prompt?.id).toBe('p_note');
    host.setSnapshotFields({ prompt: { ...note, id: 'p_water', types: ['water'] } } as never);
    host.tick();
    expect(host.snapshot().prompt?.id).toBe('p_water');
  });

  it('open_main keeps the newest route for take_pending_route and says so with a navigate event', async () => {
    const bridge = await createMockBridge();
    const nav = vi.fn();
    bridge.subscribeNavigate(nav);
    await bridge.invoke('open_main', { page: 'settings', param: 'about' });
    await bridge.invoke('open_main', { page: 'rest' });
    expect(nav.mock.calls).toEqual([[{ page: 'settings', param: 'about' }], [{ page: 'rest' }]]);
    expect(await bridge.invoke('take_pending_route')).toEqual({ page: 'rest' });
    expect(await bridge.invoke('take_pending_route')).toBeNull();
  });

  it('answers every name of the back end table and its own random destination, nothing else', () => {
    const names = new MockHost().commandNames().sort();
    expect(names).toEqual([...COMMANDS, 'travel_random_destination'].sort());
  });

  it('save_settings returns the problems or saves and publishes', async () => {
    const host = new MockHost();
    const got = vi.fn();
    host.snapshots.add(got);
    const settings = JSON.parse(JSON.stringify(host.snapshot().settings));
    settings.work.ranges = [];
    expect(await host.invoke('save_settings', { settings })).toEqual([{ path: 'work.ranges', message: '至少保留一个工作时间段' }]);
    expect(got).not.toHaveBeenCalled();
    settings.work.mode = 'unlimited';
    settings.care.water.intervalMin = 45;
    expect(await host.invoke('save_settings', { settings })).toEqual([]);
    expect(got.mock.calls[0][0].settings.care.water.intervalMin).toBe(45);
  });

  it('care, guides and away stretches fail and succeed like the back end', async () => {
    const host = new MockHost();
    await expect(host.invoke('cancel_guide')).rejects.toBe('当前没有进行中的引导');
    await host.invoke('start_guide', { careType: 'eyes' });
    await expect(host.invoke('start_guide', { careType: 'water' })).rejects.toBe('已有进行中的引导，先结束或等它完成');
    await expect(host.invoke('finish_away')).rejects.toBe('当前没有进行中的离开');
    await expect(host.invoke('delete_event', { id: 'nope' })).rejects.toBe('记录不存在');
    const snap = (await host.invoke('confirm_care', { types: ['water', 'eyes'] })) as { pet: { line: string }; undo: unknown };
    expect(snap.pet.line).toBe('你完成了喝水、远眺，伙伴也给自己倒了杯水。');
    expect(snap.undo).not.toBeNull();
    await expect(host.invoke('import_commit', { mode: 'replace', conflictChoices: [] })).rejects.toBe('没有待导入的备份，请重新选择文件');
    const done = (await host.invoke('delete_data', { scope: 'all' })) as { onboardingDone: boolean; settings: { nickname: string } };
    expect(done.onboardingDone).toBe(false);
    expect(done.settings.nickname).toBe('我的伙伴');
  });

  it('a back-fill or a revision starting more than a minute ahead is refused, one within the minute recorded at now', async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    const now = Date.now();
    const events = () => host.wholeSnapshot().events;
    const before = events().length;
    const ahead = now + 2 * 60_000;
    await expect(host.invoke('create_backfill', { types: ['water'], startTime: ahead, endTime: ahead, amountMl: 250, note: null })).rejects.toBe('补记时间请选在现在之前');
    expect(events()).toHaveLength(before);

    const cases = [
      { start: now + 30_000, end: now + 30_000, want: [now, now] },
      { start: now + 60_000, end: now + 5 * 60_000, want: [now, now + 4 * 60_000] },
      { start: now - 60_000, end: now + 10 * 60_000, want: [now - 60_000, now + 10 * 60_000] },
    ];
    for (const c of cases) {
      await host.invoke('create_backfill', { types: ['water'], startTime: c.start, endTime: c.end, amountMl: 250, note: null });
      const added = events()[events().length - 1];
      expect([added.startTime, added.endTime]).toEqual(c.want);
    }

    const id = events()[events().length - 1].id;
    const stored = () => events().find((e) => e.id === id)!;
    await expect(host.invoke('revise_event', { id, types: ['eyes'], startTime: ahead, endTime: ahead + 60_000, amountMl: null, note: null })).rejects.toBe('补记时间请选在现在之前');
    expect(stored().types).toEqual(['water']);
    for (const c of cases) {
      await host.invoke('revise_event', { id, types: ['eyes'], startTime: c.start, endTime: c.end, amountMl: null, note: null });
      expect([stored().startTime, stored().endTime]).toEqual(c.want);
    }
  });

  it('a back-fill keeps whether its time came from the clock, until a revision moves that time', async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    const now = Date.now();
    // Not part of the page's view of a record: the page sends it and never reads it.
    const last = () => host.wholeSnapshot().events.at(-1)! as { id: string; timeFromClock?: boolean };
    for (const [sent, kept] of [
      [true, true],
      [false, undefined],
      [undefined, undefined],
    ] as const) {
      await host.invoke('create_backfill', { types: ['water'], startTime: now - 60_000, endTime: now - 60_000, amountMl: 250, note: null, timeFromClock: sent });
      expect(last().timeFromClock).toBe(kept);
    }
    await host.invoke('create_backfill', { types: ['water'], startTime: now - 60_000, endTime: now - 60_000, amountMl: 250, note: null, timeFromClock: true });
    const id = last().id;
    await host.invoke('revise_event', { id, types: ['water'], startTime: now - 60_000, endTime: now - 60_000, amountMl: 300, note: null });
    expect(last().timeFromClock).toBe(true);
    await host.invoke('revise_event', { id, types: ['water'], startTime: now - 120_000, endTime: now - 120_000, amountMl: 300, note: null });
    expect(last().timeFromClock).toBeUndefined();
  });

  it('imitates a download with progress, refuses a second one, and cancels', async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    const stages: UpdateProgress[] = [];
    host.updateProgress.add((p) => stages.push(p));
    const first = host.invoke('update_download_and_install', { url: 'https://x.invalid/v', version: '1.1.0' });
    await expect(host.invoke('update_download_and_install', { url: 'https://x.invalid/v', version: '1.1.0' })).rejects.toBe('已有安装包正在下载中');
    await vi.advanceTimersByTimeAsync(400);
    await expect(first).resolves.toBe('vemora_1.1.0_amd64.deb');
    expect(stages.map((p) => `${p.stage} ${p.percent}`)).toEqual(['downloading 15', 'downloading 55', 'downloading 90', 'verifying 100', 'ready 100']);
    expect(stages[0].totalBytes).toBe(100 * 1_048_576);

    const second = host.invoke('update_download_and_install', { url: 'https://x.invalid/v', version: '1.1.0' });
    await vi.advanceTimersByTimeAsync(60);
    expect(await host.invoke('update_cancel_download')).toBe(true);
    await expect(second).rejects.toBe('已取消下载');
    expect(stages.at(-1)?.stage).toBe('cancelled');
    expect(await host.invoke('update_cancel_download')).toBe(false);

    await expect(host.invoke('update_open_download_page', { url: 'http://example.com/v' })).rejects.toBe('更新地址必须使用 HTTPS 协议');
    await expect(host.invoke('update_open_download_page', { url: 'http://127.0.0.1:8080/v' })).resolves.toBeNull();
  });

  it('imitates an agent install for presets with a package only', async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    const seen: InstallProgress[] = [];
    host.installProgress.add((p) => seen.push(p));
    await expect(host.invoke('ai_install_agent', { agentId: 'kimi' })).rejects.toBe('这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。');
    const run = host.invoke('ai_install_agent', { agentId: 'codex', useCnMirror: true });
    await vi.advanceTimersByTimeAsync(1000);
    const report = (await run) as { ok: boolean; command: string };
    expect(report.ok).toBe(true);
    expect(report.command).toContain('registry.npmmirror.com');
    expect(seen.at(-1)?.stage).toBe('done');
    const env = (await host.invoke('ai_detect_local_env', {})) as { models: string[]; agents: { id: string; available: boolean }[] };
    expect(env.models).toEqual(['qwen2.5:7b', 'deepseek-r1:8b']);
    expect(env.agents.filter((a) => a.available).map((a) => a.id)).toEqual(['claude', 'kimi', 'codex']);
  });

  it('weather comes from the stored switch; an unknown value gives none', async () => {
    const host = new MockHost();
    localStorage.setItem('tova:mockWeather', 'rain');
    expect(await host.invoke('get_local_weather')).toMatchObject({ tempC: 15, label: '下雨' });
    localStorage.setItem('tova:mockWeather', 'volcano');
    expect(await host.invoke('get_local_weather')).toBeNull();
    localStorage.removeItem('tova:mockWeather');
  });

  it('the tick counts care time only while it counts and drops an answered prompt', async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    host.setSettings((s) => (s.work.mode = 'unlimited'));
    host.setPercents({ water: 100 });
    host.triggerPrompt(['water']);
    host.tick();
    expect(host.snapshot().care.items.water?.elapsedMs).toBe(1000);
    host.freeze(true);
    host.tick();
    expect(host.snapshot().care.items.water?.elapsedMs).toBe(1000);
    vi.advanceTimersByTime(5);
    await host.invoke('confirm_care', { types: ['water'] });
    host.tick();
    expect(host.snapshot().prompt).toBeNull();
  });

  it.each([
    { name: 'confirmed as it was made', events: [{ id: 'a', types: ['water', 'eyes'], startTime: 1000 }], answered: true },
    { name: 'one type confirmed since', events: [{ id: 'a', types: ['water'], startTime: 1500 }], answered: false },
    { name: 'each type confirmed since', events: [{ id: 'a', types: ['water'], startTime: 1500 }, { id: 'b', types: ['eyes'], startTime: 2000 }], answered: true },
    { name: 'confirmed before it', events: [{ id: 'a', types: ['water', 'eyes'], startTime: 999 }], answered: false },
    { name: 'stamped ahead of now', events: [{ id: 'a', types: ['water', 'eyes'], startTime: 2001 }], answered: false },
    { name: 'set aside when it was made', events: [{ id: 'morning', types: ['water', 'eyes'], startTime: 1500 }], answered: false },
    { name: 'not confirmed by the user', events: [{ id: 'a', types: ['water', 'eyes'], startTime: 1500, confirmedByUser: false }], answered: false },
  ])('a prompt is answered only by care confirmed for it: $name', ({ events, answered }) => {
    const prompt = { at: 1000, types: ['water', 'eyes'] as const };
    const stored = events.map((e) => ({ confirmedByUser: true, ...e }));
    expect(promptAnswered(prompt, stored, 2000, ['morning'])).toBe(answered);
    expect(promptAnswered({ at: 1000, types: [] }, stored, 2000, [])).toBe(false);
  });

  it("the morning's confirmations, ahead of a clock set back, answer no prompt as the clock passes them", async () => {
    vi.useFakeTimers();
    const host = new MockHost();
    host.setSettings((s) => (s.work.mode = 'unlimited'));
    await host.invoke('confirm_care', { types: ['water'] });
    vi.setSystemTime(Date.now() - 2 * 3_600_000);
    host.triggerPrompt(['water']);
    vi.setSystemTime(Date.now() + 2 * 3_600_000 + 60_000);
    host.tick();
    expect(host.snapshot().prompt?.types).toEqual(['water']);
    await host.invoke('confirm_care', { types: ['water'] });
    host.tick();
    expect(host.snapshot().prompt).toBeNull();
  });
});

describe("the mock's care history", () => {
  const DAY = 86_400_000;

  // Three weeks of records behind today, and one today.
  function hostWithHistory(): MockHost {
    const host = new MockHost();
    const now = Date.now();
    for (let d = 21; d >= 1; d -= 1) host.addEvent({ types: d % 2 ? ['water'] : ['eyes'], startTime: now - d * DAY, endTime: now - d * DAY });
    host.addEvent({ types: ['movement'], startTime: now - 60_000, endTime: now - 60_000 });
    return host;
  }

  it('frames carry the window, the number of stored events and the revision; "get_snapshot" still the whole history', () => {
    const host = hostWithHistory();
    const whole = host.wholeSnapshot();
    const frame = host.snapshot();
    const cutoff = whole.settings.work.dayCutoffHour;
    expect(frame.events).toEqual(historyWindow(whole.events, frame.now, cutoff, frame));
    expect(frame.events.length).toBeLessThan(whole.events.length);
    expect(frame.eventsTotal).toBe(whole.events.length);
    expect('eventsTotal' in whole || 'historyRevision' in whole).toBe(false);
  });

  it('the revision moves with every change of the stored events and with nothing else', async () => {
    const host = hostWithHistory();
    const rev = () => host.snapshot().historyRevision;
    const seen = [rev()];
    host.tick();
    expect(rev()).toBe(seen[0]);
    await host.invoke('confirm_care', { types: ['water'], amountMl: 200, operationId: 'op-1' });
    seen.push(rev());
    const id = host.snapshot().undo!.eventId;
    await host.invoke('revise_event', { id, types: ['eyes'], startTime: Date.now() - 1000, endTime: Date.now() - 1000, amountMl: null, note: null });
    seen.push(rev());
    await host.invoke('delete_event', { id });
    seen.push(rev());
    await host.invoke('save_settings', { settings: host.wholeSnapshot().settings });
    expect(rev()).toBe(seen[seen.length - 1]);
    expect(new Set(seen).size).toBe(seen.length);
  });

  it('answers the three reads with the shared functions over the whole history', async () => {
    const host = hostWithHistory();
    const whole = host.wholeSnapshot();
    const rev = host.snapshot().historyRevision;
    const cutoff = whole.settings.work.dayCutoffHour;
    const oldDay = dayKey(Date.now() - 15 * DAY, cutoff);
    expect(await host.invoke('read_day_events', { dayKey: oldDay })).toEqual(dayEventsAnswer(whole.events, oldDay, cutoff, rev));
    expect((await host.invoke('read_day_events', { dayKey: oldDay }) as { events: unknown[] }).events).toHaveLength(1);
    for (const filter of ['all', 'water', 'eyes', 'movement'] as const) {
      expect(await host.invoke('read_records', { filter })).toEqual(recordsAnswer(whole.events, filter, rev));
    }
    const oldest = whole.events.find((e) => e.startTime < Date.now() - 20 * DAY)!;
    expect(await host.invoke('read_record', { eventId: oldest.id })).toEqual({ historyRevision: rev, event: oldest });
    expect(await host.invoke('read_record', { eventId: 'nope' })).toEqual({ historyRevision: rev, event: null });
    await expect(host.invoke('read_day_events', { dayKey: '2025-02-30' })).rejects.toBe('日期格式应为 YYYY-MM-DD');
    await expect(host.invoke('read_records', { filter: 'rest' })).rejects.toMatch(/filter/);
  });
});
