import { describe, expect, it } from 'vitest';
import { bubbleSnap, type BubbleSnapFields } from './bubble_fixture';
import {
  awayCard,
  bubbleCue,
  bubbleName,
  bubblePose,
  bubbleRenders,
  bubbleSettings,
  deriveBubble,
  errorLine,
  guideCard,
  guideClock,
  initialMemory,
  waterCard,
  type BubbleContent,
  type PageMemory,
} from './bubble_model';

function derive(fields: BubbleSnapFields, memory: Partial<PageMemory> = {}, surface = { preview: false, silent: false }) {
  return deriveBubble(bubbleSnap(fields), surface, { ...initialMemory, ...memory });
}

describe('bubble settings', () => {
  const cases: [BubbleSnapFields, Partial<ReturnType<typeof bubbleSettings>>][] = [
    [{}, { cup: 250, guideSec: 20, reduced: false, quickClose: false, largeText: false }],
    [{ cupMl: 50, guideSeconds: 600 }, { cup: 100, guideSec: 300 }],
    [{ cupMl: 1200, guideSeconds: 2.6 }, { cup: 800, guideSec: 5 }],
    [{ cupMl: 333.6 }, { cup: 334 }],
    [{ reducedMotion: true }, { reduced: true, quickClose: true }],
    [{ quickConfirmFeedback: true }, { reduced: false, quickClose: true }],
    [{ fontScale: 150 }, { largeText: true }],
    [{ fontScale: 149 }, { largeText: false }],
  ];
  it.each(cases)('%j', (fields, expected) => {
    expect(bubbleSettings(bubbleSnap(fields).settings)).toMatchObject(expected);
  });
});

describe('mode, action and key', () => {
  const cases: [string, BubbleSnapFields, Partial<PageMemory>, BubbleContent, string, string | null][] = [
    ['water invite', { prompt: {} }, {}, 'invite', 'water', 'p1'],
    ['eyes invite', { prompt: { recommended: 'eyes', types: ['eyes'] } }, {}, 'invite', 'gaze', 'p1'],
    ['guide without a prompt', { guide: { type: 'movement' } }, {}, 'guide', 'movement', 'g1'],
    ['guide opened here over its prompt', { prompt: { recommended: 'eyes' }, guide: {} }, { guideOpenedHere: true }, 'guide', 'gaze', 'p1'],
    [
      'eyes prompt over a background movement guide',
      { prompt: { recommended: 'eyes', types: ['eyes'] }, guide: { type: 'movement' } },
      {},
      'pending',
      'gaze',
      'p1',
    ],
    ['water prompt over a background guide', { prompt: {}, guide: { type: 'movement' } }, {}, 'invite', 'water', 'p1'],
    ['a finished guide is no guide', { prompt: { recommended: 'eyes' }, guide: { step: 'cancelled' } }, {}, 'invite', 'gaze', 'p1'],
    ['away question', { away: {} }, {}, 'away', 'water', 'away_evt_away_1'],
    ['away question already answered here', { away: {} }, { lastResolvedAwayEventId: 'evt_away_1' }, 'invite', 'water', null],
    ['away not asked', { away: { asked: false } }, {}, 'invite', 'water', null],
    ['a prompt wins over the away question', { prompt: {}, away: {} }, {}, 'invite', 'water', 'p1'],
    ['note by message', { prompt: { message: '歇一歇' } }, {}, 'note', 'water', 'p1'],
    ['note without types', { prompt: { types: [] } }, {}, 'note', 'water', 'p1'],
    ['note by kind', { prompt: { kinds: ['evening_summary', 'rhythm'] } }, {}, 'note', 'water', 'p1'],
    ['note while the pet travels', { prompt: {}, tripStatus: 'due' }, {}, 'note', 'water', 'p1'],
    ['away question while the pet travels', { away: {}, tripStatus: 'away' }, {}, 'away', 'water', 'away_evt_away_1'],
    ['kept prompt after the back end cleared it', {}, { keptPrompt: { ...bubbleSnap({ prompt: { id: 'old', recommended: 'movement' } }).prompt! } }, 'invite', 'movement', 'old'],
    ['nothing: the last key and action', {}, { lastKey: 'k9', lastAction: 'gaze' }, 'invite', 'gaze', 'k9'],
  ];
  it.each(cases)('%s', (_name, fields, memory, content, action, key) => {
    const { view } = derive(fields, memory);
    expect([view.content, view.action, view.key]).toEqual([content, action, key]);
  });

  it('note mode and the away question hold together while the pet travels', () => {
    const { view } = derive({ away: {}, tripStatus: 'away' });
    expect(view.awayMode && view.noteMode).toBe(true);
  });

  it('silent turns off the guide, away and note modes', () => {
    const { view } = derive({ guide: {}, away: {}, tripStatus: 'away' }, {}, { preview: false, silent: true });
    expect([view.guideMode, view.awayMode, view.noteMode]).toEqual([false, false, false]);
  });

  it('the preview has its own action, key and corner and no other mode', () => {
    const { view } = derive(
      { prompt: { message: 'x' }, guide: {}, preview: { id: 'preview_1', action: 'movement', position: 'topLeft' } },
      {},
      { preview: true, silent: false },
    );
    expect([view.content, view.action, view.key, view.position, view.guideMode, view.noteMode]).toEqual([
      'preview',
      'movement',
      'preview_1',
      'topLeft',
      false,
      false,
    ]);
  });

  it('keeps the first copy of a prompt and replaces it when another id arrives', () => {
    const first = derive({ prompt: { id: 'a', message: null } });
    const same = deriveBubble(bubbleSnap({ prompt: { id: 'a', message: 'changed' } }), { preview: false, silent: false }, first.memory);
    expect(same.memory.keptPrompt?.message).toBeNull();
    const other = deriveBubble(bubbleSnap({ prompt: { id: 'b' } }), { preview: false, silent: false }, same.memory);
    expect(other.memory.keptPrompt?.id).toBe('b');
  });

  it('latches a note for its key: a later plain copy of the prompt stays a note, a new key starts over', () => {
    const surface = { preview: false, silent: false };
    const note = derive({ prompt: { id: 'a', kinds: ['gentle'] } });
    expect(note.view.noteMode).toBe(true);
    const stays = deriveBubble(bubbleSnap({ prompt: { id: 'a', kinds: ['care'] } }), surface, { ...note.memory, keptPrompt: null });
    expect(stays.view.noteMode).toBe(true);
    const next = deriveBubble(bubbleSnap({ prompt: { id: 'b', kinds: ['care'] } }), surface, stays.memory);
    expect(next.view.noteMode).toBe(false);
  });
});

