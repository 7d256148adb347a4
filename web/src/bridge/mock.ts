// The development imitation of the back end, loaded only when the page
// address carries the query flag "mock". It keeps its own state in memory,
// answers every command of the back end's table with the same argument keys
// and result shapes, ticks once a second and sends snapshots to the page. It
// only has to be close enough to drive the pages: the back end is right
// wherever the two differ.

import type { HostBridge } from './bridge';
import { COMMANDS, type CommandArgs, type CommandName } from './commands';
import {
  DAY_KEY_REFUSAL,
  dayEventsAnswer,
  historyWindow,
  isDayKey,
  isRecordFilter,
  RECORD_FILTERS,
  recordAnswer,
  recordsAnswer,
} from './historyReads';
import type { InstallProgress, UpdateProgress, UpdateState } from './events';
import { Listeners } from './listeners';
import { START_AHEAD_REFUSAL, revisedStartTooFarAhead, revisedTimes, startTooFarAhead, timesBroughtToNow } from './recordStart';
import fixedSnapshot from './mockSnapshot.json';
import type { CareType, FieldError, PageRoute, PlaceSnapshot, Snapshot } from './snapshot';

const FAIL_TEXT = '模拟保存失败，请重试';
const PERSIST_KEY = 'tova:mock-scene';
const MINUTE = 60_000;
const CARE_TYPES: readonly CareType[] = ['water', 'eyes', 'movement'];
const CARE_NAMES: Readonly<Record<CareType, string>> = { water: '喝水', eyes: '远眺', movement: '活动' };
const CARE_ACTIONS: Readonly<Record<CareType, string>> = { water: '给自己倒了杯水', eyes: '趴到窗边望了望', movement: '跟着伸了个懒腰' };
const ONE_LINE: Readonly<Record<CareType, string>> = {
  water: '你喝了口水，伙伴也给自己倒了杯水。',
  eyes: '你看了看远处，伙伴也趴到窗边望了望。',
  movement: '你起身活动了，伙伴也跟着伸了个懒腰。',
};
/** Care mode names of the development snapshot. */
export const MOCK_MODE_LABELS: Readonly<Record<string, string>> = {
  normal: '关怀中',
  allOff: '尚未启用提醒',
  paused: '已暂停',
  unknown: '手动模式',
  away: '离开中',
  outside: '工作时间外',
  meeting: '会议中',
  muted: '今天已静音',
  snoozed: '稍后提醒',
  guide: '引导中',
};
const STAGE_NAMES = ['初遇', '熟悉', '结伴', '默契', '知己'];
const STAGE_VITALITY = [0, 80, 240, 600, 1200];
const STAGE_XP = [0, 120, 400, 1000, 2000];
const WEATHER_SAMPLES: Readonly<Record<string, { tempC: number; label: string; code: number }>> = {
  rain: { tempC: 15, label: '下雨', code: 61 },
  snow: { tempC: -1, label: '下雪', code: 71 },
  cold: { tempC: 3, label: '偏冷', code: 3 },
  hot: { tempC: 35, label: '偏热', code: 0 },
  windy: { tempC: 18, label: '大风', code: 3 },
  clear: { tempC: 22, label: '晴', code: 0 },
  cloudy: { tempC: 19, label: '多云', code: 2 },
};

/** Names the mock answers beyond the back end's table. */
export const MOCK_ONLY_COMMANDS = ['travel_random_destination'] as const;
export type MockCommand = CommandName | (typeof MOCK_ONLY_COMMANDS)[number];

const DEMO_CITY = '上海市';
const DEMO_PLACES: readonly (PlaceSnapshot & { distanceM: number; bearingDeg: number; band: number; cost: number; durationMs: number })[] = [
  { provider: 'demo', providerId: 'demo-river', name: '滨江步道公园', category: 'water', lat: 31.2397, lon: 121.4998, admin: DEMO_CITY, country: '中国', distanceM: 1800, bearingDeg: 60, band: 1, cost: 10, durationMs: 20 * MINUTE },
  { provider: 'demo', providerId: 'demo-garden', name: '街角小花园', category: 'green', lat: 31.2281, lon: 121.4702, admin: DEMO_CITY, country: '中国', distanceM: 600, bearingDeg: 200, band: 0, cost: 5, durationMs: 12 * MINUTE },
  { provider: 'demo', providerId: 'demo-wharf', name: '老码头', category: 'old', lat: 31.2211, lon: 121.5051, admin: DEMO_CITY, country: '中国', distanceM: 3600, bearingDeg: 120, band: 2, cost: 20, durationMs: 35 * MINUTE },
  { provider: 'demo', providerId: 'demo-gallery', name: '仓库美术馆', category: 'museum', lat: 31.2123, lon: 121.4578, admin: DEMO_CITY, country: '中国', distanceM: 2700, bearingDeg: 230, band: 1, cost: 15, durationMs: 28 * MINUTE },
];
const HOME_FIXES = [
  { label: '按网络大致定位', city: DEMO_CITY, region: '上海', country: '中国', lat: 31.2304, lon: 121.4737, source: 'ip' },
  { label: '人民广场', city: DEMO_CITY, region: '上海', country: '中国', lat: 31.2335, lon: 121.4757, source: 'manual' },
  { label: '徐家汇', city: DEMO_CITY, region: '上海', country: '中国', lat: 31.1955, lon: 121.4368, source: 'manual' },
];
const AGENT_PRESETS = [
  { id: 'claude', name: 'Claude Code', protocol: 'acp', pkg: '@zed-industries/claude-code-acp', installed: true },
  { id: 'kimi', name: 'Kimi CLI', protocol: 'acp', pkg: '', installed: true },
  { id: 'codex', name: 'Codex CLI', protocol: 'native', pkg: '@openai/codex', installed: false },
  { id: 'qoder', name: 'Qoder CLI', protocol: 'native', pkg: '', installed: false },
];
const OLLAMA_MODELS = ['qwen2.5:7b', 'deepseek-r1:8b'];

/** A JSON copy the mock may change freely. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type State = any;

function clone<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function text(value: unknown, name: string, cmd: string): string {
  if (typeof value !== 'string') throw `命令 ${cmd} 缺少参数 ${name}`;
  return value;
}

function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

function dayKey(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

function queryFlag(name: string): string | null {
  try {
    const params = new URLSearchParams(location.search);
    return params.has(name) ? params.get(name) ?? '' : null;
  } catch {
    return null;
  }
}

function storageGet(area: 'local' | 'session', key: string): string | null {
  try {
    return (area === 'local' ? localStorage : sessionStorage).getItem(key);
  } catch {
    return null;
  }
}

function storageSet(key: string, value: string): void {
  try {
    sessionStorage.setItem(key, value);
  } catch {
    // the persisted journey state is a convenience
  }
}

/** The settings problems the back end reports for ranges the page does not check itself. */
function settingsProblems(settings: State): FieldError[] {
  const problems: FieldError[] = [];
  for (const type of CARE_TYPES) {
    const v = settings?.care?.[type]?.intervalMin;
    if (typeof v !== 'number' || v < 5 || v > 240 || v % 5 !== 0) problems.push({ path: `care.${type}.intervalMin`, message: '间隔需在 5—240 分钟之间，且为 5 的倍数' });
  }
  if (settings?.work?.mode === 'schedule') {
    if (!Array.isArray(settings.work.ranges) || settings.work.ranges.length === 0) problems.push({ path: 'work.ranges', message: '至少保留一个工作时间段' });
    if (!Array.isArray(settings.work.days) || settings.work.days.length === 0) problems.push({ path: 'work.days', message: '至少选择一个工作日' });
    (settings.work.ranges ?? []).forEach((r: State, i: number) => {
      if (r.start === r.end) problems.push({ path: `work.ranges.${i}`, message: '开始与结束不能相同' });
    });
  }
  return problems;
}

type PromptLike = { at: number; types: readonly CareType[] };

/**
 * The confirmations of the prompt's types already stored with a start at or after its time when it is
 * made (stamped by a clock since set back, or by another computer's clock ahead): not made for it.
 */
