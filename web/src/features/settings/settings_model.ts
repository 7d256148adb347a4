// The settings page's pure rules: the section table, the client check of the
// working copy, how client and server errors meet, the tray status line and
// the overview's summaries. Components only draw what these return.

import type { FieldError, Mutable, PageRoute, Settings, Snapshot } from '../../bridge/snapshot';
import { careLabels, careTypes } from '../../lib/care';
import { receiptThemeById } from '../../lib/receipt_themes';
import type { IconName } from '../../ui/icon_set';

export interface SettingsSection {
  readonly key: string;
  readonly label: string;
  readonly icon: IconName;
}

export const settingsSections: readonly SettingsSection[] = [
  { key: 'overview', label: '总览', icon: 'home' },
  { key: 'reminders', label: '提醒', icon: 'droplet' },
  { key: 'work', label: '工作时间', icon: 'clock' },
  { key: 'ai', label: 'AI 与理解', icon: 'star' },
  { key: 'privacy', label: '隐私', icon: 'shield' },
  { key: 'notify', label: '通知与声音', icon: 'bell' },
  { key: 'data', label: '本地数据', icon: 'folder' },
  { key: 'access', label: '辅助功能', icon: 'sun' },
  { key: 'about', label: '关于', icon: 'book' },
];

/** The sections that edit a working copy, show the save bar and guard leaving. */
export const workingCopySections: ReadonlySet<string> = new Set(['reminders', 'work', 'ai', 'privacy', 'notify', 'access']);

/** A missing or unknown section is the overview. */
export function sectionKey(param: string | null | undefined): string {
  return settingsSections.some((s) => s.key === param) ? (param as string) : 'overview';
}

export type Draft = Mutable<Settings>;

/** A deep copy the page may change freely. */
export function copySettings(settings: Settings): Draft {
  return JSON.parse(JSON.stringify(settings)) as Draft;
}

/**
 * The working copy once launch at login changed outside the page (in the
 * desktop's own start-up settings) from `taken`, the value the copy took, to
 * `now`: the switch follows while the user has not touched it, so that a
 * save does not undo what was just done there. Every other field stays as
 * the user left it.
 */
export function followOutsideLaunch(draft: Draft, taken: boolean, now: boolean): Draft {
  if (taken === now || draft.desktop.launchAtLogin !== taken) return draft;
  const next = copySettings(draft);
  next.desktop.launchAtLogin = now;
  return next;
}

export function sameSettings(a: Settings, b: Settings): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

