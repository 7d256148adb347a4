// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { restSnap } from './fixture';
import {
  breathCue,
  chooseRestScene,
  clockText,
  isReturnLine,
  leaveSeatActions,
  loadRestPrefs,
  nearTimeText,
  orderMicroActions,
  saveRestPrefs,
} from './model';

afterEach(() => localStorage.clear());

describe('chooseRestScene', () => {
  const cases = [
    {
      name: '21:00 in an office day is late',
      snap: restSnap({ at: [21, 0], profile: 'office' }),
      want: ['fire', 'eye', '晚间降频匹配', '忙到这么晚了，神经还绷着吧？火生好了，先把今天的事放一放。'],
    },
    {
      // Not late for a night owl: the 14:00-style rules are also past, so the last scene stays.
      name: 'a night owl at 21:00 falls through to the last scene',
      snap: restSnap({ at: [21, 0], profile: 'nightOwl' }),
      last: 'snow' as const,
      want: ['snow', 'eye', null, '手头的事先停一下。窗边留着位置，进来喘口气吧。'],
    },
    {
      name: 'a night owl at 21:00 with a long streak gets the forest',
      snap: restSnap({ at: [21, 0], profile: 'nightOwl', streakMin: 52 }),
      want: ['forest', 'leave', '连续专注 52 分钟'],
    },
    {
      name: '20:29 is not late yet, 20:30 is',
      snap: restSnap({ at: [20, 29] }),
      want: ['rain', 'eye', null],
    },
    { name: '20:30', snap: restSnap({ at: [20, 30] }), want: ['fire', 'eye', '晚间降频匹配'] },
    {
      name: 'a 55-minute streak at 10:00',
      snap: restSnap({ at: [10, 0], streakMin: 55 }),
      want: ['forest', 'leave', '连续专注 55 分钟', '你已经连续在屏幕前忙了快一小时，肩膀和眼睛都替你累啦。'],
    },
    {
      name: '14:00, streak 20, eyes 10 minutes ago',
      snap: restSnap({ at: [14, 0], streakMin: 20, eyesMin: 10 }),
      want: ['cafe', 'eye', '午后缓冲时段'],
    },
    { name: '14:00, streak 40', snap: restSnap({ at: [14, 0], streakMin: 40, eyesMin: 10 }), want: ['rain', 'eye', '午后缓冲时段'] },
    { name: '15:30 is past the afternoon window', snap: restSnap({ at: [15, 30], eyesMin: 10 }), want: ['rain', 'eye', null] },
    {
      name: 'eyes unrecorded count the streak: 46 minutes',
      snap: restSnap({ at: [10, 0], streakMin: 46, eyesMin: null }),
      want: ['rain', 'eye', '舒缓盯屏酸胀'],
    },
    {
      name: 'cognitive 0.8 against body 0.7 misses the focus rule and reaches the body rule',
      snap: restSnap({ ctx: { vector: { cognitiveLoad: 0.8, bodyLoad: 0.7 } } }),
      want: ['forest', 'leave', '舒缓久坐紧绷'],
    },
    {
      name: 'cognitive 0.8 over body 0.6',
      snap: restSnap({ ctx: { vector: { cognitiveLoad: 0.8, bodyLoad: 0.6 } } }),
      want: ['rain', 'eye', '高密度专注缓冲'],
    },
    {
      name: 'after sunset with a bright screen',
      snap: restSnap({ ctx: { afterSunset: true, vector: { visualLoad: 0.65 } } }),
      want: ['fire', 'eye', '晚间护眼降频'],
    },
    { name: 'rhythm drift alone', snap: restSnap({ ctx: { vector: { rhythmDrift: 0.7 } } }), want: ['fire', 'eye', '晚间护眼降频'] },
    { name: 'after a meeting', snap: restSnap({ ctx: { timingCue: 'post_meeting' } }), want: ['sea', 'eye', '长谈后的安静空档'] },
    { name: 'on the move', snap: restSnap({ ctx: { mobileMode: true } }), want: ['cafe', 'eye', '移动轻休匹配'] },
    {
      name: 'a disabled context view is not read',
      snap: restSnap({ extra: (s) => (s.ai.contextView = { ...s.ai.contextView, enabled: false, timingCue: 'post_meeting' }) }),
      want: ['rain', 'eye', null],
    },
  ];
  it.each(cases)('$name', ({ snap, last, want }) => {
    const pick = chooseRestScene(snap, last ?? null);
    expect([pick.scene, pick.recommend, pick.reason, pick.greeting].slice(0, want.length)).toEqual(want);
  });
});

describe('orderMicroActions', () => {
  const first = (snap: ReturnType<typeof restSnap>) => orderMicroActions(snap).map((a) => a.id);
  it.each([
    { name: '21:30, water 60 minutes ago: the water rule precedes the night rule', f: { at: [21, 30], waterMin: 60 }, lead: 'drink' },
    { name: '21:30, water just now', f: { at: [21, 30], waterMin: 1 }, lead: 'song' },
    { name: 'a 45-minute streak', f: { at: [10, 0], streakMin: 45, waterMin: 60 }, lead: 'walk' },
    { name: 'eyes 30 minutes by day', f: { at: [10, 0], eyesMin: 30 }, lead: 'sky' },
    { name: 'eyes 30 minutes at night', f: { at: [5, 0], eyesMin: 30 }, lead: 'song' },
    { name: 'after a meeting', f: { ctx: { timingCue: 'post_meeting' } }, lead: 'drink' },
    { name: 'mobile at night', f: { at: [22, 0], ctx: { mobileMode: true } }, lead: 'song' },
    { name: 'body load', f: { ctx: { vector: { bodyLoad: 0.65 } } }, lead: 'walk' },
  ] as const)('$name', ({ f, lead }) => {
    const ids = first(restSnap(f as Parameters<typeof restSnap>[0]));
    expect(ids[0]).toBe(lead);
    // The rest keep the table order.
    expect(ids.slice(1)).toEqual(['drink', 'sky', 'walk', 'song'].filter((id) => id !== lead));
  });
});

