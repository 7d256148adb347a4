// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { Snapshot } from '../../bridge/snapshot';
import {
  cooldownText,
  cupOf,
  cupSizes,
  guideCountdown,
  isAfterOffwork,
  isQuiet,
  loadHomeAmbience,
  parseHomeAmbience,
  petLifeAt,
  quietLabel,
  resolvePetScene,
  rewardCooldownLeft,
  sceneOperationId,
  weatherLine,
  weatherPill,
} from './model';

const at = (h: number, m: number, s = 0) => new Date(2025, 2, 12, h, m, s).getTime();

describe('petLifeAt', () => {
  it.each([
    [at(7, 0), 'read', 0, at(7, 0)],
    [at(7, 7, 59), 'read', 0, at(7, 0)],
    [at(7, 8), 'gaze', 1, at(7, 8)],
    [at(7, 16), 'idle', 2, at(7, 16)],
    [at(7, 24), 'nap', 3, at(7, 24)],
    [at(7, 32), 'read', 0, at(7, 32)],
    [at(22, 29), 'read', 0, at(22, 28)],
  ])('at %s: %s', (now, activity, cycleIndex, startedAt) => {
    const life = petLifeAt(now);
    expect([life.activity, life.cycleIndex, life.startedAt, life.endsAt]).toEqual([activity, cycleIndex, startedAt, startedAt + 480_000]);
  });

  it('sleeps from 22:30 to 07:00 of the next morning, counted from the evening before after midnight', () => {
    expect(petLifeAt(at(22, 30))).toMatchObject({ activity: 'nap', cycleIndex: 3, startedAt: at(22, 30), endsAt: new Date(2025, 2, 13, 7, 0).getTime() });
    expect(petLifeAt(at(3, 0))).toMatchObject({ activity: 'nap', startedAt: new Date(2025, 2, 11, 22, 30).getTime(), endsAt: at(7, 0) });
    expect(petLifeAt(at(6, 59)).activity).toBe('nap');
  });
});

function sceneSnap(fields: Partial<{ resolved: boolean; trip: string | null; returned: string | null; life: string; guide: string | null }>): Snapshot {
  return {
    journeyIdentityResolved: fields.resolved ?? true,
    travel: { active: fields.trip ? { status: fields.trip } : null },
    pet: {
      life: {
        version: 1,
        activity: fields.life ?? 'read',
        startedAt: 0,
        endsAt: 0,
        cycleIndex: 0,
        lastReturnedTripId: fields.returned ?? null,
      },
    },
    guide: fields.guide ? { type: fields.guide, step: 'running' } : null,
  } as unknown as Snapshot;
}

describe('resolvePetScene', () => {
  const now = at(10, 0);
  const reaction = { pose: 'drink' as const, until: now + 1000 };
  it.each([
    ['unresolved beats everything', sceneSnap({ resolved: false, trip: 'away', returned: 't1', guide: 'eyes' }), reaction, now + 1, null, [null, 'home', 'unresolved', '正在铺好草地上的垫子']],
    ['a trip away', sceneSnap({ trip: 'due', returned: 't1' }), reaction, 0, null, [null, 'away', 'travel', '留了一张垫边小便条']],
    ['a settled trip does not count as away', sceneSnap({ trip: 'settled' }), null, 0, null, ['read', 'home', 'daily', '正捧着书陪你']],
    ['a returned trip not yet greeted', sceneSnap({ returned: 't1', guide: 'eyes' }), reaction, 0, null, ['return', 'home', 'returned', '揣着小票跑回来啦']],
    ['once greeted, the reaction', sceneSnap({ returned: 't1', guide: 'eyes' }), reaction, now + 1, 't1', ['drink', 'home', 'reaction', '咕咚咕咚喝水中']],
    ['an ended reaction gives way to the guide', sceneSnap({ guide: 'eyes' }), { pose: 'drink' as const, until: now }, now + 1, null, ['gaze', 'home', 'guide', '正在陪你望向远处']],
    ['a movement guide', sceneSnap({ guide: 'movement' }), null, now + 1, null, ['stretch', 'home', 'guide', '正在陪你舒展筋骨']],
    ['a touch while napping', sceneSnap({ life: 'nap' }), null, now + 1, null, ['nap', 'home', 'touch', '迷迷糊糊蹭了蹭你的手']],
    ['a touch while reading', sceneSnap({ life: 'read' }), null, now + 1, null, ['read', 'home', 'touch', '开心地眯起眼睛蹭了蹭你']],
    ['an ended touch', sceneSnap({ life: 'gaze' }), null, now, null, ['gaze', 'home', 'daily', '盯着小蝴蝶发呆']],
  ])('%s', (_name, snap, r, touchUntil, greeted, expected) => {
    const scene = resolvePetScene(snap, now, r, touchUntil as number, greeted as string | null);
    expect([scene.pose, scene.presence, scene.source, scene.title]).toEqual(expected);
  });

  it('a life record with an unknown activity falls back to the clock', () => {
    expect(resolvePetScene(sceneSnap({ life: 'dance' }), at(7, 9), null, 0, null).pose).toBe('gaze');
  });
});

