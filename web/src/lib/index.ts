export * from '../bridge/snapshot';
export { defaultAiSettings } from './ai_defaults';
export { careLabels, careTypes, isCareType } from './care';
export { stageNames, stageVitalityThresholds, stageXpThresholds } from './stages';
export { moodLabels, moodLevels, type MoodLevel } from './moods';
export {
  addDays,
  dayKey,
  dayKeyToTime,
  formatClock,
  formatDayKey,
  formatLooseDate,
  formatMinutes,
  formatMonthDay,
  formatMonthDayTime,
  formatSeconds,
  weekKey,
} from './time';
export { clampDailyGoal, countGraphemes, waterConfirmLine } from './text';
export { eventSourceLabel } from './event_source';
export { petPresence, type PetPresence } from './presence';
export { profileCopy, type ProfileCopy } from './profile_copy';
export { applyScenePreset, findScenePreset, scenePresets, type ScenePreset } from './scene_presets';
export {
  awayCapsules,
  awayChoiceArgs,
  awayCupMl,
  awayReturnNote,
  formatAwayDuration,
  type AwayCapsule,
  type AwayChoice,
} from './away';
export { receiptThemeById, receiptThemes, type ReceiptTheme, type ReceiptThemeId } from './receipt_themes';
