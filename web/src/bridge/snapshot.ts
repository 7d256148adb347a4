// The back end's snapshot as the web interface receives it. Every key is
// always present; a value the back end has not got is null, never missing.
// The interface only reads these values, so every member is read-only.

export type CareType = 'water' | 'eyes' | 'movement';
export type ActivityState = 'active' | 'idle' | 'away' | 'locked' | 'sleeping' | 'unknown';
export type CareMode =
  | 'normal'
  | 'allOff'
  | 'paused'
  | 'unknown'
  | 'away'
  | 'outside'
  | 'meeting'
  | 'muted'
  | 'snoozed'
  | 'guide';
export type CloudPosition = 'topLeft' | 'topRight' | 'bottomLeft' | 'bottomRight';
export type PreviewAction = 'water' | 'gaze' | 'movement';
export type AiProvider = 'disabled' | 'openaiCompatible' | 'ollama' | 'localAgent';
export type EventSource = 'user' | 'systemInferred' | 'import';
export type GuideStep = 'ready' | 'running' | 'awaiting' | 'cancelled';
export type ProfilePreset = 'office' | 'student' | 'nightOwl' | 'minimal';
export type WorkMode = 'schedule' | 'unlimited' | 'manual';
export type AiTone = 'gentle' | 'concise' | 'poetic';
export type AgentTransport = 'auto' | 'acp' | 'http' | 'cli';

/** A map keyed by care type holds only the types present. */
export type CareMap<T> = { readonly [K in CareType]?: T };

// ---- Settings (stored record, sent whole) ----

export interface CareItemSetting {
  readonly enabled: boolean;
  readonly intervalMin: number;
  readonly cupMl: number;
  readonly dailyMl: number;
}

export interface WorkRange {
  readonly start: string;
  readonly end: string;
  readonly crossMidnight: boolean;
}

export interface WorkSettings {
  readonly mode: WorkMode;
  /** 0 Sunday … 6 Saturday. */
  readonly days: readonly number[];
  readonly ranges: readonly WorkRange[];
  readonly dayCutoffHour: number;
  readonly eveningRemindEnabled: boolean;
  readonly eveningRemindHour: number;
  readonly offworkHour: number;
}

export interface DesktopSettings {
  readonly hideOnFullscreen: boolean;
  readonly launchAtLogin: boolean;
  readonly trayShowStatus: boolean;
  readonly theme: string;
  readonly homeAmbienceVolume: number;
  readonly receiptTheme: string;
}

export interface PrivacySettings {
  readonly detectionEnabled: boolean;
  readonly contextSignalsEnabled: boolean;
  readonly telemetryEnabled: boolean;
}

export interface NotifySettings {
  readonly system: boolean;
  readonly inApp: boolean;
  readonly meetingMute: boolean;
  readonly sound: boolean;
  readonly volume: number;
  readonly cloudPosition: CloudPosition;
  readonly quickConfirmFeedback: boolean;
}

export interface AccessSettings {
  readonly fontScale: number;
  readonly reducedMotion: boolean;
  readonly textLabels: boolean;
}

export interface AiFeatureToggles {
  readonly travelStories: boolean;
  readonly receiptInsights: boolean;
  readonly restOffloadReply: boolean;
  readonly memoryProfile: boolean;
  readonly ambientCopy: boolean;
  readonly quickCapture: boolean;
}

export interface AiSettings {
  readonly enabled: boolean;
  readonly provider: AiProvider;
  readonly tone: AiTone;
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly model: string;
  readonly ollamaUrl: string;
  readonly ollamaModel: string;
  readonly agentTransport: AgentTransport;
  readonly agentPreset: string;
  readonly agentCommand: string;
  readonly agentArgs: string;
  readonly agentEndpoint: string;
  readonly agentToken: string;
  readonly timeoutSec: number;
  readonly features: AiFeatureToggles;
}

export interface Settings {
  readonly nickname: string;
  readonly profile: ProfilePreset;
  readonly care: CareMap<CareItemSetting>;
  readonly work: WorkSettings;
  readonly desktop: DesktopSettings;
  readonly privacy: PrivacySettings;
  readonly notify: NotifySettings;
  readonly access: AccessSettings;
  readonly guideSeconds: number;
  readonly userCity: string | null;
  readonly ai: AiSettings;
}

/** One problem found by save_settings. */
export interface FieldError {
  readonly path: string;
  readonly message: string;
}

// ---- Care side ----

