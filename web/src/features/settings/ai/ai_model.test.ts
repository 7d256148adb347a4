import { describe, expect, it } from 'vitest';
import { defaultAiSettings } from '../../../lib/ai_defaults';
import { llmPresets, markedPreset, profileChips } from './ai_model';

describe('preset chips', () => {
  const openai = llmPresets.find((p) => p.id === 'openai')!;
  it.each([
    ['the stored default is DeepSeek', defaultAiSettings.baseUrl, defaultAiSettings.model, 'deepseek'],
    ['both values of OpenAI', openai.baseUrl, 'gpt-4o-mini', 'openai'],
    ['OpenAI with another model', openai.baseUrl, 'gpt-4o', 'custom'],
    ['another address with a preset model', 'http://127.0.0.1:9/v1', 'gpt-4o-mini', 'custom'],
  ])('%s', (_name, baseUrl, model, marked) => {
    expect(markedPreset({ baseUrl, model })).toBe(marked);
  });

  it('every preset address is a /v1 address', () => {
    for (const p of llmPresets) expect(p.baseUrl).toMatch(/^https:\/\/.+\/v1$/);
  });
});

describe('behaviour profile chips', () => {
  const base = {
    sampleDays: 5,
    avgActiveMin: 0,
    avgOffworkHour: null,
    waterConfirmRate: null,
    eyesConfirmRate: null,
    movementConfirmRate: null,
    snoozePeakHours: [],
    strongestCare: null,
    weakestCare: null,
    recentMoodSummary: null,
  };
  it('shows only what is known; nothing before the first recorded day', () => {
    expect(profileChips({ ...base, sampleDays: 0, avgActiveMin: 90 })).toEqual([]);
    expect(profileChips(base)).toEqual(['近 14 天有 5 天留下记录']);
    expect(profileChips({ ...base, avgActiveMin: 132, avgOffworkHour: 7, recentMoodSummary: '最近心情平稳' })).toEqual([
      '近 14 天有 5 天留下记录',
      '日均专注约 132 分钟',
      '常在 07 点收尾',
      '最近心情平稳',
    ]);
  });
});
