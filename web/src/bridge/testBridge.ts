// A scripted bridge for the frame's component tests: commands answer from a
// table, events are sent by hand, and every call is recorded.

import type { HostBridge } from './bridge';
import type { CommandArgs, CommandName } from './commands';
import type { InstallProgress, UpdateProgress, UpdateState } from './events';
import { Listeners } from './listeners';
import type { PageRoute, Snapshot } from './snapshot';

type Answer = unknown | ((args: CommandArgs) => unknown);

export interface TestBridge extends HostBridge {
  readonly calls: { cmd: CommandName; args: CommandArgs }[];
  emitSnapshot(snap: Snapshot): void;
  /** Keeps the route for "take_pending_route", as the back end does, and
   * sends "tova://navigate". */
  emitNavigate(route: PageRoute): void;
  emitUpdateState(state: UpdateState): void;
  listenerCount(): number;
}

// An answer that is an Error instance, or a value under `reject`, makes the command fail.
export class Rejection {
  constructor(readonly value: unknown) {}
}

export function makeTestBridge(
  answers: Partial<Record<CommandName, Answer>>,
  options: { eventsOk?: boolean; kind?: string } = {},
): TestBridge {
  const sets = {
    snapshot: new Listeners<Snapshot>(),
    navigate: new Listeners<PageRoute>(),
    install: new Listeners<InstallProgress>(),
    progress: new Listeners<UpdateProgress>(),
    state: new Listeners<UpdateState>(),
  };
  const calls: { cmd: CommandName; args: CommandArgs }[] = [];
  let pendingRoute: PageRoute | null = null;
  return {
    kind: options.kind ?? 'host',
    eventsOk: options.eventsOk ?? true,
    calls,
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      if (cmd === 'take_pending_route' && pendingRoute !== null) {
        const route = pendingRoute;
        pendingRoute = null;
        return route;
      }
      if (!(cmd in answers)) throw `未知命令 ${cmd}`;
      const answer = answers[cmd];
      const value = typeof answer === 'function' ? (answer as (a: CommandArgs) => unknown)(args) : answer;
      if (value instanceof Rejection) throw value.value;
      return value;
    },
    subscribe: (l) => sets.snapshot.add(l),
    subscribeNavigate: (l) => sets.navigate.add(l),
    subscribeInstallProgress: (l) => sets.install.add(l),
    subscribeUpdateProgress: (l) => sets.progress.add(l),
    subscribeUpdateState: (l) => sets.state.add(l),
    emitSnapshot: (s) => sets.snapshot.emit(s),
    emitNavigate: (r) => {
      pendingRoute = r;
      sets.navigate.emit(r);
    },
    emitUpdateState: (s) => sets.state.emit(s),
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