export function storedAhead(prompt: PromptLike, events: readonly State[]): string[] {
  return events.filter((e) => prompt.types.some((t) => confirmsSince(e, t, prompt.at))).map((e) => e.id);
}

/** Whether `e` is a confirmation of `type` started at or after `at`. */
function confirmsSince(e: State, type: CareType, at: number): boolean {
  return e.confirmedByUser && e.types.includes(type) && e.startTime >= at;
}

/**
 * The program's rule: a prompt leaves once every care it names has a confirmation made for it, started
 * between the prompt and now and not one set aside when it was made. One that names no care (a rhythm
 * or evening note) stays until it is answered or dismissed.
 */
export function promptAnswered(prompt: PromptLike, events: readonly State[], now: number, setAside: readonly string[]): boolean {
  return (
    prompt.types.length > 0 &&
    prompt.types.every((t) => events.some((e) => confirmsSince(e, t, prompt.at) && e.startTime <= now && !setAside.includes(e.id)))
  );
}

export class MockHost {
  private state: State;
  private pendingRoute: PageRoute | null = null;
  private update: UpdateState | null = null;
  private readonly failing = new Set<string>();
  private readonly delays = new Map<string, number>();
  private timer: ReturnType<typeof setInterval> | null = null;
  private frozen = false;
  private seq = 0;
  private pendingImport: State | null = null;
  private downloadCancel: (() => void) | null = null;
  private installCancel: (() => void) | null = null;
  private marks = { chargeAt: 0, celebrationAt: 0 };
  // The prompt last made and the confirmations it set aside then.
  private promptMade = { id: '', setAside: [] as string[] };
  private contextView: State | undefined;
  // The stored events' revision: raised whenever the list is replaced, which
  // every change of it does (the mock never changes the list in place).
  private revision = 0;
  private revisedList: unknown = null;
  receiptSize = { width: 420, height: 860 };
  publishCount = 0;
  private readonly persist = queryFlag('persist') !== null;

  readonly snapshots = new Listeners<Snapshot>();
  readonly navigations = new Listeners<PageRoute>();
  readonly installProgress = new Listeners<InstallProgress>();
  readonly updateProgress = new Listeners<UpdateProgress>();
  readonly updateStates = new Listeners<UpdateState>();

  constructor() {
    this.state = MockHost.startState();
    if (this.persist) this.readPersisted();
  }

  private static startState(): State {
    const now = Date.now();
    const s: State = clone(fixedSnapshot);
    s.now = now;
    s.onboardingDone = true;
    s.activity = 'active';
    s.runtime = { ...s.runtime, activity: 'active', snoozeUntil: null, muteUntil: null, meetingUntil: null, paused: false, meeting: false };
    s.capabilities = { notifications: 'granted', detection: 'available', autostart: false, tray: true, imageClipboard: false };
    s.trayHost = 'present';
    s.pet = {
      ...s.pet,
      pose: 'calm',
      daily: [{ id: 'life_mock_1', at: now - 40 * MINUTE, text: '在窗边晒了会儿太阳', kind: 'life' }],
      wish: '想去看看楼下的树',
      wishDate: dayKey(now),
      wishAnswered: null,
      wishAnsweredAt: null,
    };
    s.journeyIdentityResolved = false;
    s.prompt = null;
    s.guide = null;
    s.away = null;
    s.charge = null;
    s.celebration = null;
    s.undo = null;
    s.cloud = { active: false, position: s.settings.notify.cloudPosition ?? 'bottomRight', preview: null };
    s.receipt = { active: false, queued: false, receipt: null, daily: null, weekly: null, offworkPrintedToday: false };
    s.travel = { ...s.travel, active: null, candidates: DEMO_PLACES.map((p) => ({ ...p, unlocked: true })) };
    for (const type of CARE_TYPES) {
      const item = s.care.items[type];
      if (item) s.care.items[type] = { ...item, elapsedMs: Math.min(item.elapsedMs ?? 0, item.intervalMin * MINUTE), lastConfirmedAt: now - (item.elapsedMs ?? 0) };
    }
    return s;
  }

  private readPersisted(): void {
    const raw = storageGet('session', PERSIST_KEY);
    if (!raw) return;
    try {
      const kept = JSON.parse(raw) as State;
      for (const key of ['displayCollectionId', 'activeJourneyId', 'journeyIdentityResolved']) if (key in kept) this.state[key] = kept[key];
      if (kept.journeyProgress) this.state.growth = { ...this.state.growth, journeys: kept.journeyProgress };
      if (kept.discoveries) this.state.growth = { ...this.state.growth, collection: kept.discoveries };
    } catch {
      // a broken copy is ignored
    }
  }

  private writePersisted(): void {
    const s = this.state;
    storageSet(
      PERSIST_KEY,
      JSON.stringify({
        journeyProgress: s.growth?.journeys ?? [],
        discoveries: s.growth?.collection ?? [],
        activeJourneyId: s.activeJourneyId,
        displayCollectionId: s.displayCollectionId,
        journeyIdentityResolved: s.journeyIdentityResolved,
      }),
    );
  }

