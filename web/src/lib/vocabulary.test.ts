import { describe, expect, it } from 'vitest';
import type { CareEvent, Settings, Snapshot, TripView } from '../bridge/snapshot';
import { awayChoiceArgs, awayCupMl, awayReturnNote, formatAwayDuration } from './away';
import { eventSourceLabel } from './event_source';
import { petPresence } from './presence';
import { profileCopy } from './profile_copy';
import { applyScenePreset, findScenePreset, scenePresets } from './scene_presets';
import { clampDailyGoal, countGraphemes, waterConfirmLine } from './text';

describe('countGraphemes', () => {
  const cases: [string, string, number][] = [
    ['empty', '', 0],
    ['Chinese', '我的伙伴', 4],
    ['a family joined by zero-width joiners', '👨‍👩‍👧‍👦', 1],
    ['two flags', '🇨🇳🇯🇵', 2],
    ['a heart with its presentation selector', '❤️', 1],
    ['a letter with a combining accent', 'e\u0301', 1],
    ['a thumbs-up with a skin tone, then another', '👍🏽👍', 2],
  ];
  it.each(cases)('%s', (_name, text, n) => {
    expect(countGraphemes(text)).toBe(n);
  });
});

describe('clampDailyGoal', () => {
  const cases: [number | null | undefined, number][] = [
    [undefined, 1700],
    [null, 1700],
    [0, 1700],
    [0.4, 1700],
    [9000, 5000],
    [100, 500],
    [1999.5, 2000],
    [Number.NaN, 1700],
  ];
  it.each(cases)('%s gives %i', (ml, goal) => {
    expect(clampDailyGoal(ml)).toBe(goal);
  });
});

describe('waterConfirmLine', () => {
  it('names the amount only when there is one', () => {
    expect(waterConfirmLine(350)).toBe('咕咚咕咚…帮你记下这杯 350 ml 的水啦，我也跟着喝了一口！');
    for (const ml of [0, null, undefined, -5]) expect(waterConfirmLine(ml)).toBe('记下这次喝水啦，润润嗓子真舒服～');
  });
});

describe('eventSourceLabel', () => {
  const ev = (source: CareEvent['source'], confirmedByUser: boolean, confirmation: string | null) => ({
    source,
    confirmedByUser,
    confirmation,
  });
  const cases: [ReturnType<typeof ev>, string][] = [
    [ev('import', false, null), '导入'],
    [ev('import', true, 'guide'), '导入'],
    [ev('systemInferred', false, null), '系统检测 · 待确认'],
    [ev('user', false, 'manual'), '待确认'],
    [ev('systemInferred', true, 'away'), '系统检测 · 离开后确认'],
    [ev('systemInferred', true, 'manual'), '系统检测 · 用户补充确认'],
    [ev('user', true, 'guide'), '引导后确认'],
    [ev('user', true, 'away'), '离开后确认'],
    [ev('user', true, 'backfill'), '手动记录'],
    [ev('user', true, null), '手动记录'],
  ];
  it.each(cases)('%j is %s', (event, label) => {
    expect(eventSourceLabel(event)).toBe(label);
  });
});

describe('profileCopy', () => {
  it('reads office, unknown and missing profiles alike', () => {
    expect(profileCopy('bogus')).toEqual(profileCopy('office'));
    expect(profileCopy(undefined)).toEqual(profileCopy('office'));
    expect(profileCopy(null)).toEqual(profileCopy('office'));
    expect(profileCopy('toString')).toEqual(profileCopy('office'));
  });

  it('picks each profile its own wording', () => {
    expect(profileCopy('office').workLabel).toBe('工作时间');
    expect(profileCopy('student').offworkBtnDone).toBe('再看一眼今日学习小结');
    expect(profileCopy('nightOwl').eveningCta).toBe('打印今日收工小票');
    expect(profileCopy('minimal').showCompactStats).toBe(true);
    expect(profileCopy('office').showCompactStats).toBe(false);
    expect(profileCopy('minimal').restNookNudge).toBe('“需要休息时，点这里听几分钟白噪音或离座放松。”');
  });
});

const baseSettings: Settings = {
  nickname: '小獭',
  profile: 'office',
  care: {
    water: { enabled: true, intervalMin: 45, cupMl: 250, dailyMl: 1500 },
    eyes: { enabled: false, intervalMin: 20, cupMl: 250, dailyMl: 1700 },
    movement: { enabled: true, intervalMin: 90, cupMl: 250, dailyMl: 1700 },
  },
  work: {
    mode: 'manual',
    days: [1, 2, 3],
    ranges: [{ start: '10:00', end: '19:00', crossMidnight: false }],
    dayCutoffHour: 0,
    eveningRemindEnabled: true,
    eveningRemindHour: 21,
    offworkHour: 18,
  },
  desktop: {
    hideOnFullscreen: true,
    launchAtLogin: false,
    trayShowStatus: true,
    theme: 'night',
    homeAmbienceVolume: 30,
    receiptTheme: 'auto',
  },
  privacy: { detectionEnabled: true, contextSignalsEnabled: false, telemetryEnabled: true },
  notify: {
    system: false,
    inApp: true,
    meetingMute: true,
    sound: true,
    volume: 40,
    cloudPosition: 'topLeft',
    quickConfirmFeedback: true,
  },
  access: { fontScale: 120, reducedMotion: true, textLabels: true },
  guideSeconds: 30,
  userCity: '杭州',
  ai: {
    enabled: true,
    provider: 'ollama',
    tone: 'poetic',
    baseUrl: 'https://example.invalid/v1',
    apiKey: 'k',
    model: 'm',
    ollamaUrl: 'http://127.0.0.1:11434',
    ollamaModel: 'q',
    agentTransport: 'cli',
    agentPreset: '',
    agentCommand: '',
    agentArgs: '',
    agentEndpoint: 'http://127.0.0.1:8787/mora-vi',
    agentToken: '',
    timeoutSec: 20,
    features: {
      travelStories: true,
      receiptInsights: false,
      restOffloadReply: true,
      memoryProfile: true,
      ambientCopy: true,
      quickCapture: true,
    },
  },
};

