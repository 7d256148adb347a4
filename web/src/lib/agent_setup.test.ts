import { describe, expect, it } from 'vitest';
import type { InstallProgress } from '../bridge/events';
import type { AiSettings } from '../bridge/snapshot';
import { defaultAiSettings } from './ai_defaults';
import {
  agentGroups,
  chooseAfterScan,
  LOG_KEEP,
  noProgress,
  progressFailed,
  progressOnEvent,
  progressTitle,
  readLocalEnv,
  selectedAgentId,
  startingProgress,
  withAgent,
  type AgentRecord,
} from './agent_setup';

function agent(id: string, fields: Partial<AgentRecord> = {}): AgentRecord {
  return {
    id,
    name: id.toUpperCase(),
    protocol: 'acp',
    summary: '',
    command: id,
    path: `/usr/bin/${id}`,
    available: true,
    desktopAppFound: false,
    desktopAppName: '',
    installPackage: `@x/${id}`,
    installCommand: `npm i -g @x/${id}`,
    canAutoInstall: true,
    ...fields,
  };
}

const ai = (fields: Partial<AiSettings>): AiSettings => ({ ...defaultAiSettings, ...fields });

describe('the chosen agent', () => {
  const ready = [agent('claude'), agent('kimi', { path: '' }), agent('codex')];
  it.each([
    ['the preset wins', { agentPreset: 'codex', agentCommand: '/usr/bin/claude' }, 'codex'],
    ['else the ready agent whose path is the command', { agentCommand: '/usr/bin/claude' }, 'claude'],
    ['else the ready agent whose bare command is the command', { agentCommand: 'kimi' }, 'kimi'],
    ['a command no ready agent has', { agentCommand: '/opt/other' }, null],
    ['nothing set', {}, null],
    ['none outside the one-click transport, even with a preset', { agentTransport: 'acp' as const, agentPreset: 'codex' }, null],
    ['none over the gateway', { agentTransport: 'http' as const, agentCommand: '/usr/bin/claude' }, null],
  ])('%s', (_name, fields, expected) => {
    expect(selectedAgentId(ai(fields), ready)).toBe(expected);
  });

  it('picking stores the path, or the command when the path is empty, and clears the arguments', () => {
    const before = ai({ provider: 'ollama', agentTransport: 'acp', agentArgs: '--x' });
    expect(withAgent(before, agent('claude'))).toMatchObject({
      provider: 'localAgent',
      agentTransport: 'auto',
      agentPreset: 'claude',
      agentCommand: '/usr/bin/claude',
      agentArgs: '',
    });
    expect(withAgent(before, agent('kimi', { path: '' })).agentCommand).toBe('kimi');
  });

  it('after a scan: the chosen one while ready, else the saved preset when ready, else the first ready', () => {
    const ready = [agent('a'), agent('b')];
    expect(chooseAfterScan('b', 'a', ready)).toBe('b');
    expect(chooseAfterScan('gone', 'b', ready)).toBe('b');
    expect(chooseAfterScan(null, 'gone', ready)).toBe('a');
    expect(chooseAfterScan('a', 'a', [])).toBeNull();
  });
});

describe('agent groups', () => {
  it('ready, found on the desktop, and the rest, each in scan order', () => {
    const list = [
      agent('r1'),
      agent('d1', { available: false, desktopAppFound: true }),
      agent('o1', { available: false }),
      agent('r2', { desktopAppFound: true }),
      agent('o2', { available: false }),
    ];
    const groups = agentGroups(list);
    expect(groups.ready.map((a) => a.id)).toEqual(['r1', 'r2']);
    expect(groups.desktopFound.map((a) => a.id)).toEqual(['d1']);
    expect(groups.others.map((a) => a.id)).toEqual(['o1', 'o2']);
  });

  it('a scan answer with missing or wrong fields reads as empty, and agents without an id are dropped', () => {
    const env = readLocalEnv({ models: ['m', 3], agents: [{ id: 'x', available: 'yes' }, { name: 'no id' }], installEnv: { nodeOk: true } });
    expect(env?.models).toEqual(['m']);
    expect(env?.agents).toHaveLength(1);
    expect(env?.agents[0]).toMatchObject({ id: 'x', name: 'x', available: false, path: '', canAutoInstall: false });
    expect(env?.installEnv).toEqual({ nodeOk: true, nodeVersion: null, npmOk: false, npmPath: null });
    expect(readLocalEnv(null)).toBeNull();
  });
});

describe('install progress', () => {
  const event = (stage: InstallProgress['stage'], logLine: string | null = null, percent = 50): InstallProgress => ({
    agentId: 'qoder',
    agentName: 'Qoder CLI',
    stage,
    percent,
    statusText: `at ${stage}`,
    elapsedSec: 3,
    logLine,
  });

  it('an event replaces the record whole; only non-empty log lines join the log', () => {
    let state = startingProgress(agent('qoder', { name: 'Qoder CLI' }));
    expect(state.record).toMatchObject({ stage: 'prepare', percent: 8, statusText: '正在准备 npm 安装环境…', elapsedSec: 0 });
    state = progressOnEvent(state, event('downloading', 'fetch a'));
    state = progressOnEvent(state, event('installing', '   '));
    state = progressOnEvent(state, event('installing', null, 70));
    expect(state.record).toEqual(event('installing', null, 70));
    expect(state.log).toEqual(['fetch a']);
    // The guide keeps no log at all.
    expect(progressOnEvent(noProgress, event('downloading', 'x'), false).log).toEqual([]);
  });

  it('keeps the newest 40 log lines', () => {
    let state = noProgress;
    for (let i = 1; i <= LOG_KEEP + 5; i++) state = progressOnEvent(state, event('installing', `line ${i}`));
    expect(state.log).toHaveLength(LOG_KEEP);
    expect(state.log[0]).toBe('line 6');
    expect(state.log[LOG_KEEP - 1]).toBe(`line ${LOG_KEEP + 5}`);
  });

  it.each([
    ['a running install fails', 'installing', 'npm 出错了', false, 'error', 'npm 出错了'],
    ['a cancellation reads as cancelled', 'downloading', '已取消安装，未产生改动。', false, 'cancelled', '已取消安装，未产生改动。'],
    ['a finished record keeps its end', 'done', 'late failure', false, 'done', 'at done'],
    ['an errored record keeps its own text', 'error', '已取消', false, 'error', 'at error'],
    ['the guide marks whatever the stage', 'done', '已取消', true, 'cancelled', '已取消'],
  ] as const)('%s', (_name, stage, text, anyStage, expectedStage, expectedText) => {
    const after = progressFailed(progressOnEvent(noProgress, event(stage)), text, anyStage);
    expect(after.record).toMatchObject({ stage: expectedStage, statusText: expectedText });
  });

  it.each([
    ['prepare', '正在安装 Qoder CLI'],
    ['verifying', '正在安装 Qoder CLI'],
    ['done', 'Qoder CLI · 已完成'],
    ['cancelled', 'Qoder CLI · 已取消'],
    ['error', 'Qoder CLI · 未完成'],
  ] as const)('the title in stage %s', (stage, title) => {
    expect(progressTitle(event(stage))).toBe(title);
  });
});
