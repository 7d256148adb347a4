import { describe, expect, it } from 'vitest';
import type { AmbientCopyCache } from '../../bridge/snapshot';
import {
  aiLine,
  defaultLines,
  formatCountdown,
  goalLine,
  lineHash,
  speechLine,
  timingCueLine,
  type CareAction,
  type SpeechInput,
} from './lines';

// Local noon, so the day key does not depend on the machine's zone.
const NOON = new Date(2025, 2, 12, 12, 0, 0).getTime();

function cache(fields: Partial<AmbientCopyCache> = {}): AmbientCopyCache {
  return {
    date: '2025-03-12',
    slot: 'am',
    waterLines: ['水一', '水二', '水三'],
    eyesLines: ['眼一', '眼二'],
    movementLines: [],
    wish: null,
    restMicroAction: null,
    generatedAt: 0,
    ...fields,
  };
}

function input(fields: Partial<SpeechInput> = {}): SpeechInput {
  return {
    mode: 'invite',
    action: 'water',
    key: 'p1',
    now: NOON,
    ai: null,
    settings: { work: { dayCutoffHour: 0 }, ai: { features: { ambientCopy: true } } },
    prompt: null,
    guide: null,
    ...fields,
  };
}

describe('timing-cue line', () => {
  const cases: [CareAction, string | null, string | null, string | null][] = [
    ['water', 'post_meeting', 'seated_micro', '刚讲完一阵话，先润润嗓子喝口水吧～'],
    ['gaze', 'post_meeting', null, '长谈刚告一段落，让眼睛看远一点歇口气吧～'],
    // The cue wins over the hint; the seated line is never reached.
    ['movement', 'post_meeting', 'seated_micro', '刚结束一轮沟通，顺手松松肩膀伸个懒腰吧～'],
    ['water', 'cpu_gap', null, '正好趁这会儿小空档，端起杯子喝口水吧～'],
    ['gaze', 'cpu_gap', 'eyes_dim', '手头正好有小空档，抬头望望远处歇歇眼吧～'],
    ['movement', 'cpu_gap', null, '趁这几十秒小空档，慢慢转转肩颈松一口气吧～'],
    ['water', 'steady', 'seated_micro', null],
    ['gaze', 'steady', 'seated_micro', '对着小屏久了容易累，顺手望望远处歇二十秒吧～'],
    ['movement', 'micro_pause', 'seated_micro', '不方便起身也没关系，在座位上轻轻转转肩颈就好～'],
    ['gaze', 'app_switch', 'eyes_dim', '天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～'],
    ['water', 'app_switch', 'eyes_dim', null],
    ['movement', null, 'eyes_dim', null],
    ['water', null, 'breathe', '刚切了不少事，先喝口温水慢半拍吧～'],
    ['gaze', 'stretch', 'breathe', '脑子刚绷着转了阵子，看看远处让念头松一松吧～'],
    ['movement', null, 'breathe', null],
    ['gaze', 'steady', 'stretch', null],
    ['gaze', null, null, null],
    ['water', 'constructor', 'toString', null],
  ];
  it.each(cases)('%s with cue %s and hint %s', (action, cue, hint, line) => {
    expect(timingCueLine(action, cue, hint)).toBe(line);
  });

  it("falls back to the context view's rest hint only when the prompt has none", () => {
    expect(timingCueLine('gaze', 'steady', null, 'eyes_dim')).toBe('天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～');
    expect(timingCueLine('gaze', 'steady', 'breathe', 'eyes_dim')).toBe('脑子刚绷着转了阵子，看看远处让念头松一松吧～');
  });
});

describe('line hash', () => {
  // An independent reference in exact integers.
  const reference = (text: string) => {
    let h = 0n;
    for (let i = 0; i < text.length; i += 1) h = (h * 31n + BigInt(text.charCodeAt(i))) % 2n ** 32n;
    return Number(h);
  };
  it.each(['', 'abc', 'p_1736400000000_water', '喝水提醒', 'away_evt_away_12', '😀 emoji'])('%j', (text) => {
    expect(lineHash(text)).toBe(reference(text));
  });
  it('matches the well-known string hash for ASCII', () => {
    expect(lineHash('abc')).toBe(96354);
  });
});

describe('countdown', () => {
  const cases: [number, string][] = [
    [0.2, '00:01'],
    [75, '01:15'],
    [65, '01:05'],
    [0, '00:00'],
    [-3, '00:00'],
    [59.001, '01:00'],
    [300, '05:00'],
    [6000, '100:00'],
  ];
  it.each(cases)('%s s reads %s', (seconds, text) => {
    expect(formatCountdown(seconds)).toBe(text);
  });
});