describe('whether the page draws', () => {
  const cases: [string, BubbleSnapFields, boolean, 'settle' | 'confirmed', boolean][] = [
    ['a prompt', { prompt: {}, active: false }, false, 'settle', true],
    ['held by the back end with a kept prompt', { active: true }, true, 'settle', true],
    ['kept prompt, no longer active', { active: false }, true, 'settle', false],
    ['kept prompt, card still playing', { active: false }, true, 'confirmed', true],
    ['nothing at all, even mid-card', { active: false }, false, 'confirmed', false],
    ['active without anything to show', { active: true }, false, 'settle', true],
  ];
  it.each(cases)('%s', (_name, fields, kept, phase, renders) => {
    const memory = kept ? { keptPrompt: bubbleSnap({ prompt: {} }).prompt } : {};
    const snap = bubbleSnap(fields);
    const { view } = deriveBubble(snap, { preview: false, silent: false }, { ...initialMemory, ...memory });
    expect(bubbleRenders(snap, view, phase)).toBe(renders);
  });

  it('the preview draws only while the back end has a preview', () => {
    const surface = { preview: true, silent: false };
    const withPreview = bubbleSnap({ preview: { id: 'x', action: 'water', position: 'bottomRight' } });
    const without = bubbleSnap({ prompt: {} });
    expect(bubbleRenders(withPreview, deriveBubble(withPreview, surface, initialMemory).view, 'settle')).toBe(true);
    expect(bubbleRenders(without, deriveBubble(without, surface, initialMemory).view, 'settle')).toBe(false);
  });
});

