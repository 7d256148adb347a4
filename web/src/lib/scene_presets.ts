import type { CareItemSetting, CareType, Mutable, ProfilePreset, Settings, WorkMode } from '../bridge/snapshot';
import { careTypes } from './care';

/** One of the four one-click profiles of the settings page and the first-run guide. */
export interface ScenePreset {
  readonly id: ProfilePreset;
  readonly name: string;
  readonly tag: string;
  readonly description: string;
  readonly workMode: WorkMode;
  readonly dayCutoffHour: number;
  readonly eveningRemindEnabled: boolean;
  readonly eveningRemindHour: number;
  readonly offworkHour: number;
  readonly sound: boolean;
  readonly quickConfirmFeedback: boolean;
  readonly intervalMin: Readonly<Record<CareType, number>>;
  /** Written into every care item, since each one carries the amounts. */
  readonly cupMl: number;
  readonly dailyMl: number;
}

export const scenePresets: readonly ScenePreset[] = [
  {
    id: 'office',
    name: '职场办公',
    tag: '白领 · 双屏会议',
    description: '工作日按排班守候，默认静音防打扰，傍晚 18:00 后开放收工小票',
    workMode: 'schedule',
    dayCutoffHour: 0,
    eveningRemindEnabled: true,
    eveningRemindHour: 21,
    offworkHour: 18,
    sound: false,
    quickConfirmFeedback: false,
    intervalMin: { water: 60, eyes: 30, movement: 60 },
    cupMl: 350,
    dailyMl: 1700,
  },
  {
    id: 'student',
    name: '校园自习',
    tag: '学生 · 考研/课设',
    description: '图书馆静音友好，切换学习语境，23:00 才轻声提醒早点休息',
    workMode: 'unlimited',
    dayCutoffHour: 2,
    eveningRemindEnabled: true,
    eveningRemindHour: 23,
    offworkHour: 22,
    sound: false,
    quickConfirmFeedback: false,
    intervalMin: { water: 60, eyes: 30, movement: 50 },
    cupMl: 350,
    dailyMl: 1700,
  },
  {
    id: 'nightOwl',
    name: '自由夜猫',
    tag: '创业 · 远程/夜作',
    description: '全天陪伴、凌晨 04:00 日切保护跨夜活力与小票，默认关闭晚间催睡',
    workMode: 'unlimited',
    dayCutoffHour: 4,
    eveningRemindEnabled: false,
    eveningRemindHour: 2,
    offworkHour: 1,
    sound: false,
    quickConfirmFeedback: false,
    intervalMin: { water: 60, eyes: 30, movement: 60 },
    cupMl: 350,
    dailyMl: 1700,
  },
  {
    id: 'minimal',
    name: '极简实用',
    tag: '直白数据 · 护眼防忘',
    description: '大白话标签、首页直显喝水与连续久坐、默认轻音提示与快速收起',
    workMode: 'schedule',
    dayCutoffHour: 0,
    eveningRemindEnabled: true,
    eveningRemindHour: 21,
    offworkHour: 17,
    sound: true,
    quickConfirmFeedback: true,
    intervalMin: { water: 60, eyes: 30, movement: 60 },
    cupMl: 500,
    dailyMl: 2000,
  },
];

/** An unknown id falls back to the office preset. */
export function findScenePreset(id: string | null | undefined): ScenePreset {
  return scenePresets.find((preset) => preset.id === id) ?? scenePresets[0];
}

// A care type missing from the map reads on the back end as an item with
// these values, so filling it in here changes nothing but the preset's fields.
const missingCareItem: CareItemSetting = { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 };

/**
 * A new settings record with the preset applied; the switches and every field
 * the preset does not name stay as they were. The caller saves it whole.
 */
export function applyScenePreset(settings: Settings, id: string): Settings {
  const preset = findScenePreset(id);
  const next = structuredClone(settings) as Mutable<Settings>;
  next.profile = preset.id;
  next.work.mode = preset.workMode;
  next.work.dayCutoffHour = preset.dayCutoffHour;
  next.work.eveningRemindEnabled = preset.eveningRemindEnabled;
  next.work.eveningRemindHour = preset.eveningRemindHour;
  next.work.offworkHour = preset.offworkHour;
  next.notify.sound = preset.sound;
  next.notify.quickConfirmFeedback = preset.quickConfirmFeedback;
  for (const type of careTypes) {
    next.care[type] = {
      ...(next.care[type] ?? missingCareItem),
      intervalMin: preset.intervalMin[type],
      cupMl: preset.cupMl,
      dailyMl: preset.dailyMl,
    };
  }
  return next;
}