  start(): void {
    this.timer ??= setInterval(() => this.tick(), 1000);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  private nextId(prefix: string): string {
    this.seq += 1;
    return `${prefix}${Date.now()}_${this.seq}`;
  }

  // ---- the tick and the derived parts of the snapshot ----

  private counting(): boolean {
    const s = this.state;
    const r = s.runtime;
    if (s.activity !== 'active' || r.paused || s.away) return false;
    if (!s.settings.privacy.detectionEnabled || s.capabilities.detection !== 'available') return false;
    if (s.settings.work.mode === 'manual') return r.manualSessionStart !== null;
    if (s.settings.work.mode === 'unlimited') return true;
    const now = new Date(s.now);
    if (!s.settings.work.days.includes(now.getDay())) return false;
    const minute = now.getHours() * 60 + now.getMinutes();
    return s.settings.work.ranges.some((r0: State) => {
      const [sh, sm] = String(r0.start).split(':').map(Number);
      const [eh, em] = String(r0.end).split(':').map(Number);
      const a = sh * 60 + sm;
      const b = eh * 60 + em;
      return r0.crossMidnight || b < a ? minute >= a || minute < b : minute >= a && minute < b;
    });
  }

  tick(): void {
    const s = this.state;
    const now = Date.now();
    s.now = now;
    const r = s.runtime;
    if (r.meetingUntil !== null && r.meetingUntil <= now) Object.assign(r, { meeting: false, meetingUntil: null });
    if (r.muteUntil !== null && r.muteUntil <= now) r.muteUntil = null;
    if (r.snoozeUntil !== null && r.snoozeUntil <= now) r.snoozeUntil = null;
    if (!this.frozen && this.counting()) {
      for (const type of CARE_TYPES) {
        const item = s.care.items[type];
        if (item && s.settings.care[type]?.enabled) item.elapsedMs += 1000;
      }
    }
    if (s.guide && s.guide.step === 'running' && s.guide.endsAt <= now) s.guide = { ...s.guide, step: 'awaiting' };
    if (s.charge && now - this.marks.chargeAt >= 8000) s.charge = null;
    if (s.celebration && now - this.marks.celebrationAt >= 6000) s.celebration = null;
    if (s.prompt) {
      const setAside = this.promptMade.id === s.prompt.id ? this.promptMade.setAside : [];
      if (promptAnswered(s.prompt, s.events, now, setAside)) s.prompt = null;
    }
    this.publish();
  }

  private derive(): void {
    const s = this.state;
    s.now = Date.now();
    let on = 0;
    for (const type of CARE_TYPES) {
      const setting = s.settings.care[type] ?? { enabled: true, intervalMin: 60 };
      const item = (s.care.items[type] ??= { enabled: true, percent: 100, intervalMin: 60, lastConfirmedAt: null, elapsedMs: 0, recorded: false });
      item.enabled = Boolean(setting.enabled);
      item.intervalMin = setting.intervalMin;
      item.percent = Math.max(0, Math.min(100, Math.round(100 - (item.elapsedMs / (Math.max(5, setting.intervalMin) * MINUTE)) * 100)));
      if (item.enabled) on += 1;
    }
    const r = s.runtime;
    const mode = s.guide
      ? 'guide'
      : on === 0
        ? 'allOff'
        : r.paused
          ? 'paused'
          : s.away
            ? 'away'
            : r.meeting
              ? 'meeting'
              : r.muteUntil && r.muteUntil > s.now
                ? 'muted'
                : r.snoozeUntil && r.snoozeUntil > s.now
                  ? 'snoozed'
                  : !s.settings.privacy.detectionEnabled
                    ? 'unknown'
                    : this.counting()
                      ? 'normal'
                      : 'outside';
    const enabled = CARE_TYPES.filter((t) => s.care.items[t].enabled);
    const aggregate = enabled.length ? Math.round(enabled.reduce((n, t) => n + s.care.items[t].percent, 0) / enabled.length) : null;
    s.care = {
      ...s.care,
      mode,
      modeLabel: MOCK_MODE_LABELS[mode],
      enabledCount: on,
      counting: mode === 'normal',
      aggregate,
      displayPercent: aggregate ?? 100,
      dueTypes: enabled.filter((t) => s.care.items[t].percent <= 0),
    };
    const today = dayKey(s.now);
    s.water = {
      todayMl: s.events
        .filter((e: State) => e.confirmedByUser && e.types.includes('water') && dayKey(e.startTime) === today)
        .reduce((n: number, e: State) => n + (e.amountMl ?? s.settings.care.water?.cupMl ?? 250), 0),
      goalMl: s.settings.care.water?.dailyMl ?? 1700,
    };
    const byVitality = STAGE_VITALITY.filter((v) => (s.travel?.cumulativeVitality ?? 0) >= v).length - 1;
    const byXp = STAGE_XP.filter((v) => (s.totals?.xp ?? 0) >= v).length - 1;
    const stage = Math.max(0, byVitality, byXp);
    s.totals = { ...s.totals, stage, stageName: STAGE_NAMES[stage], nextStageXp: STAGE_XP[stage + 1] ?? null, nextStageVitality: STAGE_VITALITY[stage + 1] ?? null };
    if (this.contextView !== undefined) s.ai = { ...s.ai, contextView: this.contextView };
  }

  /** The revision of the stored events, raised once for each new list. */
  historyRevision(): number {
    if (this.state.events !== this.revisedList) {
      if (this.revisedList !== null) this.revision += 1;
      this.revisedList = this.state.events;
    }
    return this.revision;
  }

  private cutoff(): number {
    return this.state.settings.work?.dayCutoffHour ?? 0;
  }

  /** The whole snapshot, every event: what "get_snapshot" answers. */
  wholeSnapshot(): Snapshot {
    this.derive();
    return clone(this.state) as Snapshot;
  }

  /** The snapshot a page holds: the window of the events, their number and revision right after them. */
  snapshot(): Snapshot {
    this.derive();
    const s = this.state;
    const historyRevision = this.historyRevision();
    const out: State = {};
    for (const key of Object.keys(s)) {
      if (key !== 'events') {
        out[key] = s[key];
        continue;
      }
      out.events = historyWindow(s.events, s.now, this.cutoff(), s);
      out.eventsTotal = s.events.length;
      out.historyRevision = historyRevision;
    }
    return clone(out) as Snapshot;
  }

  publish(): Snapshot {
    this.publishCount += 1;
    if (this.persist) this.writePersisted();
    const snap = this.snapshot();
    this.snapshots.emit(snap);
    return snap;
  }

  // ---- commands ----

  async invoke(cmd: MockCommand, args?: CommandArgs): Promise<unknown> {
    const delay = this.delays.get(cmd);
    if (delay !== undefined) {
      this.delays.delete(cmd);
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
    if (this.failing.delete(cmd)) throw FAIL_TEXT;
    const handler = (this.handlers as Record<string, ((a: Record<string, unknown>) => unknown) | undefined>)[cmd];
    if (!handler) throw `未知命令 ${cmd}`;
    return handler(args ?? {});
  }

  private dailyLine(types: readonly CareType[], away = false): void {
    const line = away
      ? '你出去走了走，伙伴也推开了窗。'
      : types.length === 0
        ? '伙伴在旁边安静待了会儿。'
        : types.length === 1
          ? ONE_LINE[types[0]]
          : `你完成了${types.map((t) => CARE_NAMES[t]).join('、')}，伙伴也${CARE_ACTIONS[types[0]]}。`;
    this.state.pet.daily = [...this.state.pet.daily, { id: this.nextId('care_'), at: Date.now(), text: line, kind: 'care' }];
    this.state.pet.line = line;
  }

  private record(types: readonly CareType[], fields: Record<string, unknown> = {}, away = false): State {
    const now = Date.now();
    const s = this.state;
    const start = typeof fields.startTime === 'number' ? fields.startTime : now;
    const event = {
      id: typeof fields.eventId === 'string' ? fields.eventId : this.nextId('evt_mock_'),
      types: [...types],
      source: 'user',
      confirmedByUser: true,
      confirmation: (fields.confirmation as string) ?? 'manual',
      startTime: start,
      endTime: typeof fields.endTime === 'number' ? fields.endTime : start,
      durationMs: typeof fields.durationMs === 'number' ? fields.durationMs : null,
      amountMl: types.includes('water') ? (typeof fields.amountMl === 'number' ? fields.amountMl : s.settings.care.water?.cupMl ?? 250) : null,
      activityKind: null,
      note: typeof fields.note === 'string' ? fields.note : null,
      rewardGranted: true,
      createdAt: now,
      revisions: [],
      sessionId: null,
      backfill: Boolean(fields.backfill),
      // As the back end writes it: only on a back-fill whose time came from the clock.
      ...(fields.backfill && fields.timeFromClock === true ? { timeFromClock: true } : {}),
    };
    s.events = [...s.events, event];
    for (const t of types) {
      const item = s.care.items[t];
      if (item && start >= (item.lastConfirmedAt ?? 0)) Object.assign(item, { elapsedMs: Math.max(0, now - start), lastConfirmedAt: start, recorded: true });
    }
    if (!fields.backfill) {
      const before = s.care.aggregate ?? 0;
      s.charge = { eventId: event.id, from: before, to: 100, delta: Math.max(0, 100 - before), at: now, types: [...types], granted: true, rewards: { energy: 5 * types.length, xp: 5, bond: 1 } };
      s.celebration = { eventId: event.id, at: now };
      s.undo = { eventId: event.id, at: now, types: [...types], from: before, to: 100, label: types.map((t) => CARE_NAMES[t]).join('、') };
      this.marks = { chargeAt: now, celebrationAt: now };
      s.totals = { ...s.totals, energy: s.totals.energy + 5 * types.length, xp: s.totals.xp + 5, bond: s.totals.bond + 1, todayVitality: s.totals.todayVitality + 5 * types.length };
      s.travel = { ...s.travel, todayVitality: s.travel.todayVitality + 5 * types.length, cumulativeVitality: s.travel.cumulativeVitality + 5 * types.length };
      this.dailyLine(types, away);
    }
    return event;
  }

  private findEvent(id: unknown): State {
    const event = this.state.events.find((e: State) => e.id === id);
    if (!event) throw '记录不存在';
    return event;
  }

  private types(value: unknown): CareType[] {
    return Array.isArray(value) ? value.filter((t): t is CareType => CARE_TYPES.includes(t as CareType)) : [];
  }

  private weather(): unknown {
    const key = queryFlag('mockWeather') ?? storageGet('local', 'tova:mockWeather');
    const sample = key ? WEATHER_SAMPLES[key] : undefined;
    if (!sample) return null;
    const city = this.state.settings.userCity?.trim() || this.state.travel.home?.city || DEMO_CITY;
    return { city, tempC: sample.tempC, label: sample.label, code: sample.code, kind: key, fetchedAt: Date.now() };
  }

  private trip(place: State): State {
    const now = Date.now();
    return {
      id: this.nextId('trip_'),
      place: { provider: place.provider, providerId: place.providerId, name: place.name, category: place.category, lat: place.lat, lon: place.lon, admin: place.admin, country: place.country },
      band: place.band,
      distanceM: place.distanceM,
      bearingDeg: place.bearingDeg,
      cost: place.cost,
      startedAt: now,
      endsAt: now + place.durationMs,
      durationMs: place.durationMs,
      status: 'away',
      experience: null,
      collectible: null,
      receipt: null,
      visitNo: 1,
      todayLeftAtReturn: null,
      growthAtReturn: null,
      originLabel: this.state.travel.home?.label ?? '家',
      route: null,
    };
  }

  private startTrip(place: State | undefined): Snapshot {
    const s = this.state;
    if (!s.travel.home) throw '先设置出发地，再出门旅行';
    if (s.travel.active) throw '伙伴已经在路上了';
    if (!place) throw '找不到这个地点';
    if (s.travel.todayVitality < place.cost) throw '今天的活力还不够这趟旅行';
    s.travel = { ...s.travel, active: this.trip(place), todayVitality: s.travel.todayVitality - place.cost };
    return this.publish();
  }

  private settleTrip(id: unknown): Snapshot {
    const s = this.state;
    const trip = s.travel.active;
    if (!trip || trip.id !== id) throw '没有进行中的旅行';
    const no = (s.travel.receipts?.length ?? 0) + 1;
    const receipt = {
      no,
      tripId: trip.id,
      printedAt: Date.now(),
      tornAt: null,
      lines: [`在${trip.place.name}坐了一会儿，风很轻。`],
      place: trip.place,
      distanceM: trip.distanceM,
      bearingDeg: trip.bearingDeg,
      cost: trip.cost,
      todayLeft: s.travel.todayVitality,
      growth: s.travel.cumulativeVitality,
      startedAt: trip.startedAt,
      endsAt: Date.now(),
      originLabel: trip.originLabel,
      originSource: s.travel.home?.source ?? 'manual',
      experience: [`在${trip.place.name}坐了一会儿，风很轻。`],
      collectible: null,
      visitNo: 1,
      band: trip.band,
      durationMs: trip.durationMs,
      weather: null,
    };
    s.travel = { ...s.travel, active: null, receipts: [...(s.travel.receipts ?? []), receipt] };
    s.receipt = { ...s.receipt, active: true, receipt, daily: null, weekly: null };
    return this.publish();
  }

  private dailyReceipt(kind: 'offwork' | 'yesterday'): State {
    const now = Date.now();
    return {
      date: dayKey(kind === 'offwork' ? now : now - 86_400_000),
      generatedAt: now,
      careCount: 9,
      waterCount: 5,
      waterMl: 1250,
      eyesCount: 3,
      movementCount: 1,
      activeMs: 6.5 * 3_600_000,
      longestActiveMs: 95 * MINUTE,
      restCount: 2,
      restMs: 12 * MINUTE,
      vitalityEarned: 45,
      kind,
      lines: ['今天喝水很稳，记得起身走走。'],
    };
  }

  private weeklyReceipt(weekStart?: unknown): State {
    const now = Date.now();
    const start = typeof weekStart === 'string' ? weekStart : dayKey(now - ((new Date(now).getDay() + 6) % 7) * 86_400_000);
    const end = dayKey(new Date(`${start}T12:00:00`).getTime() + 6 * 86_400_000);
    return {
      weekStart: start,
      weekEnd: end,
      generatedAt: now,
      careCount: 52,
      waterCount: 30,
      waterMl: 8400,
      waterGoalDays: 4,
      eyesCount: 15,
      movementCount: 7,
      activeMs: 31 * 3_600_000,
      longestActiveMs: 120 * MINUTE,
      restCount: 6,
      vitalityEarned: 240,
      tripsPlaces: ['街角小花园'],
      lines: ['这一周你照顾自己的次数比上周多。'],
    };
  }

  private localEnv(ollamaUrl?: unknown): State {
    return {
      ollamaOk: true,
      ollamaUrl: typeof ollamaUrl === 'string' && ollamaUrl ? ollamaUrl : 'http://127.0.0.1:11434',
      models: [...OLLAMA_MODELS],
      agents: AGENT_PRESETS.map((a) => ({
        id: a.id,
        name: a.name,
        protocol: a.protocol,
        summary: a.protocol === 'acp' ? `${a.name} 通过 ACP 标准协议连接` : `${a.name} 原生只读直连`,
        command: a.id,
        path: a.installed ? `/usr/local/bin/${a.id}` : '',
        available: a.installed,
        defaultArgs: a.protocol === 'acp' ? ['--acp'] : [],
        desktopAppFound: a.id === 'qoder',
        desktopAppName: a.id === 'qoder' ? 'Qoder' : '',
        installPackage: a.pkg,
        installCommand: a.pkg ? `npm install -g ${a.pkg}` : '',
        canAutoInstall: a.pkg !== '',
      })),
      installEnv: { nodeOk: true, nodeVersion: 'v20.19.0', npmOk: true, npmPath: '/usr/bin/npm' },
    };
  }

  private installAgent(a: Record<string, unknown>): Promise<unknown> {
    const id = text(a.agentId, 'agentId', 'ai_install_agent');
    const preset = AGENT_PRESETS.find((p) => p.id === id);
    if (!preset || !preset.pkg) return Promise.reject('这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。');
    if (this.installCancel) return Promise.reject('已经有一个 Agent 正在安装，等它结束或先取消再试。');
    const registry = a.useCnMirror ? ' --registry=https://registry.npmmirror.com' : '';
    const command = `npm install -g ${preset.pkg}${registry}`;
    const started = Date.now();
    const emit = (stage: InstallProgress['stage'], percent: number, statusText: string) =>
      this.installProgress.emit({ agentId: id, agentName: preset.name, stage, percent, statusText, elapsedSec: Math.round((Date.now() - started) / 1000), logLine: command });
    return new Promise((resolve) => {
      const steps: [InstallProgress['stage'], number, string][] = [
        ['prepare', 5, '正在准备安装环境…'],
        ['downloading', 40, `正在下载 ${preset.pkg}…`],
        ['installing', 75, '正在安装…'],
        ['verifying', 95, '正在校验命令…'],
      ];
      let i = 0;
      const timer = setInterval(() => {
        if (i < steps.length) {
          emit(...steps[i]);
          i += 1;
          return;
        }
        clearInterval(timer);
        this.installCancel = null;
        preset.installed = true;
        emit('done', 100, `${preset.name} 已安装`);
        resolve({ ok: true, agentId: id, packageName: preset.pkg, command, output: 'added 1 package', error: null, env: this.localEnv() });
      }, 120);
      this.installCancel = () => {
        clearInterval(timer);
        this.installCancel = null;
        emit('cancelled', 0, '已取消安装');
        resolve({ ok: false, agentId: id, packageName: preset.pkg, command, output: '', error: '安装已取消', env: this.localEnv() });
      };
    });
  }

  private download(a: Record<string, unknown>): Promise<unknown> {
    if (this.downloadCancel) return Promise.reject('已有安装包正在下载中');
    const version = typeof a.version === 'string' ? a.version : '1.1.0';
    const filename = `vemora_${version}_amd64.deb`;
    const total = 100 * 1_048_576;
    const emit = (stage: UpdateProgress['stage'], percent: number, message: string) =>
      this.updateProgress.emit({ stage, downloadedBytes: Math.round((total * percent) / 100), totalBytes: total, percent, message, filename });
    return new Promise((resolve, reject) => {
      const steps: [UpdateProgress['stage'], number, string][] = [
        ['downloading', 15, '正在下载新版本…'],
        ['downloading', 55, '正在下载新版本…'],
        ['downloading', 90, '正在下载新版本…'],
        ['verifying', 100, '正在校验安装包完整性…'],
        ['ready', 100, '安装包已就绪，请按系统提示完成安装'],
      ];
      let i = 0;
      const timer = setInterval(() => {
        emit(...steps[i]);
        i += 1;
        if (i === steps.length) {
          clearInterval(timer);
          this.downloadCancel = null;
          resolve(filename);
        }
      }, 60);
      this.downloadCancel = () => {
        clearInterval(timer);
        this.downloadCancel = null;
        emit('cancelled', 0, '已取消下载');
        reject('已取消下载');
      };
    });
  }

  private deleteData(scope: unknown): Snapshot {
    const s = this.state;
    if (scope === 'activity') {
      s.segments = [];
      s.away = null;
    } else if (scope === 'history') {
      s.events = [];
      s.segments = [];
      s.guide = null;
      for (const t of CARE_TYPES) if (s.care.items[t]) Object.assign(s.care.items[t], { elapsedMs: 0, lastConfirmedAt: null, recorded: false });
      s.pet.daily = s.pet.daily.filter((d: State) => d.kind !== 'care');
    } else if (scope === 'all') {
      const fresh = MockHost.startState();
      fresh.onboardingDone = false;
      fresh.journeyIdentityResolved = true;
      fresh.events = [];
      fresh.segments = [];
      fresh.goals = [];
      fresh.reflections = [];
      fresh.settings.nickname = '我的伙伴';
      this.state = fresh;
    } else {
      throw '未知的删除范围';
    }
    Object.assign(this.state, { charge: null, celebration: null, undo: null, prompt: null });
    return this.publish();
  }

  private readonly handlers: Record<MockCommand, (a: Record<string, unknown>) => unknown> = {
    // The snapshot, care records, away stretches, snoozing and the main window.
    get_snapshot: () => this.wholeSnapshot(),
    // The imitation sends whole snapshots, never frames; a page that asks
    // to start again gets the whole one as a frame.
    get_snapshot_frame: () => {
      const snapshot = this.snapshot();
      return { snapshotFrame: 'whole', seq: snapshot.version, snapshot };
    },
    // The care history beyond the window, read by the pages.
    read_day_events: (a) => {
      if (!isDayKey(a.dayKey)) throw DAY_KEY_REFUSAL;
      return clone(dayEventsAnswer(this.state.events, a.dayKey, this.cutoff(), this.historyRevision()));
    },
    read_records: (a) => {
      if (!isRecordFilter(a.filter)) {
        throw `invalid args \`filter\` for command \`read_records\`: unknown variant \`${String(a.filter)}\`, expected one of ${RECORD_FILTERS.map((f) => `\`${f}\``).join(', ')}`;
      }
      return clone(recordsAnswer(this.state.events, a.filter, this.historyRevision()));
    },
    read_record: (a) => clone(recordAnswer(this.state.events, text(a.eventId, 'eventId', 'read_record'), this.historyRevision())),
    confirm_care: (a) => {
      const types = this.types(a.types);
      if (typeof a.existingEventId === 'string') this.findEvent(a.existingEventId);
      this.record(types, a);
      return this.publish();
    },
    create_backfill: (a) => {
      const start = a.startTime as number;
      const end = a.endTime as number;
      if (!(end >= start)) throw '结束时间不能早于开始时间';
      const now = Date.now();
      if (startTooFarAhead(start, now)) throw START_AHEAD_REFUSAL;
      this.record(this.types(a.types), { ...a, ...timesBroughtToNow(start, end, now), backfill: true, confirmation: 'backfill' });
      return this.publish();
    },
    resolve_away: (a) => {
      if (!this.state.away) throw '当前没有进行中的离开';
      this.state.away = null;
      if (a.confirmed === true) this.record(this.types(a.types), { amountMl: a.amountMl, confirmation: 'away' }, true);
      return this.publish();
    },
    start_away: (a) => {
      if (this.state.away) throw '已经在离开中了';
      this.state.away = { id: this.nextId('away_'), start: Date.now(), end: null, inferredEventId: null, asked: false, kind: typeof a.kind === 'string' ? a.kind : null, manual: true };
      return this.publish();
    },
    dismiss_away: () => {
      this.state.away = null;
      return this.publish();
    },
    snooze: (a) => {
      this.state.runtime.snoozeUntil = Date.now() + Number(a.minutes ?? 10) * MINUTE;
      this.state.prompt = null;
      return this.publish();
    },
    open_main: (a) => {
      if (typeof a.page === 'string') {
        const route: PageRoute = typeof a.param === 'string' ? { page: a.page, param: a.param } : { page: a.page };
        // Kept until the main page takes it; the event says one waits.
        this.pendingRoute = route;
        this.navigations.emit(route);
      }
      return null;
    },
    // Guided care.
    start_guide: (a) => {
      if (this.state.guide) throw '已有进行中的引导，先结束或等它完成';
      const type = this.types([a.careType])[0];
      if (!type) throw '命令 start_guide 缺少参数 careType';
      const ms = (this.state.settings.guideSeconds ?? 20) * 1000;
      this.state.guide = { id: this.nextId('guide_'), type, step: 'running', startedAt: Date.now(), endsAt: Date.now() + ms, durationMs: ms, suggestion: typeof a.suggestion === 'string' ? a.suggestion : null };
      return this.publish();
    },
    cancel_guide: () => {
      if (!this.state.guide) throw '当前没有进行中的引导';
      this.state.guide = null;
      return this.publish();
    },
    complete_guide: () => {
      const guide = this.state.guide;
      if (!guide) throw '当前没有进行中的引导';
      this.state.guide = null;
      this.record([guide.type], { confirmation: 'guide', startTime: guide.startedAt, durationMs: guide.durationMs });
      return this.publish();
    },
    // Quiet modes, rest, the prompt and the cloud bubble, editing records, notifications.
    finish_away: () => {
      if (!this.state.away) throw '当前没有进行中的离开';
      this.state.away = null;
      return this.publish();
    },
    mute_today: () => {
      const end = new Date();
      end.setHours(24, 0, 0, 0);
      this.state.runtime.muteUntil = end.getTime();
      this.state.prompt = null;
      return this.publish();
    },
    set_paused: (a) => {
      this.state.runtime.paused = a.paused === true;
      return this.publish();
    },
    set_meeting: (a) => {
      const on = a.meeting === true;
      Object.assign(this.state.runtime, { meeting: on, meetingUntil: on ? Date.now() + Number(a.minutes ?? 60) * MINUTE : null });
      return this.publish();
    },
    set_manual_session: (a) => {
      this.state.runtime.manualSessionStart = a.active === true ? Date.now() : null;
      return this.publish();
    },
    clear_quiet_modes: () => {
      Object.assign(this.state.runtime, { paused: false, meeting: false, meetingUntil: null, muteUntil: null, snoozeUntil: null });
      return this.publish();
    },
    rest_complete_real: (a) => {
      this.record(this.types(a.types), { confirmation: 'manual' });
      return this.publish();
    },
    set_rest_active: () => this.publish(),
    dismiss_prompt: () => {
      this.state.prompt = null;
      return this.publish();
    },
    cloud_close: () => {
      this.state.prompt = null;
      this.state.cloud = { ...this.state.cloud, active: false };
      return this.publish();
    },
    cloud_settle: () => this.publish(),
    cloud_activate: () => this.publish(),
    cloud_preview: (a) => {
      if (this.state.prompt) throw '真实提醒正在展示，处理或收起后再预览';
      const action = text(a.action, 'action', 'cloud_preview');
      if (!['water', 'gaze', 'movement'].includes(action)) throw '未知的预览动作';
      this.state.cloud = { ...this.state.cloud, preview: { id: this.nextId('preview_'), action, position: a.position ?? 'bottomRight' } };
      return this.publish();
    },
    cloud_preview_close: () => {
      this.state.cloud = { ...this.state.cloud, preview: null };
      return this.publish();
    },
    revise_event: (a) => {
      const event = this.findEvent(a.id);
      const now = Date.now();
      if (revisedStartTooFarAhead(event.startTime, a.startTime as number, now)) throw START_AHEAD_REFUSAL;
      const times = revisedTimes(event.startTime, a.startTime as number, a.endTime as number, now);
      // A time the revision moves is typed: it no longer came from the clock.
      const { timeFromClock: _fromClock, ...kept } = event;
      const moved = times.startTime !== event.startTime || times.endTime !== event.endTime;
      const revised = {
        ...(moved ? kept : event),
        types: this.types(a.types),
        ...times,
        note: typeof a.note === 'string' ? a.note : event.note,
        amountMl: typeof a.amountMl === 'number' ? a.amountMl : event.amountMl,
        // The earlier version, as the records panel lists it.
        revisions: [...event.revisions, { at: now, types: event.types, startTime: event.startTime, endTime: event.endTime }],
      };
      this.state.events = this.state.events.map((e: State) => (e === event ? revised : e));
      return this.publish();
    },
    undo_last: () => {
      const undo = this.state.undo;
      if (!undo) throw '没有可以撤销的记录';
      this.state.events = this.state.events.filter((e: State) => e.id !== undo.eventId);
      Object.assign(this.state, { undo: null, charge: null, celebration: null });
      return this.publish();
    },
    delete_event: (a) => {
      const event = this.findEvent(a.id);
      this.state.events = this.state.events.filter((e: State) => e !== event);
      return this.publish();
    },
    request_notifications: () => this.state.capabilities.notifications,
    preview_notification: () => null,
    // Settings, onboarding, the pending route and quitting.
    save_settings: (a) => {
      const settings = a.settings as State;
      if (!settings || typeof settings !== 'object') throw '命令 save_settings 缺少参数 settings';
      const problems = settingsProblems(settings);
      if (problems.length > 0) return problems;
      this.state.settings = clone(settings);
      this.state.capabilities.autostart = Boolean(settings.desktop?.launchAtLogin);
      this.state.cloud = { ...this.state.cloud, position: settings.notify?.cloudPosition ?? 'bottomRight', preview: null };
      this.publish();
      return [];
    },
    set_nickname: (a) => {
      const name = text(a.name, 'name', 'set_nickname').trim();
      if (Array.from(name).length > 32) throw '昵称最多 16 个字';
      this.state.settings.nickname = name || '我的伙伴';
      return this.publish();
    },
    complete_onboarding: () => {
      this.state.onboardingDone = true;
      return this.publish();
    },
    take_pending_route: () => {
      const route = this.pendingRoute;
      this.pendingRoute = null;
      return route;
    },
    quit_app: () => {
      this.stop();
      return null;
    },
    // Travel and places.
    travel_set_home: (a) => {
      this.state.travel = {
        ...this.state.travel,
        home: { label: a.label, city: a.city, region: null, country: null, lat: a.lat, lon: a.lon, source: a.source },
        candidates: DEMO_PLACES.map((p) => ({ ...p, unlocked: true })),
      };
      return this.publish();
    },
    travel_set_candidates: (a) => {
      this.state.travel.candidates = Array.isArray(a.places) ? a.places.map((p: State, i: number) => ({ ...DEMO_PLACES[i % 4], ...p })) : [];
      return this.publish();
    },
    travel_keep_place: () => this.publish(),
    travel_set_scope: (a) => {
      this.state.travel.scope = text(a.scope, 'scope', 'travel_set_scope');
      return this.publish();
    },
    travel_cancel: (a) => {
      if (!this.state.travel.active || this.state.travel.active.id !== a.tripId) throw '没有进行中的旅行';
      this.state.travel.active = null;
      return this.publish();
    },
    travel_settle: (a) => this.settleTrip(a.tripId),
    travel_tear: (a) => {
      const receipt = this.state.travel.receipts.find((r: State) => r.tripId === a.tripId);
      if (!receipt) throw '找不到这张小票';
      receipt.tornAt = Date.now();
      return this.publish();
    },
    travel_forget_home: () => {
      this.state.travel = { ...this.state.travel, home: null, candidates: [] };
      return this.publish();
    },
    travel_clear: () => {
      this.state.travel = { ...this.state.travel, receipts: [], collectibles: [], active: null };
      return this.publish();
    },
    travel_set_enabled: (a) => {
      this.state.travel.enabled = a.enabled === true;
      return this.publish();
    },
    travel_set_desktop_receipt: (a) => {
      this.state.travel.desktopReceipt = a.enabled === true;
      return this.publish();
    },
    travel_set_intro_seen: () => {
      this.state.travel.introSeen = true;
      return this.publish();
    },
    travel_start: (a) => this.startTrip(this.state.travel.candidates.find((p: State) => p.providerId === a.placeId || `${p.provider}:${p.providerId}` === a.placeId)),
    travel_start_random: () => {
      const affordable = this.state.travel.candidates.filter((p: State) => p.cost <= this.state.travel.todayVitality);
      return this.startTrip(affordable[Math.floor(Math.random() * affordable.length)]);
    },
    travel_random_destination: (a) => {
      const affordable = DEMO_PLACES.filter((p) => p.cost <= this.state.travel.todayVitality && p.providerId !== a.exclude);
      if (affordable.length === 0) throw '今天的活力还不够这趟旅行';
      return { ...affordable[Math.floor(Math.random() * affordable.length)], unlocked: true };
    },
    travel_search_places: (a) => {
      const query = text(a.query, 'query', 'travel_search_places').trim();
      return DEMO_PLACES.filter((p) => query === '' || p.name.includes(query)).map((p) => ({ ...p, unlocked: true }));
    },
    travel_refresh_candidates: () => {
      this.state.travel.candidates = DEMO_PLACES.map((p) => ({ ...p, unlocked: true }));
      return this.publish();
    },
    travel_search_home: (a) => {
      const query = text(a.query, 'query', 'travel_search_home').trim();
      return HOME_FIXES.filter((h) => h.source === 'manual' && (query === '' || h.label.includes(query) || h.city.includes(query)));
    },
    travel_locate_home: () => HOME_FIXES[0],
    get_local_weather: () => this.weather(),
    // The AI companion.
    ai_install_agent_cancel: () => {
      const cancel = this.installCancel;
      cancel?.();
      return cancel !== null;
    },
    ai_open_agent_login: (a) => {
      const preset = AGENT_PRESETS.find((p) => p.id === a.agentId);
      if (!preset) throw '这个 Agent 不在内置登录白名单里，请手动在终端启动。';
      return `已打开 ${preset.name} 登录终端`;
    },
    ai_preview_context: () => ({ nickname: this.state.settings.nickname, care: { water: this.state.water }, apiKey: '' }),
    ai_memory_upsert: (a) => {
      const category = text(a.category, 'category', 'ai_memory_upsert');
      if (!['rhythm', 'preference', 'context', 'care'].includes(category)) throw '记忆分类只能是节奏、偏好、近况或关怀';
      const id = typeof a.id === 'string' ? a.id : this.nextId('mem_');
      const card = { id, category, text: text(a.text, 'text', 'ai_memory_upsert'), source: 'user', createdAt: Date.now(), updatedAt: Date.now() };
      this.state.ai.memories = [...this.state.ai.memories.filter((m: State) => m.id !== id), card];
      return this.publish();
    },
    ai_memory_delete: (a) => {
      if (!this.state.ai.memories.some((m: State) => m.id === a.id)) throw '找不到这张记忆卡';
      this.state.ai.memories = this.state.ai.memories.filter((m: State) => m.id !== a.id);
      return this.publish();
    },
    ai_suggestion_apply: (a) => this.suggestion(a.id, 'applied'),
    ai_suggestion_dismiss: (a) => this.suggestion(a.id, 'dismissed'),
    ai_enhance_receipt: () => {
      if (!this.state.ai.ready) throw 'AI 还没连接，先保留本地台词';
      return this.publish();
    },
    ai_refresh_ambient: () => {
      if (!this.state.ai.ready) throw 'AI 还没连接，先保留本地台词';
      return this.publish();
    },
    ai_memory_refresh: () => {
      if (!this.state.ai.ready) throw '先在设置里连上 AI，再来提炼记忆';
      this.state.ai.lastMemoryRefreshAt = Date.now();
      return this.publish();
    },
    ai_quick_capture_parse: (a) => {
      const note = text(a.text, 'text', 'ai_quick_capture_parse');
      const careTypes = CARE_TYPES.filter((t) => note.includes(CARE_NAMES[t]) || (t === 'water' && note.includes('水')));
      return { careTypes, waterMl: careTypes.includes('water') ? 250 : null, reflectionText: note, mood: null, goals: [], suggestRestMin: null, otterReply: '记下啦。' };
    },
    ai_offload_reply: () => ({ lines: ['先把它放在这里，我帮你看着。'] }),
    ai_install_agent: (a) => this.installAgent(a),
    ai_detect_local_env: (a) => this.localEnv(a.ollamaUrl),
    ai_test_connection: (a) => {
      const settings = (a.settings ?? this.state.settings.ai) as State;
      if (!settings || settings.provider === 'disabled') return { ok: false, provider: 'disabled', latencyMs: 0, preview: '', models: [], error: '先在设置里选择一种接入方式' };
      return { ok: true, provider: settings.provider, latencyMs: 420, preview: '你好呀，今天也要记得喝水。', models: settings.provider === 'ollama' ? [...OLLAMA_MODELS] : [], error: null };
    },
    // Goals, reflections, journeys, the wish and receipts.
    goal_add: (a) => {
      const goalText = text(a.text, 'text', 'goal_add').trim();
      if (!goalText) throw '写一句话再保存';
      if (Array.from(goalText).length > 80) throw '目标最多 80 个字符';
      const now = Date.now();
      const goal = { id: typeof a.id === 'string' ? a.id : this.nextId('goal_'), text: goalText, createdAt: now, updatedAt: now, dueDate: dayKey(now), scope: a.scope === 'week' ? 'week' : 'day', doneAt: null, skippedAt: null, archivedAt: null };
      this.state.goals = [...this.state.goals, goal];
      return this.publish();
    },
    goal_update: (a) => this.goal(a.id, (g) => Object.assign(g, { text: text(a.text, 'text', 'goal_update').trim(), scope: a.scope === 'week' ? 'week' : 'day', updatedAt: Date.now() })),
    goal_done: (a) => this.goal(a.id, (g) => (g.doneAt = a.done === true ? Date.now() : null)),
    goal_skip: (a) => this.goal(a.id, (g) => (g.skippedAt = Date.now())),
    goal_archive: (a) => this.goal(a.id, (g) => (g.archivedAt = Date.now())),
    reflection_save: (a) => {
      const date = text(a.date, 'date', 'reflection_save');
      const now = Date.now();
      const kept = this.state.reflections.find((r: State) => r.date === date);
      const entry = { id: kept?.id ?? this.nextId('ref_'), date, text: text(a.text, 'text', 'reflection_save'), mood: typeof a.mood === 'string' ? a.mood : null, createdAt: kept?.createdAt ?? now, updatedAt: now };
      this.state.reflections = [...this.state.reflections.filter((r: State) => r.date !== date), entry];
      return this.publish();
    },
    reflection_delete: (a) => {
      this.state.reflections = this.state.reflections.filter((r: State) => r.date !== a.date);
      return this.publish();
    },
    weekly_review: (a) => {
      const start = text(a.weekStart, 'weekStart', 'weekly_review');
      if (!/^\d{4}-\d{2}-\d{2}$/.test(start)) throw '周起始日期格式应为 YYYY-MM-DD';
      const base = new Date(`${start}T12:00:00`).getTime();
      const days = Array.from({ length: 7 }, (_, i) => ({ date: dayKey(base + i * 86_400_000), careCount: 3, goalCount: 1, reflection: null, missing: false, waterMl: 1250, waterGoalMl: 1700, activeMs: 5 * 3_600_000, longestActiveMs: 80 * MINUTE }));
      return { start, end: days[6].date, goalsDone: 2, goalsOpen: 1, careEvents: 21, reflections: [], days };
    },
    journey_start: (a) => {
      this.state.activeJourneyId = text(a.id, 'id', 'journey_start');
      return this.publish();
    },
    journey_resolve: () => {
      Object.assign(this.state, { activeJourneyId: null, journeyIdentityResolved: true });
      return this.publish();
    },
    set_display_item: (a) => {
      this.state.displayCollectionId = typeof a.id === 'string' ? a.id : null;
      return this.publish();
    },
    journey_advance: (a) => {
      if (this.state.activeJourneyId !== a.id) throw '还没开始这段体验';
      return this.publish();
    },
    wish_respond: (a) => {
      const pet = this.state.pet;
      pet.wishAnswered = a.respond === true ? 'responded' : 'ignored';
      pet.wishAnsweredAt = Date.now();
      if (a.respond === true) pet.daily = [...pet.daily, { id: this.nextId('wish_'), at: Date.now(), text: `你陪伙伴一起回应了愿望：${pet.wish}`, kind: 'wish' }];
      return this.publish();
    },
    receipt_dismiss: (a) => {
      const r = this.state.receipt;
      if (a.torn === true && r.receipt) {
        const kept = this.state.travel.receipts.find((x: State) => x.tripId === r.receipt.tripId);
        if (kept) kept.tornAt = Date.now();
      }
      this.state.receipt = { ...r, active: false, queued: false, receipt: null, daily: null, weekly: null };
      return this.publish();
    },
    receipt_drawn: () => null,
    receipt_focus: () => null,
    receipt_print_offwork: () => {
      this.state.receipt = { ...this.state.receipt, active: true, receipt: null, daily: this.dailyReceipt('offwork'), weekly: null, offworkPrintedToday: true };
      return this.publish();
    },
    receipt_print_weekly: (a) => {
      this.state.receipt = { ...this.state.receipt, active: true, receipt: null, daily: null, weekly: this.weeklyReceipt(a.weekStart) };
      return this.publish();
    },
    receipt_save_image: (a) => {
      const data = text(a.pngBase64, 'pngBase64', 'receipt_save_image').replace(/^data:image\/png;base64,/, '');
      if (!data) throw '图片数据为空';
      const name = typeof a.filename === 'string' && a.filename ? a.filename : `vemora-receipt-${Date.now()}.png`;
      return `/home/mock/Pictures/Ve Moraduve/${name}`;
    },
    receipt_reveal_image: (a) => {
      if (!String(a.path ?? '').endsWith('.png')) throw '只能定位已保存的 PNG 小票图片';
      return null;
    },
    // The development page has no shell clipboard; it copies through the browser's.
    receipt_copy_image: () => {
      throw '当前环境暂不支持复制图片';
    },
    // Data: deleting, importing and exporting.
    delete_data: (a) => this.deleteData(a.scope),
    import_commit: (a) => {
      const pending = this.pendingImport;
      this.pendingImport = null;
      if (!pending) throw '没有待导入的备份，请重新选择文件';
      const choices = Array.isArray(a.conflictChoices) ? a.conflictChoices : [];
      if (a.mode === 'merge' && pending.conflicts.some((c: State) => !choices.some((x: State) => x.id === c.id))) throw '请先逐条处理导入冲突。';
      this.state.backup = { ...this.state.backup, lastBackupAt: Date.now() };
      // An import rewrites the stored history.
      this.state.events = [...this.state.events];
      Object.assign(this.state, { charge: null, celebration: null, undo: null, prompt: null });
      return this.publish();
    },
    import_preview: () => {
      const now = Date.now();
      this.pendingImport = {
        exportedAt: now - 3 * 86_400_000,
        eventCount: 42,
        ledgerCount: 60,
        segmentCount: 18,
        newEventCount: 38,
        duplicateEventCount: 2,
        conflictEventCount: 2,
        nickname: '小河',
        conflicts: [
          { id: 'evt_conflict_1', localSummary: '喝水 250 mL · 10:20', incomingSummary: '喝水 350 mL · 10:20' },
          { id: 'evt_conflict_2', localSummary: '远眺 · 15:00', incomingSummary: '活动 · 15:00' },
        ],
      };
      return clone(this.pendingImport);
    },
    export_data: () => 'vemora-backup.json',
    // Updates.
    update_peek: () => this.update,
    update_cancel_download: () => {
      const cancel = this.downloadCancel;
      cancel?.();
      return cancel !== null;
    },
    update_open_download_page: (a) => {
      const url = text(a.url, 'url', 'update_open_download_page');
      if (!/^https:\/\//i.test(url) && !/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?(\/|$)/i.test(url)) throw '更新地址必须使用 HTTPS 协议';
      return null;
    },
    update_check: () => this.update ?? { status: 'upToDate', currentVersion: this.state.appVersion, latestVersion: this.state.appVersion, force: false },
    update_download_and_install: (a) => this.download(a),
  };

  private goal(id: unknown, change: (goal: State) => void): Snapshot {
    const goal = this.state.goals.find((g: State) => g.id === id);
    if (!goal) throw '找不到这条目标';
    change(goal);
    return this.publish();
  }

  private suggestion(id: unknown, status: string): Snapshot {
    const item = this.state.ai.suggestions.find((s: State) => s.id === id);
    if (!item) throw '找不到这条建议';
    if (item.status && item.status !== 'pending') throw status === 'applied' ? '这条建议已经处理过了' : '这条建议已经采纳过了';
    item.status = status;
    return this.publish();
  }

  /** Every name the mock answers. */
  commandNames(): string[] {
    return Object.keys(this.handlers);
  }

  // ---- test hooks (window.__careMock) ----

  triggerPrompt(types: readonly CareType[], options: { timingCue?: string; restHint?: string } = {}): void {
    const list = this.types(types);
    this.state.prompt = { id: this.nextId('prompt_'), kinds: ['low'], types: list, recommended: list[0] ?? 'water', at: Date.now(), message: null, timingCue: options.timingCue ?? null, restHint: options.restHint ?? null };
    this.promptIsMade();
    this.state.cloud = { ...this.state.cloud, active: true };
    this.publish();
  }

  setPercents(levels: Partial<Record<CareType, number>>): void {
    for (const type of CARE_TYPES) {
      const level = levels[type];
      const item = this.state.care.items[type];
      if (level === undefined || !item) continue;
      const interval = Math.max(5, this.state.settings.care[type]?.intervalMin ?? 60) * MINUTE;
      item.elapsedMs = Math.round(((100 - Math.max(0, Math.min(100, level))) / 100) * interval);
    }
    this.publish();
  }

  setActivity(state: string): void {
    this.state.activity = state;
    this.state.runtime.activity = state;
    this.publish();
  }

  setPaused(flag: boolean): void {
    this.state.runtime.paused = flag;
    this.publish();
  }

  setMeeting(flag: boolean, minutes = 60): void {
    Object.assign(this.state.runtime, { meeting: flag, meetingUntil: flag ? Date.now() + minutes * MINUTE : null });
    this.publish();
  }

  setOnboardingDone(flag: boolean): void {
    this.state.onboardingDone = flag;
    this.publish();
  }

  setGuide(guide: unknown): void {
    this.state.guide = guide;
    this.publish();
  }

  setAway(away: unknown): void {
    this.state.away = away;
    this.publish();
  }

  setCharge(charge: unknown): void {
    this.state.charge = charge;
    this.marks.chargeAt = Date.now();
    this.publish();
  }

  setCelebration(celebration: unknown): void {
    this.state.celebration = celebration;
    this.marks.celebrationAt = Date.now();
    this.publish();
  }

  /** What the desktop says of its tray: "present", "missing" or "undecided". */
  setTrayHost(host: 'present' | 'missing' | 'undecided'): void {
    this.state.trayHost = host;
    this.publish();
  }

  setCapabilities(fields: Record<string, unknown>): void {
    this.state.capabilities = { ...this.state.capabilities, ...fields };
    this.publish();
  }

  setContextView(view: unknown): void {
    this.contextView = view;
    this.publish();
  }

  setSettings(change: (settings: State) => void): void {
    change(this.state.settings);
    for (const type of CARE_TYPES) {
      const item = this.state.care.items[type];
      const interval = (this.state.settings.care[type]?.intervalMin ?? 60) * MINUTE;
      if (item) item.elapsedMs = Math.min(item.elapsedMs, interval);
    }
    this.publish();
  }

  addEvent(fields: Record<string, unknown> = {}): void {
    const types = this.types(fields.types ?? ['water']);
    if (fields.confirmedByUser === false) {
      const now = Date.now();
      this.state.events = [...this.state.events, { id: this.nextId('evt_mock_'), types, source: 'systemInferred', confirmedByUser: false, confirmation: null, startTime: now, endTime: now, durationMs: null, amountMl: null, activityKind: null, note: null, rewardGranted: false, createdAt: now, revisions: [], sessionId: null, backfill: false, ...fields }];
    } else {
      const event = this.record(types, { ...fields, backfill: true });
      Object.assign(event, fields);
    }
    this.publish();
  }

  addSegment(fields: Record<string, unknown> = {}): void {
    this.state.segments = [...this.state.segments, { id: this.nextId('seg_'), start: Date.now() - 30 * MINUTE, end: Date.now(), state: 'active', heldFrom: null, ...fields }];
    this.publish();
  }

  addXp(amount: number): void {
    this.state.totals.xp += amount;
    this.publish();
  }

  addGoalForTest(goal: Record<string, unknown>): void {
    const now = Date.now();
    this.state.goals = [...this.state.goals, { id: this.nextId('goal_'), text: '测试目标', createdAt: now, updatedAt: now, dueDate: dayKey(now), scope: 'day', doneAt: null, skippedAt: null, archivedAt: null, ...goal }];
    this.publish();
  }

  showDailySummary(fields: Record<string, unknown> = {}): void {
    this.state.receipt = { ...this.state.receipt, active: true, receipt: null, weekly: null, daily: { ...this.dailyReceipt('yesterday'), ...fields } };
    this.publish();
  }

  setReceiptSize(width: number, height: number): void {
    this.receiptSize = { width, height };
  }

  /** Replaces whole top-level fields of the imitated snapshot and publishes it. */
  setSnapshotFields(fields: Partial<Snapshot>): void {
    // The history's figures follow the events; a snapshot handed back whole does not set them.
    // eslint-disable-next-line @typescript-eslint/no-unused-vars
    const { eventsTotal, historyRevision, ...stored } = fields;
    this.state = { ...this.state, ...stored };
    if ('prompt' in stored) this.promptIsMade();
    this.publish();
  }

  private promptIsMade(): void {
    const prompt = this.state.prompt;
    this.promptMade = prompt ? { id: prompt.id, setAside: storedAhead(prompt, this.state.events) } : { id: '', setAside: [] };
  }

  failNextCommand(cmd: MockCommand): void {
    this.failing.add(cmd);
  }

  delayNextCommand(cmd: MockCommand, ms: number): void {
    this.delays.set(cmd, ms);
  }

  freeze(flag: boolean): void {
    this.frozen = flag;
  }

  setMockUpdate(fields: Partial<UpdateState> | null): void {
    this.update =
      fields === null ? null : { status: 'available', currentVersion: '1.0.0', latestVersion: '1.1.0', force: false, ...fields };
  }

  pushUpdateState(fields: Partial<UpdateState> | null): void {
    this.setMockUpdate(fields);
    if (this.update) this.updateStates.emit(this.update);
  }

  navigate(page: string, param?: string): void {
    const route: PageRoute = param === undefined ? { page } : { page, param };
    this.pendingRoute = route;
    this.navigations.emit(route);
  }
}

declare global {
  interface Window {
    __careMock?: MockHost;
  }
}

/** The back end's table and the mock's own names, for the check that nothing is missing. */
export const MOCK_COMMANDS: readonly string[] = [...COMMANDS, ...MOCK_ONLY_COMMANDS];

export async function createMockBridge(): Promise<HostBridge> {
  const host = new MockHost();
  await host.invoke('journey_resolve');
  window.__careMock = host;
  host.start();
  return {
    kind: 'mock',
    eventsOk: true,
    invoke: (cmd, args) => host.invoke(cmd, args),
    subscribe: (l) => host.snapshots.add(l),
    // A page holds what the frames carry, never the whole history.
    snapshot: async () => host.snapshot(),
    refresh: async () => host.snapshot(),
    subscribeNavigate: (l) => host.navigations.add(l),
    subscribeInstallProgress: (l) => host.installProgress.add(l),
    subscribeUpdateProgress: (l) => host.updateProgress.add(l),
    subscribeUpdateState: (l) => host.updateStates.add(l),
  };
}