describe('pose art and cue', () => {
  const cases: [string, BubbleSnapFields, Partial<PageMemory>, boolean, string, boolean, string | null][] = [
    ['water invite', { prompt: {} }, {}, false, 'drink', false, 'steam'],
    ['gaze invite: the welcome still, also with motion', { prompt: { recommended: 'eyes' } }, {}, false, 'welcome', true, 'wave'],
    ['movement invite', { prompt: { recommended: 'movement' } }, {}, false, 'stretch', false, 'stretch'],
    ['away question: the peek still', { away: {} }, {}, false, 'peek', true, 'away'],
    ['eyes guide: no cue', { guide: { type: 'eyes' } }, {}, false, 'gaze', false, null],
    ['movement guide', { guide: { type: 'movement' } }, {}, false, 'stretch', false, 'stretch'],
    ['reduced motion: stills', { prompt: {}, reducedMotion: true }, {}, false, 'drink', true, 'steam'],
  ];
  it.each(cases)('%s', (_name, fields, memory, confirmed, pose, still, cue) => {
    const { view } = derive(fields, memory);
    const reduced = fields.reducedMotion ?? false;
    expect(bubblePose(view, confirmed, 'water', reduced)).toEqual({ pose, still });
    expect(bubbleCue(view, 'settle')).toBe(cue);
  });

  it('after a recording the relief kind decides the pose and the cue goes', () => {
    const { view } = derive({ away: {} });
    expect(bubblePose(view, true, 'gaze', false)).toEqual({ pose: 'gaze', still: false });
    expect(bubblePose(view, true, 'movement', true)).toEqual({ pose: 'stretch', still: true });
    expect(bubbleCue(view, 'confirmed')).toBeNull();
    expect(bubbleCue(view, 'exit')).toBeNull();
  });
});

describe('guide clock', () => {
  const guide = { step: 'running' as const, endsAt: 100_000, durationMs: 20_000 };
  const cases: [string, typeof guide, number, number, boolean, number][] = [
    ['at the start', guide, 80_000, 20, false, 4],
    ['half way', guide, 90_000, 10, false, 50],
    ['a fraction left rounds up', guide, 99_800, 1, false, 99],
    ['over', guide, 101_000, 0, true, 100],
    ['awaiting ahead of its end', { ...guide, step: 'awaiting' as never }, 85_000, 15, true, 25],
    ['a clock behind the start', guide, 70_000, 30, false, 4],
  ];
  it.each(cases)('%s', (_name, g, now, remaining, done, progress) => {
    expect(guideClock(g, now)).toMatchObject({ remaining, done, progress });
  });
});

describe('confirmation cards', () => {
  const snap = bubbleSnap({ todayMl: 500, goalMl: 2000, todayVitality: 10 });
  const result = (todayMl: number | undefined, goalMl: number | undefined, vitality: number) =>
    ({ water: todayMl === undefined ? undefined : { todayMl, goalMl }, travel: { todayVitality: vitality } }) as never;

  it('water: the day total and goal from the result, else from before plus a cup', () => {
    expect(waterCard(result(750, 2000, 14), snap, 10, 250)).toEqual({
      headline: '咕咚 · 已记下 250 mL',
      subline: '温水润开，喉咙和身体都松快啦～',
      pills: ['今日 750 / 2000 mL', '+4 活力'],
      reliefKind: 'water',
      reliefPercent: 38,
    });
    const card = waterCard(result(undefined, undefined, 10), snap, 10, 300);
    expect(card.pills).toEqual(['今日 800 / 2000 mL', '已入账']);
    expect(card.reliefPercent).toBe(40);
  });

  it('the relief meter stays between 8 and 100 percent', () => {
    expect(waterCard(result(50, 2000, 0), snap, 0, 100).reliefPercent).toBe(8);
    expect(waterCard(result(5000, 2000, 0), snap, 0, 100).reliefPercent).toBe(100);
    expect(waterCard(result(300, 0, 0), snap, 0, 100).reliefPercent).toBe(100);
  });

  it('guide: the gain, or the day total when nothing was gained', () => {
    expect(guideCard(result(undefined, undefined, 13), 'eyes', 10)).toMatchObject({
      headline: '远眺完成 · 已记下啦',
      pills: ['已远眺', '+3 活力'],
      reliefKind: 'gaze',
      reliefPercent: 100,
    });
    expect(guideCard(result(undefined, undefined, 10), 'movement', 10)).toMatchObject({
      headline: '舒展完成 · 已记下啦',
      subline: '长呼一口气，僵住的肩颈沉下来啦～',
      pills: ['已舒展', '今日活力 10'],
      reliefKind: 'movement',
    });
  });

  const away: [string, string, string[], string, number][] = [
    ['water', '咕咚 · 已记下 250 mL', ['今日 750 mL', '+2 活力'], 'water', 38],
    ['both', '记下啦 · 250 mL & 走动', ['今日 750 mL', '+2 活力'], 'water', 38],
    ['movement', '记下啦 · 活动了一下', ['已活动', '+2 活力'], 'movement', 100],
    ['rest', '知道啦 · 歇了一会儿', ['已好好歇息', '+2 活力'], 'gaze', 100],
  ];
  it.each(away)('away answer %s', (choice, headline, pills, reliefKind, percent) => {
    const card = awayCard(choice as never, result(750, 2000, 12), snap, 10, 250);
    expect(card).toMatchObject({ headline, pills, reliefKind, reliefPercent: percent });
    expect(card.subline).toBe(
      choice === 'rest' ? '离开屏幕歇会儿，眼睛和肩膀也松了口气。' : '身体舒缓了一会儿，已经妥妥记进今日日记啦～',
    );
  });

  it('an away water answer without a day total counts the cup alone', () => {
    expect(awayCard('water', result(undefined, undefined, 10), snap, 10, 250).pills).toEqual(['今日 250 mL', '已入账']);
  });
});