describe('scene presets', () => {
  it('are the four profiles in order, unknown ids falling back to office', () => {
    expect(scenePresets.map((p) => p.id)).toEqual(['office', 'student', 'nightOwl', 'minimal']);
    expect(findScenePreset('nope').id).toBe('office');
    expect(findScenePreset('minimal').name).toBe('极简实用');
  });

  it('night owl turns the evening reminder off and keeps the care switches', () => {
    const before = structuredClone(baseSettings);
    const next = applyScenePreset(baseSettings, 'nightOwl');
    expect(next.profile).toBe('nightOwl');
    expect(next.work).toEqual({
      ...baseSettings.work,
      mode: 'unlimited',
      dayCutoffHour: 4,
      eveningRemindEnabled: false,
      eveningRemindHour: 2,
      offworkHour: 1,
    });
    expect(next.notify).toEqual({ ...baseSettings.notify, sound: false, quickConfirmFeedback: false });
    expect(next.care).toEqual({
      water: { enabled: true, intervalMin: 60, cupMl: 350, dailyMl: 1700 },
      eyes: { enabled: false, intervalMin: 30, cupMl: 350, dailyMl: 1700 },
      movement: { enabled: true, intervalMin: 60, cupMl: 350, dailyMl: 1700 },
    });
    // Everything the preset does not name, and the input itself, stay as they were.
    expect({ ...next, profile: 'office', work: baseSettings.work, notify: baseSettings.notify, care: baseSettings.care }).toEqual(
      baseSettings,
    );
    expect(baseSettings).toEqual(before);
    expect(next.work.ranges).not.toBe(baseSettings.work.ranges);
  });

  it('writes the student movement interval and the minimal amounts', () => {
    expect(applyScenePreset(baseSettings, 'student').care.movement?.intervalMin).toBe(50);
    const minimal = applyScenePreset(baseSettings, 'minimal');
    expect(minimal.care.water).toMatchObject({ cupMl: 500, dailyMl: 2000 });
    expect(minimal.care.movement).toMatchObject({ cupMl: 500, dailyMl: 2000 });
    expect(minimal.notify).toMatchObject({ sound: true, quickConfirmFeedback: true });
    expect(minimal.work).toMatchObject({ mode: 'schedule', offworkHour: 17 });
  });
});

describe('away vocabulary', () => {
  it('maps each answer to its resolve arguments', () => {
    expect(awayChoiceArgs('water', 300)).toEqual({ confirmed: true, types: ['water'], amountMl: 300 });
    expect(awayChoiceArgs('movement', 300)).toEqual({ confirmed: true, types: ['movement'], amountMl: null });
    expect(awayChoiceArgs('both', 300)).toEqual({ confirmed: true, types: ['water', 'movement'], amountMl: 300 });
    expect(awayChoiceArgs('rest', 300)).toEqual({ confirmed: false, types: [], amountMl: null });
    expect(awayChoiceArgs('other', 300)).toEqual({ confirmed: false, types: [], amountMl: null });
  });

  it('offers a cup of 100 to 800 ml, 250 when unset', () => {
    expect([awayCupMl(1000), awayCupMl(undefined), awayCupMl(null), awayCupMl(40), awayCupMl(349.6)]).toEqual([
      800, 250, 250, 100, 350,
    ]);
  });

  const durations: [number, string][] = [
    [20_000, '1 分钟'],
    [0, '1 分钟'],
    [5 * 60_000, '5 分钟'],
    [3_571_000, '1 小时'],
    [95 * 60_000, '1 小时 35 分钟'],
    [180 * 60_000, '3 小时'],
  ];
  it.each(durations)('an absence of %i ms is written %s', (ms, text) => {
    expect(formatAwayDuration(ms)).toBe(text);
  });

  const trip = (status: string) => ({ status }) as TripView;
  const snap = (status: string | null, start: number, end: number | null, now: number) =>
    ({
      now,
      settings: { nickname: '团团' },
      travel: { active: status ? trip(status) : null },
      away: { id: 'a', start, end, inferredEventId: 'e', asked: true, kind: null, manual: false },
    }) as unknown as Snapshot;

  it('tells where the pet is and how long the user was gone', () => {
    expect(petPresence(snap('due', 0, null, 0))).toBe('away');
    expect(petPresence(snap('settled', 0, null, 0))).toBe('home');
    expect(petPresence(null)).toBe('home');

    const home = awayReturnNote(snap(null, 1_000, 1_000 + 20_000, 9_999_999));
    expect(home.speaker).toBe('团团探出了小脑袋');
    expect(home.line).toBe('你回来啦！刚才不在的 1 分钟里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？');
    expect(home.regionLabel).toBe('你回来啦');

    // While the away stretch has no end the snapshot's time closes it.
    const travelling = awayReturnNote(snap('away', 0, null, 90 * 60_000));
    expect(travelling.travelling).toBe(true);
    expect(travelling.line).toBe('欢迎回来。刚才离开了约 1 小时 30 分钟，如果有顺便喝水或走动，点一下记下来吧。');
    expect(travelling.subline).toBe('小水獭正在旅途中');
  });
});
