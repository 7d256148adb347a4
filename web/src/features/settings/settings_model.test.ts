import { describe, expect, it } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { Snapshot } from '../../bridge/snapshot';
import { applyScenePreset } from '../../lib/scene_presets';
import {
  activePebble,
  checkSettings,
  copySettings,
  cornerAfterKey,
  cupsForGoal,
  mergeErrors,
  parseClockText,
  sectionKey,
  staysOnSection,
  storedCity,
  tileSummaries,
  trayStatusLine,
  type Corner,
  type Draft,
} from './settings_model';

const base = fixed as unknown as Snapshot;

function snapWith(change: (s: { -readonly [K in keyof Snapshot]: any }) => void): Snapshot {
  const s = JSON.parse(JSON.stringify(base));
  change(s);
  return s as Snapshot;
}

function draftWith(change: (d: any) => void): Draft {
  const d = copySettings(base.settings);
  change(d);
  return d;
}

describe('client check', () => {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  const cases: [string, (d: any) => void, { path: string; message: string }[]][] = [
    ['the saved settings pass', () => undefined, []],
    ['47 is not a multiple of 5', (d) => (d.care.water!.intervalMin = 47), [{ path: 'care.water.intervalMin', message: '间隔需为 5 的倍数' }]],
    ['245 is out of range', (d) => (d.care.eyes!.intervalMin = 245), [{ path: 'care.eyes.intervalMin', message: '间隔需在 5—240 分钟之间' }]],
    ['a cleared interval of a type that is off', (d) => {
      d.care.movement!.enabled = false;
      d.care.movement!.intervalMin = Number.NaN;
    }, [{ path: 'care.movement.intervalMin', message: '间隔需在 5—240 分钟之间' }]],
    ['bounds pass: 5 and 240, 5 s and 300 s, 100 and 800 mL, 500 and 5000 mL, 0 and 100 %', (d) => {
      d.care.water!.intervalMin = 5;
      d.care.eyes!.intervalMin = 240;
      d.guideSeconds = 300;
      d.care.water!.cupMl = 800;
      d.care.water!.dailyMl = 500;
      d.notify.volume = 0;
      d.ai.timeoutSec = 60;
    }, []],
    ['every other bound, in the check order', (d) => {
      d.guideSeconds = 4;
      d.care.water!.cupMl = 801;
      d.care.water!.dailyMl = 5001;
      d.notify.volume = 101;
      d.ai.timeoutSec = 4;
    }, [
      { path: 'guideSeconds', message: '引导时长需在 5—300 秒之间' },
      { path: 'care.water.cupMl', message: '杯子容量需在 100—800 毫升之间' },
      { path: 'care.water.dailyMl', message: '每日饮水目标需在 500—5000 毫升之间' },
      { path: 'notify.volume', message: '音量需在 0—100% 之间' },
      { path: 'ai.timeoutSec', message: '请求超时需在 5—60 秒之间' },
    ]],
  ];
  it.each(cases)('%s', (_, change, expected) => {
    expect(checkSettings(draftWith(change))).toEqual(expected);
  });

  it('merges server errors by path: client first, a server message replaces in place', () => {
    const client = [
      { path: 'care.water.intervalMin', message: 'c1' },
      { path: 'guideSeconds', message: 'c2' },
    ];
    const server = [
      { path: 'work.ranges', message: 's1' },
      { path: 'care.water.intervalMin', message: 's2' },
    ];
    expect(mergeErrors(client, server)).toEqual([
      { path: 'care.water.intervalMin', message: 's2' },
      { path: 'guideSeconds', message: 'c2' },
      { path: 'work.ranges', message: 's1' },
    ]);
  });
});

describe('sections and the guard', () => {
  it('an unknown or missing section is the overview; only the same section passes', () => {
    expect(sectionKey(undefined)).toBe('overview');
    expect(sectionKey('nope')).toBe('overview');
    expect(sectionKey('about')).toBe('about');
    expect(staysOnSection({ page: 'settings' }, 'overview')).toBe(true);
    expect(staysOnSection({ page: 'settings', param: 'work' }, 'reminders')).toBe(false);
    expect(staysOnSection({ page: 'life' }, 'reminders')).toBe(false);
  });
});

describe('tray status line', () => {
  const now = base.now;
  const cases: [string, (s: any) => void, string][] = [
    ['paused wins over everything', (s) => Object.assign(s.runtime, { paused: true, meeting: true }), '🦦 歇着'],
    ['a meeting', (s) => Object.assign(s.runtime, { meeting: true, muteUntil: now + 1 }), '🎙️ 会议勿扰'],
    ['an automatic meeting counts only with meeting mute on', (s) => {
      s.runtime.autoMeeting = true;
      s.settings.notify.meetingMute = false;
      s.runtime.snoozeUntil = null;
      s.travel.active = null;
    }, '🦦 看书'],
    ['muted before snoozed', (s) => Object.assign(s.runtime, { muteUntil: now + 1, snoozeUntil: now + 1 }), '🔕 今日静音'],
    ['a past mute is ignored', (s) => Object.assign(s.runtime, { muteUntil: now, snoozeUntil: now + 1 }), '⏳ 稍后提醒'],
    ['a trip under way', (s) => {
      s.runtime.snoozeUntil = null;
      s.travel.active = { id: 'trip_1' };
    }, '🦦 外出探险中'],
    ['the pet naps', (s) => {
      s.runtime.snoozeUntil = null;
      s.travel.active = null;
      s.pet.life.activity = 'nap';
    }, '🦦 打盹'],
    ['anything else is the meadow', (s) => {
      s.runtime.snoozeUntil = null;
      s.travel.active = null;
      s.pet.life.activity = 'swim';
    }, '🦦 在草地'],
  ];
  it.each(cases)('%s', (_, change, line) => {
    expect(trayStatusLine(snapWith(change))).toBe(line);
  });
});

