// The events the back end sends every window, by name, with what each
// carries. A page listens only through the bridge, which subscribes to all
// five in the order below.

import type { PageRoute, Snapshot } from './snapshot';

export const EVENTS = {
  snapshot: 'tova://snapshot',
  navigate: 'tova://navigate',
  installProgress: 'tova://ai-install-progress',
  updateProgress: 'tova://update-progress',
  updateState: 'tova://update-state',
} as const;

export type EventKey = keyof typeof EVENTS;
export type EventName = (typeof EVENTS)[EventKey];

/** The order in which the bridge subscribes. */
export const EVENT_ORDER: readonly EventKey[] = ['snapshot', 'navigate', 'installProgress', 'updateProgress', 'updateState'];

/** The result of "update_peek" / "update_check" and the payload of "tova://update-state". */
export interface UpdateState {
  readonly status: 'available' | 'upToDate' | 'unsupportedPlatform' | 'unconfigured' | string;
  readonly currentVersion: string;
  readonly latestVersion: string;
  readonly pubDate?: string | null;
  readonly notes?: string | null;
  readonly downloadUrl?: string | null;
  readonly sha256?: string | null;
  readonly force: boolean;
  readonly platform?: string | null;
}

/** Payload of "tova://update-progress". */
export interface UpdateProgress {
  readonly stage: 'downloading' | 'verifying' | 'ready' | 'error' | 'cancelled';
  readonly downloadedBytes: number;
  readonly totalBytes: number | null;
  readonly percent: number;
  readonly message: string;
  readonly filename?: string | null;
}

/** Payload of "tova://ai-install-progress". */
export interface InstallProgress {
  readonly agentId: string;
  readonly agentName: string;
  readonly stage: 'prepare' | 'downloading' | 'installing' | 'verifying' | 'done' | 'cancelled' | 'error';
  readonly percent: number;
  readonly statusText: string;
  readonly elapsedSec: number;
  readonly logLine?: string | null;
}

/** What each event carries. */
export interface EventPayloads {
  readonly snapshot: Snapshot;
  readonly navigate: PageRoute;
  readonly installProgress: InstallProgress;
  readonly updateProgress: UpdateProgress;
  readonly updateState: UpdateState;
}
