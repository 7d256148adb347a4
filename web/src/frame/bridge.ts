// The one road from a page to the back end: named commands and five events.
// One bridge per page, made on first use and kept for the life of the page.

import type { Invoke } from './core';
import type { Listen } from './event';
import { hasMockFlag, pageEnv } from './transport';
import type { CommandArgs, InstallProgress, PageRoute, Snapshot, UpdateProgress, UpdateState } from './types';

export type Unsubscribe = () => void;

export interface HostBridge {
  /** "mock" for the development imitation; pages compare with nothing else. */
  readonly kind: string;
  /** True when all five event subscriptions were made. */
  readonly eventsOk: boolean;
  invoke(cmd: string, args?: CommandArgs): Promise<unknown>;
  subscribe(listener: (snap: Snapshot) => void): Unsubscribe;
  subscribeNavigate(listener: (route: PageRoute) => void): Unsubscribe;
  subscribeInstallProgress(listener: (progress: InstallProgress) => void): Unsubscribe;
  subscribeUpdateProgress(listener: (progress: UpdateProgress) => void): Unsubscribe;
  subscribeUpdateState(listener: (state: UpdateState) => void): Unsubscribe;
}

/** The five events, in the order the bridge subscribes to them. */
export const EVENTS = {
  snapshot: 'tova://snapshot',
  navigate: 'tova://navigate',
  installProgress: 'tova://ai-install-progress',
  updateProgress: 'tova://update-progress',
  updateState: 'tova://update-state',
} as const;

type EventKey = keyof typeof EVENTS;
const EVENT_ORDER: readonly EventKey[] = ['snapshot', 'navigate', 'installProgress', 'updateProgress', 'updateState'];

export interface BridgeDeps {
  readonly search: string;
  loadMock(): Promise<{ createMockBridge(): HostBridge | Promise<HostBridge> }>;
  loadInvoke(): Promise<Invoke>;
  loadListen(): Promise<Listen>;
}

export function defaultBridgeDeps(): BridgeDeps {
  return {
    search: location.search,
    // Each is its own module file, so a page loads only the road it takes.
    loadMock: () => import('../dev/mock'),
    loadInvoke: async () => (await import('./core')).createInvoke(pageEnv()),
    loadListen: async () => (await import('./event')).createListen(pageEnv()),
  };
}

/** A set of listeners of one event, each handed every payload. */
class ListenerSet<T> {
  private readonly listeners = new Set<(payload: T) => void>();

  add(listener: (payload: T) => void): Unsubscribe {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  emit(payload: T): void {
    for (const listener of [...this.listeners]) listener(payload);
  }
}

export async function createHostBridge(deps: BridgeDeps = defaultBridgeDeps()): Promise<HostBridge> {
  if (hasMockFlag(deps.search)) {
    const mock = await deps.loadMock();
    return mock.createMockBridge();
  }

  const invoke = await deps.loadInvoke();
  const sets = {
    snapshot: new ListenerSet<Snapshot>(),
    navigate: new ListenerSet<PageRoute>(),
    installProgress: new ListenerSet<InstallProgress>(),
    updateProgress: new ListenerSet<UpdateProgress>(),
    updateState: new ListenerSet<UpdateState>(),
  };
  let eventsOk = true;
  try {
    const listen = await deps.loadListen();
    for (const key of EVENT_ORDER) {
      const set = sets[key] as ListenerSet<unknown>;
      await listen(EVENTS[key], (payload) => set.emit(payload));
    }
  } catch (error) {
    // Subscriptions made before the failure stay; the app context polls.
    eventsOk = false;
    console.error('tova: 快照事件订阅失败', error);
  }

  return {
    kind: 'host',
    eventsOk,
    invoke: (cmd, args) => invoke(cmd, args),
    subscribe: (l) => sets.snapshot.add(l),
    subscribeNavigate: (l) => sets.navigate.add(l),
    subscribeInstallProgress: (l) => sets.installProgress.add(l),
    subscribeUpdateProgress: (l) => sets.updateProgress.add(l),
    subscribeUpdateState: (l) => sets.updateState.add(l),
  };
}

let bridgePromise: Promise<HostBridge> | null = null;

/** The page's bridge: the first call makes it, every later call shares it. */
export function getBridge(): Promise<HostBridge> {
  bridgePromise ??= createHostBridge();
  return bridgePromise;
}

/**
 * `next` with every part that equals the same part of `prev` replaced by
 * prev's object: a year of history arrives every second, nearly all of it
 * unchanged, and keeping the old objects lets the new copies die young and
 * memoised components see that their part did not change. Returns `prev`
 * itself when nothing changed. Snapshots are never mutated, so sharing is
 * safe.
 */
export function shareUnchanged<T>(prev: T, next: T): T {
  if (prev === next) return prev;
  if (typeof prev !== 'object' || typeof next !== 'object' || prev === null || next === null) return next;
  if (Array.isArray(prev) !== Array.isArray(next)) return next;
  if (Array.isArray(prev) && Array.isArray(next)) {
    let same = prev.length === next.length;
    const out = next.map((item: unknown, i) => {
      const shared = i < prev.length ? shareUnchanged(prev[i] as unknown, item) : item;
      if (shared !== prev[i]) same = false;
      return shared;
    });
    return (same ? prev : out) as T;
  }
  const before = prev as Record<string, unknown>;
  const after = next as Record<string, unknown>;
  const keys = Object.keys(after);
  let same = keys.length === Object.keys(before).length;
  const out: Record<string, unknown> = {};
  for (const key of keys) {
    const shared = Object.prototype.hasOwnProperty.call(before, key) ? shareUnchanged(before[key], after[key]) : after[key];
    if (shared !== before[key] || !Object.prototype.hasOwnProperty.call(before, key)) same = false;
    out[key] = shared;
  }
  return (same ? prev : out) as T;
}