describe('overview summaries', () => {
  it('reads every section of the saved settings', () => {
    expect(tileSummaries(base)).toEqual({
      reminders: '喝水 60 分 · 远眺 30 分 · 活动 90 分 · 水杯 250 mL',
      notify: '托盘显示状态 · 城市 上海市 · 桌面提醒开',
      work: '按计划 · 5 个工作日 · 凌晨 04:00 日切',
      ai: '大模型 API · 已就绪',
      privacy: '本地活动检测已开启',
      access: '字号 100% · 天色自动 · 小票随内容触发',
      data: '导出备份、导入与删除',
      about: '版本 v1.0.1 · 使用帮助与反馈',
    });
  });

  it('covers the other branches: all off, icon only, own city, unlimited, AI off, night, a fixed or unknown theme', () => {
    const s = snapWith((x) => {
      for (const t of ['water', 'eyes', 'movement']) x.settings.care[t].enabled = false;
      x.settings.desktop.trayShowStatus = false;
      x.settings.userCity = ' 杭州 ';
      x.settings.notify.inApp = false;
      x.settings.work.mode = 'unlimited';
      x.settings.work.dayCutoffHour = 0;
      x.settings.ai.enabled = false;
      x.settings.desktop.theme = 'night';
      x.settings.desktop.receiptTheme = 'rainy';
      x.settings.privacy.detectionEnabled = false;
    });
    const t = tileSummaries(s);
    expect(t.reminders).toBe('全部关怀已关闭');
    expect(t.notify).toBe('托盘仅图标 · 城市 杭州 · 桌面提醒关');
    expect(t.work).toBe('不限时');
    expect(t.ai).toBe('未开启 · 推荐本地 Agent 免 Key 连接');
    expect(t.access).toBe('字号 100% · 天色夜晚 · 小票听雨限定');
    expect(t.privacy).toBe('本地活动检测已关闭');
    const unknown = snapWith((x) => {
      x.settings.desktop.receiptTheme = 'nope';
      x.ai.ready = false;
    });
    expect(tileSummaries(unknown).access).toBe('字号 100% · 天色自动 · 小票留白轻笺');
    expect(tileSummaries(unknown).ai).toBe('大模型 API · 参数待补全');
    // A desktop that shows no tray icon: the tray's setting is not what it shows.
    expect(tileSummaries(snapWith((x) => void (x.trayHost = 'missing'))).notify).toBe('桌面无托盘 · 城市 上海市 · 桌面提醒开');
    expect(tileSummaries(snapWith((x) => void (x.trayHost = 'undecided'))).notify).toBe('托盘显示状态 · 城市 上海市 · 桌面提醒开');
  });

  it('the minimal preset changes amounts and sound, never which care is on', () => {
    const settings = snapWith((x) => (x.settings.care.eyes.enabled = false)).settings;
    const next = applyScenePreset(settings, 'minimal');
    expect(next.care.eyes).toEqual({ enabled: false, intervalMin: 30, cupMl: 500, dailyMl: 2000 });
    expect(next.care.water).toEqual({ enabled: true, intervalMin: 60, cupMl: 500, dailyMl: 2000 });
    expect(next.care.movement?.cupMl).toBe(500);
    expect(next.notify.sound).toBe(true);
    expect(next.profile).toBe('minimal');
  });
});

describe('reminder amounts', () => {
  it.each([
    [1700, 250, 7],
    [1700, 100, 17],
    [500, 800, 1],
    [1700, 0, 0],
  ])('%i mL with a %i mL cup is %i cups', (daily, cup, cups) => {
    expect(cupsForGoal(daily, cup)).toBe(cups);
  });
});

describe('notify section rules', () => {
  it.each([
    ['杭州市', '杭州'],
    ['北京 ', '北京'],
    ['  ', null],
    ['苏州', null],
    ['上海市市', null],
  ])('city %j marks %j', (text, pebble) => {
    expect(activePebble(text)).toBe(pebble);
  });

  it('stores the city as typed, blanks as null', () => {
    expect(storedCity('北京 ')).toBe('北京 ');
    expect(storedCity('   ')).toBeNull();
    expect(storedCity('')).toBeNull();
  });

  it.each<[Corner, string, Corner | null]>([
    ['bottomLeft', 'ArrowUp', 'topLeft'],
    ['topLeft', 'ArrowDown', 'bottomLeft'],
    ['bottomRight', 'ArrowLeft', 'bottomLeft'],
    ['topLeft', 'ArrowRight', 'topRight'],
    ['topRight', 'Enter', null],
  ])('corner %s with %s goes to %s', (from, key, to) => {
    expect(cornerAfterKey(from, key)).toBe(to);
  });
});

describe('a typed clock time', () => {
  it.each([
    ['09:00', '09:00'],
    ['9:05', '09:05'],
    ['0905', '09:05'],
    ['1830', '18:30'],
    [' 23:59 ', '23:59'],
    ['18：30', '18:30'],
    ['0:00', '00:00'],
    ['24:00', null],
    ['12:60', null],
    ['9:5', null],
    ['9 AM', null],
    ['09:00 AM', null],
    ['', null],
  ])('%j reads as %j', (text, time) => {
    expect(parseClockText(text)).toBe(time);
  });
});