describe('the companion-written leave-seat action', () => {
  const withAi = (action: Record<string, unknown>) =>
    restSnap({
      extra: (s) =>
        (s.ai.ambientCache.restMicroAction = { title: '去阳台', minutes: 4, why: 'w', lead: 'l', endLine: '回来啦，风很舒服吧。', resetTypes: [], ...action }),
    });

  it('comes first, with its own line when it reads as a return, and movement when it names no care', () => {
    const snap = withAi({});
    const [own, next] = leaveSeatActions(snap, orderMicroActions(snap));
    expect(own).toMatchObject({ id: 'aiRest', title: '去阳台', minutes: 4, endLine: '回来啦，风很舒服吧。', resetTypes: ['movement'], icon: 'cup' });
    expect(next.id).toBe('sky');
  });

  it('a future line is replaced; the icon follows the care it resets', () => {
    const snap = withAi({ endLine: '等你回来时再喝口水。', resetTypes: ['water', 'eyes'] });
    const [own] = leaveSeatActions(snap, orderMicroActions(snap));
    expect(own).toMatchObject({ endLine: '回来啦，慢慢把呼吸调匀就好。', icon: 'eye', resetTypes: ['water', 'eyes'] });
  });
});

describe('isReturnLine', () => {
  it.each([
    ['回来啦，嗓子润了吧。', true],
    ['  回来啦，肩膀松了吧～  ', true],
    ['回来啦，肩膀松了吧~', true],
    ['走得真好！', false], // five characters
    ['回来啦，肩膀松了吧', false], // no closing mark
    ['', false],
    ['等你回来再说吧。', false],
    ['回来时记得喝水哦。', false],
    ['坐回来时伸个懒腰。', false],
    ['到时候再慢慢聊。', false],
    ['起身后看看窗外吧。', false],
    ['走出去就好了呀。', false],
  ])('%j → %s', (line, want) => expect(isReturnLine(line)).toBe(want));
});

describe('breathCue', () => {
  it.each([
    ['sigh', 0, 1, '用鼻子轻轻吸气……'],
    ['sigh', 2599, 1, '用鼻子轻轻吸气……'],
    ['sigh', 2600, 1, '再补一小口，撑开胸口'],
    ['sigh', 3999, 1, '再补一小口，撑开胸口'],
    ['sigh', 4000, 1, '长长、慢慢地呼出去，把肩膀放下来'],
    ['sigh', 10_999, 1, '长长、慢慢地呼出去，把肩膀放下来'],
    ['sigh', 11_000, 2, '用鼻子轻轻吸气……'],
    ['tide', 4399, 1, '随浪涌慢慢吸气……'],
    ['tide', 4400, 1, '随浪退把气长长吐尽，松开眉心'],
    ['tide', 33_000, 4, '随浪涌慢慢吸气……'],
    // Past the guide it stays on the last exhale of round 4.
    ['tide', 44_000, 4, '随浪退把气长长吐尽，松开眉心'],
    ['sigh', 90_000, 4, '长长、慢慢地呼出去，把肩膀放下来'],
    ['sigh', -5, 1, '用鼻子轻轻吸气……'],
  ] as const)('%s at %d ms: round %d', (breath, elapsed, round, text) => {
    expect(breathCue(breath, elapsed)).toMatchObject({ round, totalRounds: 4, text });
  });
});

describe('nearTimeText and the clock', () => {
  it.each([
    [45_000, '快到时间了', '0:45'],
    [44_001, '快到时间了', '0:45'],
    [45_001, '约剩 1 分钟', '0:46'],
    [46_000, '约剩 1 分钟', '0:46'],
    [61_000, '约剩 2 分钟', '1:01'],
    [300_000, '约剩 5 分钟', '5:00'],
    [0, '快到时间了', '0:00'],
  ])('%d ms', (remaining, near, clock) => {
    expect(nearTimeText(remaining)).toBe(near);
    expect(clockText(remaining)).toBe(clock);
  });
});

describe('RestPrefs', () => {
  it('reads defaults from nothing, from broken text and from bad values', () => {
    const defaults = { soundOn: true, seen: false, lastScene: null, dimEyeCare: true, durationMin: 5 };
    expect(loadRestPrefs()).toEqual(defaults);
    localStorage.setItem('tova:restPrefs', '{not json');
    expect(loadRestPrefs()).toEqual(defaults);
    localStorage.setItem('tova:restPrefs', JSON.stringify({ durationMin: 7, lastScene: 'moon', seen: 'yes', soundOn: 0 }));
    expect(loadRestPrefs()).toEqual(defaults);
  });

  it('merges a patch into what is stored', () => {
    localStorage.setItem('tova:restPrefs', JSON.stringify({ soundOn: false, durationMin: 10 }));
    saveRestPrefs({ lastScene: 'sea' });
    expect(loadRestPrefs()).toEqual({ soundOn: false, seen: false, lastScene: 'sea', dimEyeCare: true, durationMin: 10 });
  });
});
