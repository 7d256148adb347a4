// The one-click install of a local agent, shared by the settings page and the
// first-run guide: starts the back end's npm install, follows its progress
// events for as long as the caller is mounted, cancels it and copies the
// command for a manual install. The install itself runs in the back end, so
// a caller that goes away does not stop it.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { HostBridge } from '../../bridge/bridge';
import type { CommandArgs, CommandName } from '../../bridge/commands';
import {
  noProgress,
  progressFailed,
  progressOnEvent,
  readLocalEnv,
  startingProgress,
  type AgentRecord,
  type InstallNote,
  type LocalEnv,
  type ProgressState,
} from '../../lib/agent_setup';

export type Say = (text: string, kind: 'success' | 'error' | 'info') => void;

export interface InstallDeps {
  readonly bridge: HostBridge | null;
  invoke(cmd: CommandName, args?: CommandArgs): Promise<unknown>;
  readonly toast: Say;
  /** The text a rejected command is shown with. */
  errorText(error: unknown): string;
}

export interface InstallOptions {
  /** Keep the log lines the events carry (the guide shows none). */
  readonly keepLog: boolean;
  /** Mark a failure whatever stage the record reached (the guide's way). */
  readonly failAnyStage: boolean;
  successNote(name: string): string;
  /** The environment the install answered with. */
  onEnv(env: LocalEnv): void;
  /** The installed agent, once the back end finds it ready. */
  onReady(agent: AgentRecord): void;
}

export interface AgentInstall {
  readonly installingId: string | null;
  readonly progress: ProgressState;
  readonly note: InstallNote | null;
  readonly mirror: boolean;
  setMirror(on: boolean): void;
  /** Whether the progress box shows the whole log or its newest lines. */
  readonly logExpanded: boolean;
  setLogExpanded(on: boolean): void;
  install(agent: AgentRecord): Promise<void>;
  cancel(): Promise<void>;
  copy(command: string): Promise<void>;
  closeProgress(): void;
}

function readInstallResult(value: unknown) {
  const v = (value && typeof value === 'object' ? value : {}) as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  return { ok: v.ok === true, command: text(v.command), error: text(v.error), env: readLocalEnv(v.env) };
}

export function useAgentInstall(deps: InstallDeps, options: InstallOptions): AgentInstall {
  const [installingId, setInstallingId] = useState<string | null>(null);
  const installingRef = useRef(false);
  const [progress, setProgress] = useState<ProgressState>(noProgress);
  const [note, setNote] = useState<InstallNote | null>(null);
  const [mirror, setMirror] = useState(true);
  const [logExpanded, setLogExpanded] = useState(false);
  const depsRef = useRef(deps);
  depsRef.current = deps;
  const optionsRef = useRef(options);
  optionsRef.current = options;

  const { bridge } = deps;
  useEffect(() => {
    if (!bridge) return undefined;
    return bridge.subscribeInstallProgress((event) => {
      setProgress((state) => progressOnEvent(state, event, optionsRef.current.keepLog));
    });
  }, [bridge]);

  const install = useCallback(
    async (agent: AgentRecord) => {
      if (installingRef.current) return;
      installingRef.current = true;
      const { invoke, toast, errorText } = depsRef.current;
      const opts = optionsRef.current;
      setInstallingId(agent.id);
      setNote(null);
      setLogExpanded(false);
      setProgress(startingProgress(agent));
      try {
        const result = readInstallResult(await invoke('ai_install_agent', { agentId: agent.id, useCnMirror: mirror }));
        if (result.env) opts.onEnv(result.env);
        if (result.ok) {
          const found = result.env?.agents.find((a) => a.id === agent.id);
          if (found?.available) opts.onReady(found);
          setNote({ ok: true, text: opts.successNote(agent.name) });
          toast(`${agent.name} 已就绪`, 'success');
        } else {
          const text = result.error || '安装没有完成，可以复制命令到终端里再试一次。';
          setProgress((state) => progressFailed(state, text, opts.failAnyStage));
          setNote({ ok: false, text, command: result.command || agent.installCommand });
        }
      } catch (error) {
        const text = errorText(error);
        setProgress((state) => progressFailed(state, text, opts.failAnyStage));
        setNote({ ok: false, text, command: agent.installCommand });
      } finally {
        installingRef.current = false;
        setInstallingId(null);
      }
    },
    [mirror],
  );

  const cancel = useCallback(async () => {
    const { invoke, toast, errorText } = depsRef.current;
    try {
      const stopped = await invoke('ai_install_agent_cancel', {});
      if (stopped !== true) toast('这次安装已经结束，不用再取消。', 'info');
    } catch (error) {
      toast(errorText(error), 'error');
    }
  }, []);

  const copy = useCallback(async (command: string) => {
    if (!command) return;
    const { toast } = depsRef.current;
    try {
      await navigator.clipboard.writeText(command);
      toast('命令已复制，可在终端里手动安装', 'success');
    } catch {
      toast('复制失败，请手动选中命令文本', 'error');
    }
  }, []);

  const closeProgress = useCallback(() => setProgress(noProgress), []);

  return { installingId, progress, note, mirror, setMirror, logExpanded, setLogExpanded, install, cancel, copy, closeProgress };
}