export interface CareItemView {
  readonly enabled: boolean;
  /** Care level 0 to 100; null when the back end had no finite value. */
  readonly percent: number | null;
  readonly intervalMin: number;
  readonly lastConfirmedAt: number | null;
  readonly elapsedMs: number;
  readonly recorded: boolean;
}

export interface CareView {
  readonly items: CareMap<CareItemView>;
  readonly aggregate: number | null;
  readonly displayPercent: number;
  readonly enabledCount: number;
  readonly counting: boolean;
  readonly modeLabel: string;
  readonly mode: CareMode;
  readonly recommendation: CareType | null;
  readonly dueTypes: readonly CareType[];
  readonly firstRecord: boolean;
  readonly isFull: boolean;
  readonly lastCountedAt: number | null;
}

export interface WaterView {
  readonly todayMl: number;
  readonly goalMl: number;
}

export interface RuntimeState {
  readonly activity: ActivityState;
  readonly paused: boolean;
  readonly meeting: boolean;
  readonly autoMeeting: boolean;
  readonly meetingUntil: number | null;
  readonly muteUntil: number | null;
  readonly snoozeUntil: number | null;
  readonly manualSessionStart: number | null;
  readonly lastProactiveAt: number | null;
  readonly lastCountedAt: number | null;
  readonly lastSeenAt: number | null;
  readonly pendingTypes: readonly CareType[];
  readonly expression: string;
  readonly expressionSince: number;
}

export interface Revision {
  readonly at: number;
  readonly types: readonly CareType[];
  readonly startTime: number;
  readonly endTime: number;
}

export interface CareEvent {
  readonly id: string;
  readonly types: readonly CareType[];
  readonly source: EventSource;
  readonly confirmedByUser: boolean;
  /** "manual", "guide", "away", "backfill" or null while unconfirmed. */
  readonly confirmation: string | null;
  readonly startTime: number;
  readonly endTime: number;
  readonly durationMs: number | null;
  readonly amountMl: number | null;
  readonly activityKind: string | null;
  readonly note: string | null;
  readonly rewardGranted: boolean;
  readonly createdAt: number;
  readonly revisions: readonly Revision[];
  readonly sessionId: string | null;
  readonly backfill: boolean;
}

export interface ActivitySegment {
  readonly id: string;
  readonly start: number;
  readonly end: number | null;
  readonly state: ActivityState;
  readonly heldFrom: number | null;
}

export interface TotalsView {
  readonly energy: number;
  readonly xp: number;
  readonly bond: number;
  readonly stage: number;
  readonly stageName: string;
  readonly nextStageXp: number | null;
  readonly todayVitality: number;
  readonly nextStageVitality: number | null;
}

export interface DailyEvent {
  readonly id: string;
  readonly at: number;
  readonly text: string;
  /** "life", "care" or "wish". */
  readonly kind: string;
}

export interface PetLife {
  readonly version: number;
  /** "read", "gaze", "idle" or "nap". */
  readonly activity: string;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly cycleIndex: number;
  readonly lastReturnedTripId: string | null;
}

export interface PetState {
  readonly pose: string;
  readonly line: string;
  readonly daily: readonly DailyEvent[];
  readonly wish: string;
  readonly lastLifeTick: number;
  readonly wishDate: string;
  readonly wishAnswered: string | null;
  readonly wishAnsweredAt: number | null;
  readonly life: PetLife;
}

export interface GuideSession {
  readonly id: string;
  readonly type: CareType;
  readonly step: GuideStep;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly durationMs: number;
  readonly suggestion: string | null;
}

export interface AwaySession {
  readonly id: string;
  readonly start: number;
  readonly end: number | null;
  readonly inferredEventId: string | null;
  readonly asked: boolean;
  readonly kind: string | null;
  readonly manual: boolean;
}

/**
 * Whether the desktop shows the tray icon: "undecided" until the desktop has
 * answered (a start at login waits a while for its panel), then "present" or
 * "missing"; a tray that comes up later makes it "present" for good.
 */
export type TrayHost = 'present' | 'missing' | 'undecided';

export interface CapabilitiesView {
  /** "granted", "denied", "prompt" or "unsupported". */
  readonly notifications: string;
  /** "available" or "unsupported". */
  readonly detection: string;
  readonly autostart: boolean;
  readonly tray: boolean;
  /** The desktop shell copies pictures to the clipboard ("receipt_copy_image"). */
  readonly imageClipboard: boolean;
}

export interface RewardTriple {
  readonly energy: number;
  readonly xp: number;
  readonly bond: number;
}

