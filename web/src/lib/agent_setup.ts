// The local agent set-up shared by the settings page and the first-run guide:
// what the back end's environment scan returns, which agent counts as
// chosen, how agents fall into groups, and how an install's progress record
// moves. Pure rules; the pages draw what these return.

import type { InstallProgress } from '../bridge/events';
import type { AiSettings } from '../bridge/snapshot';

export interface AgentRecord {
  readonly id: string;
  readonly name: string;
  readonly protocol: string;
  readonly summary: string;
  readonly command: string;
  readonly path: string;
  readonly available: boolean;
  readonly defaultArgs?: string;
  readonly desktopAppFound: boolean;
  readonly desktopAppName: string;
  readonly installPackage: string;
  readonly installCommand: string;
  readonly canAutoInstall: boolean;
}

export interface InstallEnv {
  readonly nodeOk: boolean;
  readonly nodeVersion: string | null;
  readonly npmOk: boolean;
  readonly npmPath: string | null;
}

/** The result of "ai_detect_local_env". */
export interface LocalEnv {
  readonly ollamaOk: boolean;
  readonly ollamaUrl: string;
  readonly models: readonly string[];
  readonly agents: readonly AgentRecord[];
  readonly installEnv: InstallEnv;
}

/** The result of "ai_install_agent". */
export interface InstallResult {
  readonly ok: boolean;
  readonly agentId: string;
  readonly packageName: string;
  readonly command: string;
  readonly output: string;
  readonly error: string;
  readonly env: LocalEnv | null;
}

/** The result of "ai_test_connection". */
export interface TestResult {
  readonly ok: boolean;
  readonly provider: string;
  readonly latencyMs: number;
  readonly preview: string;
  readonly models: readonly string[];
  readonly error: string;
}

export interface InstallNote {
  readonly ok: boolean;
  readonly text: string;
  readonly command?: string;
}

/** Reads a scan result defensively: a field of the wrong kind is left empty. */
export function readLocalEnv(value: unknown): LocalEnv | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  const agents = Array.isArray(v.agents)
    ? v.agents
        .filter((a): a is Record<string, unknown> => !!a && typeof a === 'object' && typeof (a as { id?: unknown }).id === 'string')
        .map((a) => ({
          id: a.id as string,
          name: text(a.name) || (a.id as string),
          protocol: text(a.protocol),
          summary: text(a.summary),
          command: text(a.command),
          path: text(a.path),
          available: a.available === true,
          defaultArgs: text(a.defaultArgs),
          desktopAppFound: a.desktopAppFound === true,
          desktopAppName: text(a.desktopAppName),
          installPackage: text(a.installPackage),
          installCommand: text(a.installCommand),
          canAutoInstall: a.canAutoInstall === true,
        }))
    : [];
  const env = (v.installEnv && typeof v.installEnv === 'object' ? v.installEnv : {}) as Record<string, unknown>;
  return {
    ollamaOk: v.ollamaOk === true,
    ollamaUrl: text(v.ollamaUrl),
    models: Array.isArray(v.models) ? v.models.filter((m): m is string => typeof m === 'string') : [],
    agents,
    installEnv: {
      nodeOk: env.nodeOk === true,
      nodeVersion: typeof env.nodeVersion === 'string' ? env.nodeVersion : null,
      npmOk: env.npmOk === true,
      npmPath: typeof env.npmPath === 'string' ? env.npmPath : null,
    },
  };
}

export interface AgentGroups {
  readonly ready: readonly AgentRecord[];
  readonly desktopFound: readonly AgentRecord[];
  readonly others: readonly AgentRecord[];
}

export function agentGroups(agents: readonly AgentRecord[]): AgentGroups {
  return {
    ready: agents.filter((a) => a.available),
    desktopFound: agents.filter((a) => !a.available && a.desktopAppFound),
    others: agents.filter((a) => !a.available && !a.desktopAppFound),
  };
}

/** The agent the settings mark as chosen: none outside the one-click
 * transport; the preset when set; else the ready agent the command names. */
export function selectedAgentId(ai: AiSettings, ready: readonly AgentRecord[]): string | null {
  if (ai.agentTransport !== 'auto') return null;
  if (ai.agentPreset) return ai.agentPreset;
  const command = ai.agentCommand;
  if (!command) return null;
  return ready.find((a) => (a.path !== '' && a.path === command) || (a.command !== '' && a.command === command))?.id ?? null;
}

/** What an agent stores as its command: the found path, else the bare command. */
export function agentCommandOf(agent: AgentRecord): string {
  return agent.path !== '' ? agent.path : agent.command;
}

