// The AI section's tables and pure rules: the quick fills of the chat API,
// tones, feature switches, memory categories, which preset chip is marked,
// the working copy's AI part and the behaviour-profile chips.

import type { AiFeatureToggles, AiProvider, AiSettings, AiTone, BehaviorProfile, Mutable, RhythmSuggestion } from '../../../bridge/snapshot';
import { defaultAiSettings } from '../../../lib/ai_defaults';
import type { Draft } from '../settings_model';

export interface LlmPreset {
  readonly id: string;
  readonly label: string;
  readonly model: string;
  readonly baseUrl: string;
}

/** Quick fills for the chat API; DeepSeek's address is also the stored default. */
export const llmPresets: readonly LlmPreset[] = [
  { id: 'deepseek', label: 'DeepSeek', model: 'deepseek-chat', baseUrl: defaultAiSettings.baseUrl },
  { id: 'openai', label: 'OpenAI', model: 'gpt-4o-mini', baseUrl: 'https://api.openai.com/v1' },
  { id: 'qwen', label: '通义千问', model: 'qwen-plus', baseUrl: 'https://dashscope.aliyuncs.com/compatible-mode/v1' },
];

/** The preset both of whose values the settings hold, else "custom". */
export function markedPreset(ai: Pick<AiSettings, 'baseUrl' | 'model'>): string {
  return llmPresets.find((p) => p.baseUrl === ai.baseUrl && p.model === ai.model)?.id ?? 'custom';
}

export const providerChoices: readonly { value: AiProvider; label: string }[] = [
  { value: 'localAgent', label: '本地 AI Agent' },
  { value: 'ollama', label: '本地 Ollama' },
  { value: 'openaiCompatible', label: '大模型 API' },
];

export const tones: readonly { value: AiTone; label: string; hint: string }[] = [
  { value: 'gentle', label: '温柔伙伴', hint: '像小水獭在旁边轻声说话' },
  { value: 'concise', label: '简洁直白', hint: '只说必要的话，不绕弯' },
  { value: 'poetic', label: '诗意留白', hint: '留一点画面感，不堆砌辞藻' },
];

export const featureSwitches: readonly { key: keyof AiFeatureToggles; label: string; note: string }[] = [
  { key: 'travelStories', label: '旅行专属见闻', note: '出门带回的小票与见闻更贴合目的地与天气' },
  { key: 'receiptInsights', label: '小票深度洞察', note: '收工与周报小票多一句理解，不改变本地统计' },
  { key: 'restOffloadReply', label: '暖屋便签轻回应', note: '在「脑子很乱」时接住那半句话，不展开对话' },
  { key: 'memoryProfile', label: '透明记忆与节奏建议', note: '从近期记录里提炼可查看、可删除的记忆卡' },
  { key: 'ambientCopy', label: '桌面小水獭语境台词', note: '今日提醒与愿望换成更贴合当下的说法' },
  { key: 'quickCapture', label: '随手说一句归置', note: '把自然语言整理成待确认的今日记录' },
];

/** A switch is on unless it holds exactly false. */
export function featureOn(features: Partial<AiFeatureToggles> | null | undefined, key: keyof AiFeatureToggles): boolean {
  return features?.[key] !== false;
}

export const memoryCategories: readonly { value: string; label: string }[] = [
  { value: 'rhythm', label: '作息节奏' },
  { value: 'preference', label: '表达偏好' },
  { value: 'context', label: '近期状态' },
  { value: 'care', label: '关怀习惯' },
];

export function memoryCategoryLabel(category: string): string {
  return memoryCategories.find((c) => c.value === category)?.label ?? category;
}

export function memorySourceLabel(source: string): string {
  return source === 'ai' ? '小水獭整理' : '你亲手记下';
}

/** The AI part as the section reads it: the working copy's, filled from the defaults. */
export function aiOf(draft: Draft): AiSettings {
  const ai = draft.ai as AiSettings | undefined;
  if (!ai) return defaultAiSettings;
  return ai.features ? ai : { ...ai, features: { ...defaultAiSettings.features } };
}

/** Makes sure the working copy has an AI part and its feature switches, then hands it out to change. */
export function ensureAi(draft: Draft): Mutable<AiSettings> {
  if (!draft.ai) draft.ai = JSON.parse(JSON.stringify(defaultAiSettings)) as Mutable<AiSettings>;
  if (!draft.ai.features) draft.ai.features = { ...defaultAiSettings.features };
  return draft.ai;
}

/** The strip of what the recent records say; empty before there is any. */
export function profileChips(profile: BehaviorProfile | null | undefined): string[] {
  if (!profile || !(profile.sampleDays > 0)) return [];
  const chips = [`近 14 天有 ${profile.sampleDays} 天留下记录`];
  if (profile.avgActiveMin > 0) chips.push(`日均专注约 ${Math.round(profile.avgActiveMin)} 分钟`);
  if (typeof profile.avgOffworkHour === 'number' && Number.isFinite(profile.avgOffworkHour)) {
    const hour = Math.min(23, Math.max(0, Math.round(profile.avgOffworkHour)));
    chips.push(`常在 ${String(hour).padStart(2, '0')} 点收尾`);
  }
  if (profile.recentMoodSummary) chips.push(profile.recentMoodSummary);
  return chips;
}

/** The first suggestion still waiting for an answer. */
export function waitingSuggestion(list: readonly RhythmSuggestion[] | null | undefined): RhythmSuggestion | null {
  return list?.find((s) => !s.applied && !s.dismissed) ?? null;
}