export interface ChargeView {
  readonly eventId: string;
  readonly from: number;
  readonly to: number;
  readonly delta: number;
  readonly at: number;
  readonly types: readonly CareType[];
  readonly granted: boolean;
  readonly rewards: RewardTriple;
}

export interface CelebrationView {
  readonly eventId: string;
  readonly at: number;
}

export interface PromptView {
  readonly id: string;
  readonly kinds: readonly string[];
  readonly types: readonly CareType[];
  readonly recommended: CareType;
  readonly at: number;
  readonly message: string | null;
  readonly timingCue: string | null;
  readonly restHint: string | null;
}

export interface CloudPreview {
  readonly id: string;
  readonly action: PreviewAction;
  readonly position: CloudPosition;
}

export interface CloudView {
  readonly active: boolean;
  readonly position: CloudPosition;
  readonly preview: CloudPreview | null;
}

export interface UndoView {
  readonly eventId: string;
  readonly at: number;
  readonly types: readonly CareType[];
  readonly from: number;
  readonly to: number;
  readonly label: string;
}

// ---- Goals, reflections, growth, rhythm, backup ----

export interface Goal {
  readonly id: string;
  readonly text: string;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly dueDate: string | null;
  /** "day" or "week". */
  readonly scope: string;
  readonly doneAt: number | null;
  readonly skippedAt: number | null;
  readonly archivedAt: number | null;
}

export interface GoalNudge {
  readonly goalId: string;
  readonly text: string;
  readonly scope: string;
  readonly dueDate: string;
  readonly daysPast: number;
}

export interface Reflection {
  readonly id: string;
  readonly date: string;
  readonly text: string;
  readonly mood: string | null;
  readonly createdAt: number;
  readonly updatedAt: number;
}

export interface ExperienceView {
  readonly id: string;
  readonly kind: string;
  readonly title: string;
  readonly place: string;
  readonly summary: string;
  readonly entryHint: string;
  readonly unlocked: boolean;
  readonly available: boolean;
  readonly completed: boolean;
  readonly step: number;
  readonly stepCount: number;
  readonly prompt: string | null;
  readonly choices: readonly string[];
  readonly result: string | null;
  readonly souvenir: string | null;
  readonly nextPreview: string;
  readonly started: boolean;
  readonly startedAt: number | null;
  readonly trail: readonly string[];
}

export interface CollectionItem {
  readonly id: string;
  readonly kind: string;
  readonly title: string;
  readonly text: string;
  readonly at: number;
  readonly sourceId: string | null;
  readonly souvenir: boolean;
}

export interface GrowthView {
  readonly stageExperiences: readonly ExperienceView[];
  readonly journeys: readonly ExperienceView[];
  readonly collection: readonly CollectionItem[];
  readonly nextPreview: string;
}

export interface RhythmDay {
  readonly date: string;
  readonly activeMs: number;
  readonly awayMs: number;
  readonly unknownMs: number;
  readonly longestActiveMs: number;
  readonly restCount: number;
  readonly restMs: number;
  readonly highUsage: boolean;
  readonly missing: boolean;
}

export interface RhythmView {
  readonly days: readonly RhythmDay[];
  readonly weekActiveMs: number;
  readonly currentStreakMs: number;
  readonly level: number;
  readonly eveningHint: string | null;
  readonly threeDayHigh: boolean;
}

export interface BackupView {
  readonly writable: boolean;
  readonly schema: number;
  readonly lastBackupAt: number | null;
}

// ---- Travel ----

export interface HomeView {
  readonly label: string;
  readonly city: string;
  readonly region: string | null;
  readonly country: string | null;
  readonly lat: number;
  readonly lon: number;
  /** "system", "ip" or "manual". */
  readonly source: string;
}

export interface PlaceSnapshot {
  readonly provider: string;
  readonly providerId: string;
  readonly name: string;
  readonly category: string;
  readonly lat: number;
  readonly lon: number;
  readonly admin: string | null;
  readonly country: string | null;
}

export interface CandidatePlace extends PlaceSnapshot {
  readonly distanceM: number;
  readonly bearingDeg: number;
  readonly band: number;
  readonly cost: number;
  readonly durationMs: number;
  readonly unlocked: boolean;
}

export interface CollectibleView {
  readonly id: string;
  readonly placeId: string;
  readonly placeName: string;
  readonly name: string;
  readonly family: string;
  readonly text: string;
  readonly firstAt: number;
  readonly visitCount: number;
}