describe('isAfterOffwork', () => {
  it.each([
    [at(17, 59), 18, 0, false],
    [at(18, 0), 18, 0, true],
    [at(2, 0), 18, 4, true], // 2 o'clock before a 4 o'clock cutoff is still the evening
    [at(2, 0), 18, 0, false],
    [at(18, 30), Number.NaN, 0, true], // not a number: 18
    [at(23, 0), 30, 0, true], // clamped to 23
    [at(5, 0), 3, 9, true], // cutoff clamped to 6: 3 counts as 27, 5 as 29
  ])('at %s with %s and cutoff %s', (now, hour, cutoff, expected) => {
    expect(isAfterOffwork(now, hour, cutoff)).toBe(expected);
  });
});

describe('weather', () => {
  it.each([
    [null, null],
    [{ city: '上海市', tempC: 12, condition: 'rain', label: '小雨' }, '你那边今天好像在下雨，倒杯热水暖暖手吧。'],
    [{ city: '上海市', tempC: 40, condition: 'snow', label: '雪' }, '外头在下雪呢，手边记得放一杯热茶暖暖身子。'],
    [{ city: '上海市', tempC: 20, condition: 'windy', label: '大风' }, '外面风不小呢，在屋里安心忙，顺手喝口温水吧。'],
    [{ city: '上海市', tempC: 5, condition: 'cloudy', label: '多云' }, '今天外面挺冷的，多喝点温水，别让肩膀冻僵啦。'],
    [{ city: '上海市', tempC: 8, condition: 'clear', label: '晴' }, '今天外面挺冷的，多喝点温水，别让肩膀冻僵啦。'],
    [{ city: '上海市', tempC: 32, condition: 'clear', label: '晴' }, '今天外面有点闷热，记得多补两口水歇一歇。'],
    [{ city: '上海市', tempC: 20, condition: 'clear', label: '晴' }, null],
    [{ city: '上海市', tempC: 20, condition: 'toString', label: '?' }, null],
  ])('%j', (weather, line) => {
    expect(weatherLine(weather)).toBe(line);
  });

  it('the pill drops the trailing 市 and rounds the temperature', () => {
    expect(weatherPill({ city: '上海市', tempC: 12.6, condition: 'rain', label: '小雨' })).toEqual({ text: '上海 · 小雨 13°C', label: '上海 小雨 13度' });
  });
});