/** The AI settings with one agent connected through the one-click transport. */
export function withAgent(ai: AiSettings, agent: AgentRecord): AiSettings {
  return {
    ...ai,
    provider: 'localAgent',
    agentTransport: 'auto',
    agentPreset: agent.id,
    agentCommand: agentCommandOf(agent),
    agentArgs: '',
  };
}

export function protocolBadge(agent: AgentRecord): string {
  return agent.protocol === 'acp' ? 'ACP 标准协议' : '原生只读直连';
}

export function desktopInstallLine(agent: AgentRecord): string {
  return agent.id === 'qoder' ? `补装 ${agent.name} 后即可共用登录态一键直连` : `补装 ${agent.name} 后即可一键直连`;
}

export function otherAgentHint(agent: AgentRecord, env: LocalEnv | null): string {
  if (!agent.installPackage) return '请按官方文档手动安装';
  return env?.installEnv.npmOk ? '可一键补装' : '装好 Node.js 后即可补装';
}

export function installEnvLine(env: LocalEnv | null): string {
  const e = env?.installEnv;
  if (e?.nodeOk && e.npmOk) return `本机环境：Node ${e.nodeVersion || '已就绪'} · npm 就绪`;
  return '本机尚未检测到 Node.js / npm，安装 Node.js 后即可一键补装，也可复制命令手动安装。';
}

// ---- Install progress ----

export const LOG_KEEP = 40;

const runningStages: ReadonlySet<string> = new Set(['prepare', 'downloading', 'installing', 'verifying']);

export function isRunningStage(stage: string): boolean {
  return runningStages.has(stage);
}

export interface ProgressState {
  readonly record: InstallProgress | null;
  /** The newest lines of the install's log, oldest first. */
  readonly log: readonly string[];
}

export const noProgress: ProgressState = { record: null, log: [] };

/** The record an install starts from before the back end says anything. */
export function startingProgress(agent: AgentRecord): ProgressState {
  return {
    record: {
      agentId: agent.id,
      agentName: agent.name,
      stage: 'prepare',
      percent: 8,
      statusText: '正在准备 npm 安装环境…',
      elapsedSec: 0,
      logLine: null,
    },
    log: [],
  };
}

/** An event replaces the record; its log line, when it has one, joins the log. */
export function progressOnEvent(state: ProgressState, event: InstallProgress, keepLog = true): ProgressState {
  const line = typeof event.logLine === 'string' ? event.logLine : '';
  if (!keepLog || line.trim() === '') return { record: event, log: state.log };
  const log = [...state.log, line];
  return { record: event, log: log.length > LOG_KEEP ? log.slice(log.length - LOG_KEEP) : log };
}

/** Marks the record failed with the back end's text: "已取消" reads as a
 * cancellation. Outside `anyStage`, a record that already ended keeps its end. */
export function progressFailed(state: ProgressState, text: string, anyStage = false): ProgressState {
  const record = state.record;
  if (!record || (!anyStage && !isRunningStage(record.stage))) return state;
  return { ...state, record: { ...record, stage: text.includes('已取消') ? 'cancelled' : 'error', statusText: text } };
}

export function progressTitle(record: InstallProgress): string {
  if (isRunningStage(record.stage)) return `正在安装 ${record.agentName}`;
  if (record.stage === 'done') return `${record.agentName} · 已完成`;
  if (record.stage === 'cancelled') return `${record.agentName} · 已取消`;
  return `${record.agentName} · 未完成`;
}

/** The percent a bar can draw: a number in 0..100. */
export function percentOf(record: InstallProgress): number {
  const p = Number(record.percent);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, Math.round(p))) : 0;
}

/** Reads a test answer; a missing field takes its empty value. */
export function readTestResult(value: unknown, provider: string): TestResult {
  const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  return {
    ok: v.ok === true,
    provider: typeof v.provider === 'string' ? v.provider : provider,
    latencyMs: typeof v.latencyMs === 'number' && Number.isFinite(v.latencyMs) ? v.latencyMs : 0,
    preview: typeof v.preview === 'string' ? v.preview : '',
    models: Array.isArray(v.models) ? v.models.filter((m): m is string => typeof m === 'string') : [],
    error: typeof v.error === 'string' ? v.error : '',
  };
}

/** A rejected test reads as a failed result with the rejection's text. */
export function failedTest(provider: string, error: string): TestResult {
  return { ok: false, provider, latencyMs: 0, preview: '', models: [], error };
}

/** After a scan: the chosen agent stays while it is ready; else the saved
 * preset when ready; else the first ready agent; else none. */
export function chooseAfterScan(chosen: string | null, savedPreset: string, ready: readonly AgentRecord[]): string | null {
  if (chosen && ready.some((a) => a.id === chosen)) return chosen;
  if (savedPreset && ready.some((a) => a.id === savedPreset)) return savedPreset;
  return ready[0]?.id ?? null;
}