describe('AI line', () => {
  const ai = { ready: true, ambientCache: cache() };
  it('picks the line by the hash of the appearance key, and of the action without one', () => {
    const key = 'prompt_42';
    expect(aiLine({ ...input({ key, ai }) })).toBe(['水一', '水二', '水三'][lineHash(key) % 3]);
    expect(aiLine({ ...input({ key: null, ai, action: 'gaze' }) })).toBe(['眼一', '眼二'][lineHash('gaze') % 2]);
  });

  const off: [string, Partial<SpeechInput>][] = [
    ['AI not ready', { ai: { ready: false, ambientCache: cache() } }],
    ['no cache', { ai: { ready: true, ambientCache: null } }],
    ['switch off', { ai, settings: { work: { dayCutoffHour: 0 }, ai: { features: { ambientCopy: false } } } }],
    ['yesterday', { ai: { ready: true, ambientCache: cache({ date: '2025-03-11' }) } }],
    ['empty list', { ai, action: 'movement' }],
  ];
  it.each(off)('none when %s', (_name, fields) => {
    expect(aiLine(input(fields))).toBeNull();
  });

  it('counts a cache from the calendar day before as today before the cutoff hour', () => {
    const early = new Date(2025, 2, 13, 3, 0, 0).getTime();
    const yesterdays = { ready: true, ambientCache: cache({ date: '2025-03-12' }) };
    expect(aiLine(input({ now: early, ai: yesterdays, settings: { work: { dayCutoffHour: 4 } } }))).not.toBeNull();
    expect(aiLine(input({ now: early, ai: yesterdays, settings: { work: { dayCutoffHour: 0 } } }))).toBeNull();
    // A cutoff beyond six hours is held at six.
    expect(aiLine(input({ now: new Date(2025, 2, 13, 6, 30).getTime(), ai: yesterdays, settings: { work: { dayCutoffHour: 9 } } }))).toBeNull();
  });
});

describe('speech line', () => {
  const ai = { ready: true, ambientCache: cache() };
  const cases: [string, Partial<SpeechInput>, string][] = [
    ['away', { mode: 'away', awayLine: '你回来啦！', ai }, '你回来啦！'],
    ['guide running', { mode: 'guide', guideRemaining: 75, guideDone: false }, '01:15'],
    ['guide done', { mode: 'guide', guideRemaining: 30, guideDone: true }, '时间到啦，刚才放松好了吗？'],
    ['note with a message', { mode: 'note', prompt: { message: '今天辛苦啦', timingCue: null, restHint: null } }, '今天辛苦啦'],
    ['note without one', { mode: 'note', prompt: { message: null, timingCue: 'cpu_gap', restHint: null } }, '忙了一阵啦，抬头望望远处歇口气吧～'],
    ['pending running', { mode: 'pending', guide: { type: 'movement', step: 'running' } }, '我正在陪你「活动」计时中…'],
    ['pending awaiting', { mode: 'pending', guide: { type: 'eyes', step: 'awaiting' } }, '刚才的「远眺」还在等你告诉我结果呢～'],
    ['pending without a guide', { mode: 'pending', guide: null }, '我正在陪你「这轮」计时中…'],
    [
      'AI line before the cue',
      { ai, key: 'k', prompt: { message: null, timingCue: 'post_meeting', restHint: null } },
      ['水一', '水二', '水三'][lineHash('k') % 3],
    ],
    [
      'cue line without AI',
      { prompt: { message: null, timingCue: 'post_meeting', restHint: null } },
      '刚讲完一阵话，先润润嗓子喝口水吧～',
    ],
    ['context hint', { action: 'gaze', contextRestHint: 'eyes_dim', prompt: { message: null, timingCue: 'steady', restHint: null } }, '天色暗下来啦，让眼睛离开亮屏缓一小会儿吧～'],
    ['default', { action: 'movement' }, '坐久啦，一起伸个懒腰吧？'],
    ['preview ignores AI and cues', { mode: 'preview', action: 'gaze', ai, prompt: { message: null, timingCue: 'cpu_gap', restHint: null } }, defaultLines.gaze],
  ];
  it.each(cases)('%s', (_name, fields, line) => {
    expect(speechLine(input(fields))).toBe(line);
  });
});

describe('goal line', () => {
  const cases: [number, string, number, string][] = [
    [0, 'day', 0, '你今天写下「读书」，还没做也没关系，我一直替你记着。'],
    [1, 'week', 0, '「读书」是你这周想做的事，想到了就顺手做一下吧。'],
    [2, 'day', 0, '那件「读书」还在等你，不用急，挑个顺手的时候就好。'],
    [3, 'week', 0, '「读书」我一直没忘，等你哪天有空，我们一起把它做掉。'],
    [4, 'day', 0, '你今天写下「读书」，还没做也没关系，我一直替你记着。'],
    [0, 'week', 2, '「读书」还留着，没做也没关系，我一直替你记着。'],
    [1, 'day', 1, '那件「读书」还在等你，不用急，挑个顺手的时候就好。'],
    [2, 'day', 5, '我还记着你想做的「读书」，哪天有空我们把它做掉。'],
    [-1, 'day', 3, '那件「读书」还在等你，不用急，挑个顺手的时候就好。'],
    [7, 'day', 3, '「读书」先放在这儿，你什么时候想起来了都算数。'],
  ];
  it.each(cases)('position %s, scope %s, %s days past', (index, scope, daysPast, line) => {
    expect(goalLine({ text: '读书', scope, daysPast }, index)).toBe(line);
  });
});