describe('error line', () => {
  const cases: [unknown, string, boolean, string][] = [
    ['保存失败，未写入：磁盘满', '保存失败，请重试', false, '保存失败，未写入：磁盘满'],
    [new Error('网络断了'), '暂时没能排期，请重试', false, '网络断了'],
    [{ code: 1 }, '暂时没能静音，请重试', false, '暂时没能静音，请重试'],
    ['', '取消失败，请重试', false, '取消失败，请重试'],
    ['已有进行中的引导，请先完成', '暂时进不了引导，请重试', false, '这轮引导还没收尾，等它结束或回去确认后再开始。'],
    ['已有进行中的引导，请先完成', '保存失败，请重试', true, '已有进行中的引导，请先完成'],
  ];
  it.each(cases)('%j', (error, fallback, water, text) => {
    expect(errorLine(error, fallback, water)).toBe(text);
  });
});

describe('accessible name', () => {
  const s = bubbleSettings(bubbleSnap().settings);
  it.each([
    ['water invite', { prompt: {} }, '喝水提醒：线。我喝了 250 毫升，或稍后'],
    ['movement invite', { prompt: { recommended: 'movement' } }, '活动提醒：线。好呀，一起伸个懒腰，或稍后'],
    ['pending', { prompt: { recommended: 'eyes' }, guide: { type: 'movement' } }, '远眺提醒：线。可以回到引导，或稍后'],
    ['guide', { guide: { type: 'movement' } }, '活动提醒：线。好呀，一起伸个懒腰，或稍后'],
    ['nothing shown', {}, '休息提醒：线。我喝了 250 毫升，或稍后'],
  ] as [string, BubbleSnapFields, string][])('%s', (_name, fields, name) => {
    const snap = bubbleSnap(fields);
    const { view } = deriveBubble(snap, { preview: false, silent: false }, initialMemory);
    expect(bubbleName(snap, view, '线', s)).toBe(name);
  });

  it('the away question is named by its speaker, the preview as a preview', () => {
    const snap = bubbleSnap({ away: {} });
    const { view } = deriveBubble(snap, { preview: false, silent: false }, initialMemory);
    expect(bubbleName(snap, view, '线', s)).toMatch(/^阿獭探出了小脑袋：你回来啦！刚才不在的 19 分钟里/);
    const p = bubbleSnap({ preview: { id: 'x', action: 'gaze', position: 'topRight' } });
    const pv = deriveBubble(p, { preview: true, silent: false }, initialMemory).view;
    expect(bubbleName(p, pv, '眼睛累啦，陪我望望窗外？', s)).toBe('动作预览：眼睛累啦，陪我望望窗外？。只能关闭，不会写入记录');
  });
});
