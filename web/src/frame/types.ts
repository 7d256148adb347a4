// The frame's own vocabulary: what travels over the bridge besides the
// snapshot, and what the app context hands to every page.

import type { PageRoute, Snapshot } from '../shared/types';

export type { PageRoute, Snapshot };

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
  readonly totalBytes: number;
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

export type ToastKind = 'info' | 'success' | 'error';

export interface ToastAction {
  readonly label: string;
  readonly onClick: () => void;
}

export interface Toast {
  readonly id: number;
  readonly text: string;
  readonly kind: ToastKind;
  readonly action?: ToastAction;
}

/** Command arguments: one object of named values, or nothing. */
export type CommandArgs = Record<string, unknown> | undefined;