export interface TripReceiptView {
  readonly no: number;
  readonly tripId: string;
  readonly printedAt: number | null;
  readonly tornAt: number | null;
  readonly lines: readonly string[];
  readonly place: PlaceSnapshot;
  readonly distanceM: number;
  readonly bearingDeg: number;
  readonly cost: number;
  readonly todayLeft: number;
  readonly growth: number;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly originLabel: string;
  readonly originSource: string;
  readonly experience: readonly string[];
  readonly collectible: CollectibleView | null;
  readonly visitNo: number;
  readonly band: number;
  readonly durationMs: number;
  readonly weather: string | null;
}

export interface TripExperience {
  readonly lines: readonly string[];
  readonly templateVersion: string;
  readonly inputs: string;
}

export interface RoutePoint {
  readonly lat: number;
  readonly lon: number;
}

export interface RouteLandmark {
  readonly name: string;
  readonly category: string;
  readonly lat: number;
  readonly lon: number;
}

export interface RouteInfo {
  readonly provider: string;
  readonly distanceM: number;
  readonly durationS: number;
  readonly points: readonly RoutePoint[];
  readonly landmarks: readonly RouteLandmark[];
}

export interface TripView {
  readonly id: string;
  readonly place: PlaceSnapshot;
  readonly band: number;
  readonly distanceM: number;
  readonly bearingDeg: number;
  readonly cost: number;
  readonly startedAt: number;
  readonly endsAt: number;
  readonly durationMs: number;
  /** "away", "due", "settled", "canceled", … */
  readonly status: string;
  readonly experience: TripExperience | null;
  readonly collectible: CollectibleView | null;
  readonly receipt: TripReceiptView | null;
  readonly visitNo: number;
  readonly todayLeftAtReturn: number | null;
  readonly growthAtReturn: number | null;
  readonly originLabel: string;
  readonly route: RouteInfo | null;
}

export interface TravelView {
  readonly enabled: boolean;
  readonly desktopReceipt: boolean;
  readonly introSeen: boolean;
  readonly home: HomeView | null;
  readonly todayVitality: number;
  readonly cumulativeVitality: number;
  readonly stage: number;
  readonly stageName: string;
  readonly nextStageVitality: number | null;
  readonly maxDistanceM: number;
  readonly scope: string;
  readonly candidates: readonly CandidatePlace[];
  readonly active: TripView | null;
  readonly receipts: readonly TripReceiptView[];
  readonly collectibles: readonly CollectibleView[];
}

// ---- Receipt window ----

export interface DailyReceipt {
  readonly date: string;
  readonly generatedAt: number;
  readonly careCount: number;
  readonly waterCount: number;
  readonly waterMl: number;
  readonly eyesCount: number;
  readonly movementCount: number;
  readonly activeMs: number;
  readonly longestActiveMs: number;
  readonly restCount: number;
  readonly restMs: number;
  readonly vitalityEarned: number;
  readonly kind: string;
  readonly goalNudges: readonly GoalNudge[];
  readonly lines: readonly string[];
}

export interface WeeklyReceipt {
  readonly weekStart: string;
  readonly weekEnd: string;
  readonly generatedAt: number;
  readonly careCount: number;
  readonly waterCount: number;
  readonly waterMl: number;
  readonly waterGoalDays: number;
  readonly eyesCount: number;
  readonly movementCount: number;
  readonly activeMs: number;
  readonly longestActiveMs: number;
  readonly restCount: number;
  readonly vitalityEarned: number;
  readonly tripsPlaces: readonly string[];
  readonly lines: readonly string[];
}

export interface ReceiptView {
  readonly active: boolean;
  readonly queued: boolean;
  readonly receipt: TripReceiptView | null;
  readonly daily: DailyReceipt | null;
  readonly weekly: WeeklyReceipt | null;
  readonly offworkPrintedToday: boolean;
}

// ---- AI ----

export interface BehaviorProfile {
  readonly sampleDays: number;
  readonly avgActiveMin: number;
  readonly avgOffworkHour: number | null;
  readonly waterConfirmRate: number | null;
  readonly eyesConfirmRate: number | null;
  readonly movementConfirmRate: number | null;
  readonly snoozePeakHours: readonly number[];
  readonly strongestCare: CareType | null;
  readonly weakestCare: CareType | null;
  readonly recentMoodSummary: string | null;
}

export interface UserMemoryItem {
  readonly id: string;
  readonly category: string;
  readonly text: string;
  readonly source: string;
  readonly createdAt: number;
  readonly updatedAt: number;
}

/** Any JSON value, as a suggestion's patch is stored. */
export type JsonValue =
  | null
  | boolean
  | number
  | string
  | readonly JsonValue[]
  | { readonly [key: string]: JsonValue };

