// A scripted bridge for the frame's component tests: commands answer from a
// table, events are sent by hand, and every call is recorded.

import type { HostBridge } from './bridge';
import type { CommandArgs, InstallProgress, PageRoute, Snapshot, UpdateProgress, UpdateState } from './types';

type Answer = unknown | ((args: CommandArgs) => unknown);

export interface TestBridge extends HostBridge {
  readonly calls: { cmd: string; args: CommandArgs }[];
  emitSnapshot(snap: Snapshot): void;
  emitNavigate(route: PageRoute): void;
  emitUpdateState(state: UpdateState): void;
  listenerCount(): number;
}

// An answer that is an Error instance, or a value under `reject`, makes the command fail.
export class Rejection {
  constructor(readonly value: unknown) {}
}

export function makeTestBridge(answers: Record<string, Answer>, options: { eventsOk?: boolean; kind?: string } = {}): TestBridge {
  const sets = {
    snapshot: new Set<(s: Snapshot) => void>(),
    navigate: new Set<(r: PageRoute) => void>(),
    install: new Set<(p: InstallProgress) => void>(),
    progress: new Set<(p: UpdateProgress) => void>(),
    state: new Set<(s: UpdateState) => void>(),
  };
  const add = <T>(set: Set<T>, l: T) => {
    set.add(l);
    return () => {
      set.delete(l);
    };
  };
  const calls: { cmd: string; args: CommandArgs }[] = [];
  return {
    kind: options.kind ?? 'host',
    eventsOk: options.eventsOk ?? true,
    calls,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      if (!(cmd in answers)) throw `未知命令 ${cmd}`;
      const answer = answers[cmd];
      const value = typeof answer === 'function' ? (answer as (a: CommandArgs) => unknown)(args) : answer;
      if (value instanceof Rejection) throw value.value;
      return value;
    },
    subscribe: (l) => add(sets.snapshot, l),
    subscribeNavigate: (l) => add(sets.navigate, l),
    subscribeInstallProgress: (l) => add(sets.install, l),
    subscribeUpdateProgress: (l) => add(sets.progress, l),
    subscribeUpdateState: (l) => add(sets.state, l),
    emitSnapshot: (s) => sets.snapshot.forEach((l) => l(s)),
    emitNavigate: (r) => sets.navigate.forEach((l) => l(r)),
    emitUpdateState: (s) => sets.state.forEach((l) => l(s)),
    listenerCount: () => Object.values(sets).reduce((n, s) => n + s.size, 0),
  };
}

/** A snapshot with only what the frame reads; the rest is never looked at here. */
export function frameSnapshot(fields: {
  now?: number;
  onboardingDone?: boolean;
  nickname?: string;
  fontScale?: number;
  reducedMotion?: boolean;
  theme?: string;
} = {}): Snapshot {
  return {
    now: fields.now ?? Date.UTC(2025, 2, 12, 4, 0, 0),
    onboardingDone: fields.onboardingDone ?? true,
    settings: {
      nickname: fields.nickname ?? '阿獭',
      access: { fontScale: fields.fontScale ?? 100, reducedMotion: fields.reducedMotion ?? false, textLabels: true },
      desktop: { theme: fields.theme ?? 'auto' },
    },
  } as unknown as Snapshot;
}
