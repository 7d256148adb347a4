import { createContext, useCallback, useContext, useMemo, useRef, useSyncExternalStore } from 'react';
import type { HostBridge } from '../bridge/bridge';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { UpdateState } from '../bridge/events';
import type { PageRoute, Snapshot } from '../bridge/snapshot';
import type { LeaveGuard } from './routeStack';
import type { SnapshotStore } from './snapshotStore';
import type { ToastAction, ToastKind } from './toasts';

export interface OnboardingReplay {
  readonly open: boolean;
  readonly step: number;
}

export interface CheckUpdateOptions {
  readonly force?: boolean;
  readonly silent?: boolean;
}

/** What every page gets from `useApp`. */
export interface AppContextValue {
  readonly snap: Snapshot | null;
  readonly bridge: HostBridge | null;
  readonly bootError: string | null;
  /** Only a name of the command list compiles. */
  invoke(cmd: CommandName, args?: CommandArgs): Promise<unknown>;
  act(cmd: CommandName, args?: CommandArgs): Promise<boolean>;
  toast(text: string, kind?: ToastKind, action?: ToastAction): void;
  readonly route: PageRoute;
  go(page: string, param?: string | null): void;
  back(): void;
  setLeaveGuard(guard: LeaveGuard | null): void;
  readonly onboardingReplay: OnboardingReplay;
  openOnboarding(step?: number): void;
  closeOnboarding(): void;
  readonly updateInfo: UpdateState | null;
  readonly updateChecking: boolean;
  readonly hasAvailableUpdate: boolean;
  checkUpdate(options?: CheckUpdateOptions): Promise<UpdateState | null>;
  dismissUpdate(version: string): void;
  /**
   * Where the live snapshot is kept. The provider's context value holds it
   * (and no `snap` of its own), so the value stays the same while snapshots
   * arrive; a value made by hand without it has its snapshot in `snap`.
   */
  readonly snapStore?: SnapshotStore;
}

/** Everything of the app context but the snapshot: never draws a part again when a snapshot arrives. */
export type AppControls = Omit<AppContextValue, 'snap'>;

export const AppContext = createContext<AppContextValue | null>(null);

function useAppContext(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp 必须在 AppProvider 内');
  return value;
}

const noSubscription = () => () => undefined;

/** The app context with the whole snapshot: the part draws again on every snapshot that changed anything. */
export function useApp(): AppContextValue {
  const value = useAppContext();
  const store = value.snapStore;
  const snap = useSyncExternalStore(store ? store.subscribe : noSubscription, store ? store.get : () => value.snap);
  return useMemo(() => (store ? { ...value, snap } : value), [value, store, snap]);
}

/** The app context's commands, route and toasts, without the snapshot. */
export function useAppControls(): AppControls {
  return useAppContext();
}

interface Selection<T> {
  readonly snap: Snapshot | null;
  readonly select: (snap: Snapshot | null) => T;
  readonly isEqual: (a: T, b: T) => boolean;
  readonly value: T;
}

/**
 * A slice of the snapshot: the part draws again only when a new snapshot
 * gives a slice that `isEqual` (by default: the same object) tells apart
 * from the one it drew. Snapshots keep their unchanged objects, so a slice
 * that is an object of the snapshot compares by identity.
 */
export function useSnapSelector<T>(
  select: (snap: Snapshot | null) => T,
  isEqual: (a: T, b: T) => boolean = Object.is,
): T {
  const value = useAppContext();
  const store = value.snapStore;
  const last = useRef<Selection<T> | null>(null);
  const read = (): T => {
    const snap = store ? store.get() : value.snap;
    const prev = last.current;
    if (prev && prev.snap === snap && prev.select === select && prev.isEqual === isEqual) return prev.value;
    const next = select(snap);
    const kept = prev && isEqual(prev.value, next) ? prev.value : next;
    last.current = { snap, select, isEqual, value: kept };
    return kept;
  };
  return useSyncExternalStore(store ? store.subscribe : noSubscription, read);
}

/** For pages drawn only once a snapshot exists. */
export function useSnapshot(): Snapshot {
  const { snap } = useApp();
  if (!snap) throw new Error('snapshot 未就绪');
  return snap;
}

/**
 * Reads the newest snapshot when called, for handlers that need it at the
 * moment they run; reading it this way never draws the part again.
 */
export function useSnapReader(): () => Snapshot | null {
  const value = useAppContext();
  const ref = useRef(value);
  ref.current = value;
  return useCallback(() => {
    const v = ref.current;
    return v.snapStore ? v.snapStore.get() : v.snap;
  }, []);
}

/** Equal when both hold the same members with the same values (by identity). */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a) as (keyof T)[];
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && Object.is(a[k], b[k]));
}