function finite(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function outside(value: unknown, min: number, max: number): boolean {
  return !finite(value) || value < min || value > max;
}

/** The problems the page finds itself, in the order they are checked. */
export function checkSettings(s: Settings): FieldError[] {
  const errors: FieldError[] = [];
  for (const type of careTypes) {
    const interval = s.care[type]?.intervalMin;
    const path = `care.${type}.intervalMin`;
    if (outside(interval, 5, 240)) errors.push({ path, message: '间隔需在 5—240 分钟之间' });
    else if ((interval as number) % 5 !== 0) errors.push({ path, message: '间隔需为 5 的倍数' });
  }
  if (outside(s.guideSeconds, 5, 300)) errors.push({ path: 'guideSeconds', message: '引导时长需在 5—300 秒之间' });
  if (outside(s.care.water?.cupMl, 100, 800)) errors.push({ path: 'care.water.cupMl', message: '杯子容量需在 100—800 毫升之间' });
  if (outside(s.care.water?.dailyMl, 500, 5000)) {
    errors.push({ path: 'care.water.dailyMl', message: '每日饮水目标需在 500—5000 毫升之间' });
  }
  const volume = s.notify?.volume;
  if (typeof volume === 'number' && (volume < 0 || volume > 100)) {
    errors.push({ path: 'notify.volume', message: '音量需在 0—100% 之间' });
  }
  if (s.ai && outside(s.ai.timeoutSec, 5, 60)) errors.push({ path: 'ai.timeoutSec', message: '请求超时需在 5—60 秒之间' });
  return errors;
}

/** Client errors first; a server error on the same path takes over that entry's message. */
export function mergeErrors(client: readonly FieldError[], server: readonly FieldError[]): FieldError[] {
  const merged = client.map((e) => ({ ...e }));
  for (const error of server) {
    const at = merged.findIndex((e) => e.path === error.path);
    if (at >= 0) merged[at] = { path: error.path, message: error.message };
    else merged.push({ ...error });
  }
  return merged;
}

export function errorAt(errors: readonly FieldError[], path: string): string | undefined {
  return errors.find((e) => e.path === path)?.message;
}

/** The leave guard lets only the same settings section through. */
export function staysOnSection(target: PageRoute, section: string): boolean {
  return target.page === 'settings' && sectionKey(target.param) === section;
}

/** The words the tray shows beside its icon, first match wins. */
export function trayStatusLine(snap: Snapshot, settings: Settings = snap.settings): string {
  const runtime = snap.runtime;
  if (runtime.paused) return '🦦 歇着';
  if (runtime.meeting || (settings.notify.meetingMute && runtime.autoMeeting)) return '🎙️ 会议勿扰';
  if (runtime.muteUntil !== null && runtime.muteUntil > snap.now) return '🔕 今日静音';
  if (runtime.snoozeUntil !== null && runtime.snoozeUntil > snap.now) return '⏳ 稍后提醒';
  if (snap.travel?.active) return '🦦 外出探险中';
  switch (snap.pet?.life?.activity) {
    case 'read':
      return '🦦 看书';
    case 'gaze':
      return '🦦 远眺';
    case 'idle':
      return '🦦 发呆';
    case 'nap':
      return '🦦 打盹';
    default:
      return '🦦 在草地';
  }
}

export const workModeWords: Readonly<Record<string, string>> = { schedule: '按计划', unlimited: '不限时', manual: '手动' };
export const providerWords: Readonly<Record<string, string>> = {
  disabled: '未选择接入方式',
  openaiCompatible: '大模型 API',
  ollama: '本地 Ollama',
  localAgent: '本地 AI Agent',
};

/** The city the weather note uses: the user's own, else the travel home's. */
export function knownCity(snap: Snapshot, settings: Settings = snap.settings): string | null {
  const own = (settings.userCity ?? '').trim();
  if (own) return own;
  const home = snap.travel?.home?.city?.trim();
  return home ? home : null;
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

export function hourLabel(hour: number): string {
  return `${two(hour)}:00`;
}

/**
 * A clock time as typed in a time field, as "HH:MM" in 24 hours: "9:05",
 * "09:05" and "0905" are the same time; anything else (a time past 23:59,
 * "9 AM", half a time) is none.
 */
export function parseClockText(text: string): string | null {
  const m = /^(\d{1,2}):?(\d{2})$/.exec(text.trim().replace('：', ':'));
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  if (h > 23 || min > 59) return null;
  return `${two(h)}:${two(min)}`;
}

/** The summary line under each overview tile, by section key. */
export function tileSummaries(snap: Snapshot): Record<string, string> {
  const s = snap.settings;
  const on = careTypes.filter((t) => s.care[t]?.enabled);
  const reminders =
    on.length === 0
      ? '全部关怀已关闭'
      : `${on.map((t) => `${careLabels[t]} ${s.care[t]!.intervalMin} 分`).join(' · ')} · 水杯 ${s.care.water?.cupMl ?? 250} mL`;
  const city = knownCity(snap);
  const tray = snap.trayHost === 'missing' ? '桌面无托盘' : `托盘${s.desktop.trayShowStatus !== false ? '显示状态' : '仅图标'}`;
  const notify = `${tray}${city ? ` · 城市 ${city}` : ''} · 桌面提醒${
    s.notify.inApp ? '开' : '关'
  }`;
  const cutoff = s.work.dayCutoffHour ?? 0;
  const work = `${s.work.mode === 'schedule' ? `按计划 · ${s.work.days.length} 个工作日` : workModeWords[s.work.mode] ?? s.work.mode}${
    cutoff > 0 ? ` · 凌晨 ${two(cutoff)}:00 日切` : ''
  }`;
  const provider = providerWords[s.ai?.provider] ?? s.ai?.provider ?? '';
  const ai = s.ai?.enabled ? `${provider} · ${snap.ai?.ready ? '已就绪' : '参数待补全'}` : '未开启 · 推荐本地 Agent 免 Key 连接';
  const theme = s.desktop.theme === 'night' ? '夜晚' : s.desktop.theme === 'day' ? '白天' : '自动';
  const receipt = !s.desktop.receiptTheme || s.desktop.receiptTheme === 'auto' ? '随内容触发' : receiptThemeById(s.desktop.receiptTheme).name;
  return {
    reminders,
    notify,
    work,
    ai,
    privacy: s.privacy.detectionEnabled ? '本地活动检测已开启' : '本地活动检测已关闭',
    access: `字号 ${s.access.fontScale}% · 天色${theme} · 小票${receipt}`,
    data: '导出备份、导入与删除',
    about: `版本 v${snap.appVersion} · 使用帮助与反馈`,
  };
}

/** Cups of the daily goal: at least one when a cup size is known. */
export function cupsForGoal(dailyMl: number, cupMl: number): number {
  if (!(cupMl > 0)) return 0;
  return Math.max(1, Math.round(dailyMl / cupMl));
}

/** Water level of the cup drawing, in pixels. */
export function cupLevel(cupMl: unknown): number {
  const size = finite(cupMl) ? Math.min(800, Math.max(100, cupMl)) : 250;
  return 14 + 40 * ((size - 100) / 700);
}

export const cityPebbles: readonly string[] = ['北京', '上海', '杭州', '深圳', '成都', '广州'];

/** The pebble a typed city marks: trimmed, with one trailing "市" dropped. */
export function activePebble(text: string | null | undefined): string | null {
  const city = (text ?? '').trim().replace(/市$/, '');
  return cityPebbles.includes(city) ? city : null;
}

/** What the city field stores: the text as typed, or null when blank. */
export function storedCity(text: string): string | null {
  return text.trim() === '' ? null : text;
}

export type Corner = 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';

/** The corner an arrow key moves to on the corner board; null for other keys. */
export function cornerAfterKey(corner: Corner, key: string): Corner | null {
  const top = corner.startsWith('top');
  const left = corner.endsWith('Left');
  const build = (t: boolean, l: boolean): Corner => `${t ? 'top' : 'bottom'}${l ? 'Left' : 'Right'}` as Corner;
  if (key === 'ArrowUp' || key === 'ArrowDown') return build(!top, left);
  if (key === 'ArrowLeft' || key === 'ArrowRight') return build(top, !left);
  return null;
}

