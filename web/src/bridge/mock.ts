// The development imitation of the back end, loaded only when the page
// address carries the query flag "mock". For now it answers the frame's own
// commands from one fixed snapshot and ticks its clock once a second; the
// pages' commands are imitated as they are built.

import type { HostBridge } from './bridge';
import type { CommandArgs, CommandName } from './commands';
import type { InstallProgress, UpdateProgress, UpdateState } from './events';
import { Listeners } from './listeners';
import fixedSnapshot from './mockSnapshot.json';
import type { PageRoute, Snapshot } from './snapshot';

const FAIL_TEXT = '模拟保存失败，请重试';

export class MockHost {
  private state: Snapshot = { ...(fixedSnapshot as unknown as Snapshot), now: Date.now() };
  private pendingRoute: PageRoute | null = null;
  private update: UpdateState | null = null;
  private readonly failing = new Set<CommandName>();
  private readonly delays = new Map<CommandName, number>();
  private timer: ReturnType<typeof setInterval> | null = null;
  publishCount = 0;

  readonly snapshots = new Listeners<Snapshot>();
  readonly navigations = new Listeners<PageRoute>();
  readonly installProgress = new Listeners<InstallProgress>();
  readonly updateProgress = new Listeners<UpdateProgress>();
  readonly updateStates = new Listeners<UpdateState>();

  start(): void {
    this.timer ??= setInterval(() => this.tick(), 1000);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  snapshot(): Snapshot {
    return this.state;
  }

  private tick(): void {
    this.state = { ...this.state, now: Date.now() };
    this.publish();
  }

  publish(): Snapshot {
    this.publishCount += 1;
    this.snapshots.emit(this.state);
    return this.state;
  }

  async invoke(cmd: CommandName, args?: CommandArgs): Promise<unknown> {
    const delay = this.delays.get(cmd);
    if (delay !== undefined) {
      this.delays.delete(cmd);
      await new Promise((resolve) => setTimeout(resolve, delay));
    }
    if (this.failing.delete(cmd)) throw FAIL_TEXT;
    const a = args ?? {};
    switch (cmd) {
      case 'get_snapshot':
        return this.state;
      case 'journey_resolve':
        this.state = { ...this.state, journeyIdentityResolved: true };
        return this.publish();
      case 'complete_onboarding':
        this.state = { ...this.state, onboardingDone: true };
        return this.publish();
      case 'update_peek':
        return this.update;
      case 'update_check':
        return (
          this.update ?? {
            status: 'upToDate',
            currentVersion: this.state.appVersion,
            latestVersion: this.state.appVersion,
            force: false,
          }
        );
      case 'open_main': {
        if (typeof a.page === 'string') {
          const route: PageRoute = typeof a.param === 'string' ? { page: a.page, param: a.param } : { page: a.page };
          if (this.navigations.size > 0) this.navigations.emit(route);
          else this.pendingRoute = route;
        }
        return null;
      }
      case 'take_pending_route': {
        const route = this.pendingRoute;
        this.pendingRoute = null;
        return route;
      }
      default:
        throw `未知命令 ${cmd}`;
    }
  }

  // ---- test hooks (window.__careMock) ----

  setOnboardingDone(flag: boolean): void {
    this.state = { ...this.state, onboardingDone: flag };
    this.publish();
  }

  /** Replaces whole top-level fields of the imitated snapshot and publishes it. */
  setSnapshotFields(fields: Partial<Snapshot>): void {
    this.state = { ...this.state, ...fields };
    this.publish();
  }

  failNextCommand(cmd: CommandName): void {
    this.failing.add(cmd);
  }

  delayNextCommand(cmd: CommandName, ms: number): void {
    this.delays.set(cmd, ms);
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
    this.navigations.emit(param === undefined ? { page } : { page, param });
  }
}

declare global {
  interface Window {
    __careMock?: MockHost;
  }
}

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
    subscribeNavigate: (l) => host.navigations.add(l),
    subscribeInstallProgress: (l) => host.installProgress.add(l),
    subscribeUpdateProgress: (l) => host.updateProgress.add(l),
    subscribeUpdateState: (l) => host.updateStates.add(l),
  };
}