export interface RhythmSuggestion {
  readonly id: string;
  readonly title: string;
  readonly reason: string;
  readonly actionKind: string;
  readonly patch: JsonValue;
  readonly createdAt: number;
  readonly dismissed: boolean;
  readonly applied: boolean;
}

export interface AiRestAction {
  readonly title: string;
  readonly minutes: number;
  readonly why: string;
  readonly lead: string;
  readonly endLine: string;
  readonly resetTypes: readonly CareType[];
}

export interface AmbientCopyCache {
  readonly date: string;
  readonly slot: string;
  readonly waterLines: readonly string[];
  readonly eyesLines: readonly string[];
  readonly movementLines: readonly string[];
  readonly wish: string | null;
  readonly restMicroAction: AiRestAction | null;
  readonly generatedAt: number;
}

/** Members that were not finite numbers arrive as null. */
export interface LoadVector {
  readonly visualLoad: number | null;
  readonly cognitiveLoad: number | null;
  readonly bodyLoad: number | null;
  readonly windowOpenness: number | null;
  readonly rhythmDrift: number | null;
}

export interface ContextBaseline {
  readonly sampleDays: number;
  readonly typicalOffworkHour: number | null;
  readonly medianUnbrokenMin: number | null;
  readonly normalSwitchPer10m: number | null;
  readonly avgSlotActiveMin: number | null;
}

export interface ContextView {
  readonly enabled: boolean;
  readonly vector: LoadVector;
  readonly baseline: ContextBaseline;
  readonly timingCue: string;
  readonly restHint: string;
  readonly mobileMode: boolean;
  readonly afterSunset: boolean;
  readonly policyReason: string | null;
  readonly feedbackSamples: number;
}

export interface AiView {
  readonly ready: boolean;
  readonly provider: AiProvider;
  readonly behaviorProfile: BehaviorProfile;
  readonly memories: readonly UserMemoryItem[];
  readonly suggestions: readonly RhythmSuggestion[];
  readonly ambientCache: AmbientCopyCache | null;
  readonly lastMemoryRefreshAt: number | null;
  readonly lastError: string | null;
  readonly contextView: ContextView | null;
}

// ---- The snapshot ----

/** The members a frame carries beyond the whole snapshot of `get_snapshot`. */
export type FrameOnlyMember = 'eventsTotal' | 'historyRevision';

export interface Snapshot {
  readonly version: number;
  readonly settings: Settings;
  readonly care: CareView;
  readonly water: WaterView;
  readonly activity: ActivityState;
  readonly runtime: RuntimeState;
  /**
   * In the frames a page receives: only the window of the care events (the
   * current week's days and later ones, and the events the undo, charge,
   * celebration and away marks name); older days are read on demand
   * (historyReads.ts). `get_snapshot` answers every event.
   */
  readonly events: readonly CareEvent[];
  /** Frames only: how many care events are stored. */
  readonly eventsTotal: number;
  /** Frames only: raised by every change of the stored events; compared for equality only. */
  readonly historyRevision: number;
  readonly segments: readonly ActivitySegment[];
  readonly totals: TotalsView;
  readonly pet: PetState;
  readonly guide: GuideSession | null;
  readonly away: AwaySession | null;
  readonly capabilities: CapabilitiesView;
  readonly trayHost: TrayHost;
  readonly charge: ChargeView | null;
  readonly celebration: CelebrationView | null;
  readonly prompt: PromptView | null;
  readonly cloud: CloudView;
  readonly undo: UndoView | null;
  readonly onboardingDone: boolean;
  readonly appVersion: string;
  readonly now: number;
  readonly goals: readonly Goal[];
  readonly goalNudges: readonly GoalNudge[];
  readonly reflections: readonly Reflection[];
  readonly growth: GrowthView;
  readonly rhythm: RhythmView;
  readonly backup: BackupView;
  readonly schema: number;
  readonly displayCollectionId: string | null;
  readonly activeJourneyId: string | null;
  readonly journeyIdentityResolved: boolean;
  readonly travel: TravelView;
  readonly receipt: ReceiptView;
  readonly ai: AiView;
}

/** The main window's route; also the payload of "tova://navigate". */
export interface PageRoute {
  readonly page: string;
  readonly param?: string | null;
}

/** A settings record the interface is free to edit before saving it whole. */
export type Mutable<T> = { -readonly [K in keyof T]: T[K] extends object ? Mutable<T[K]> : T[K] };
