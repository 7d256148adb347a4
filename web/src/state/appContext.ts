import { createContext, useContext } from 'react';
import type { HostBridge } from '../bridge/bridge';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { UpdateState } from '../bridge/events';
import type { PageRoute, Snapshot } from '../bridge/snapshot';
import type { LeaveGuard } from './routeStack';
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
}

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error('useApp 必须在 AppProvider 内');
  return value;
}

/** For pages drawn only once a snapshot exists. */
export function useSnapshot(): Snapshot {
  const { snap } = useApp();
  if (!snap) throw new Error('snapshot 未就绪');
  return snap;
}