describe('cup and cooldowns', () => {
  it.each([
    [350, [150, 350, 500]],
    [250, [150, 250, 350, 500]],
    [800, [150, 350, 500, 800]],
  ])('cup %s offers %j', (cup, sizes) => {
    expect(cupSizes(cup)).toEqual(sizes);
  });

  it.each([
    [0, 250],
    [null, 250],
    [60, 100],
    [333.4, 333],
    [5000, 800],
  ])('cup setting %s is %s ml', (setting, cup) => {
    expect(cupOf(setting)).toBe(cup);
  });

  it.each([
    ['water 3 minutes ago', 'water' as const, 3 * 60_000, '7 分钟'],
    ['movement 14 min 30 s ago', 'movement' as const, 14.5 * 60_000, '1 分钟'],
    ['movement 15 minutes ago', 'movement' as const, 15 * 60_000, null],
    ['eyes a moment ago', 'eyes' as const, 1000, '10 分钟'],
  ])('%s', (_name, type, ago, note) => {
    const now = at(12, 0);
    const left = rewardCooldownLeft(now - ago, type, now);
    expect(left > 0 ? cooldownText(left) : null).toBe(note);
  });

  it('never confirmed: no wait', () => {
    expect(rewardCooldownLeft(null, 'water', at(12, 0))).toBe(0);
  });

  it('the guide countdown rounds up and is ready at zero or when awaiting', () => {
    const base = { durationMs: 20_000, endsAt: 30_000, step: 'running' as const };
    expect(guideCountdown(base, 10_000)).toEqual({ total: 20, remaining: 20, ready: false });
    expect(guideCountdown(base, 28_500)).toEqual({ total: 20, remaining: 2, ready: false });
    expect(guideCountdown(base, 31_000)).toEqual({ total: 20, remaining: 0, ready: true });
    expect(guideCountdown({ ...base, step: 'awaiting' }, 10_000).ready).toBe(true);
  });

  it('operation ids carry the time and base-36 digits', () => {
    expect(sceneOperationId(1700000000000, 0.5)).toBe('scene-1700000000000-i');
    expect(sceneOperationId()).toMatch(/^scene-\d+-[0-9a-z]+$/);
  });
});

describe('quietLabel', () => {
  const now = at(14, 0);
  const calm = { paused: false, meeting: false, meetingUntil: null, autoMeeting: false, muteUntil: null, snoozeUntil: null };
  it.each([
    ['paused beats a meeting', { ...calm, paused: true, meeting: true }, false, '已暂停', true],
    ['a meeting until 15:30', { ...calm, meeting: true, meetingUntil: at(15, 30) }, false, '勿扰至 15:30', true],
    ['a meeting without end', { ...calm, meeting: true }, false, '会议勿扰', true],
    ['a detected meeting with muting on', { ...calm, autoMeeting: true }, true, '自动会议静音', true],
    ['a detected meeting with muting off', { ...calm, autoMeeting: true }, false, '勿扰', false],
    ['muted today', { ...calm, muteUntil: at(23, 59) }, false, '今日静音', true],
    ['snoozed', { ...calm, snoozeUntil: at(14, 20) }, false, '稍后至 14:20', true],
    ['a snooze that has ended', { ...calm, snoozeUntil: at(13, 0) }, false, '勿扰', false],
  ])('%s', (_name, runtime, meetingMute, label, quiet) => {
    expect(quietLabel(runtime, meetingMute, now)).toBe(label);
    expect(isQuiet(runtime, meetingMute, now)).toBe(quiet);
  });
});

describe('loadHomeAmbience', () => {
  afterEach(() => localStorage.clear());
  it.each([
    [null, { enabled: false, kind: 'forest', volume: 45 }],
    ['{"kind":"sea"}', { enabled: false, kind: 'forest', volume: 45 }],
    ['not json', { enabled: false, kind: 'forest', volume: 45 }],
    ['"rain"', { enabled: false, kind: 'forest', volume: 45 }],
    ['{"enabled":true,"kind":"rain","volume":62.6}', { enabled: true, kind: 'rain', volume: 63 }],
    ['{"enabled":"yes","kind":"fire","volume":140}', { enabled: false, kind: 'fire', volume: 100 }],
    ['{"enabled":true,"kind":"forest","volume":"loud"}', { enabled: true, kind: 'forest', volume: 45 }],
  ])('%s', (stored, expected) => {
    expect(parseHomeAmbience(stored)).toEqual(expected);
    if (stored !== null) localStorage.setItem('tova:homeAmbience', stored);
    expect(loadHomeAmbience()).toEqual(expected);
  });
});
