// What the page offers decides how it talks to the back end: the desktop
// shell's web view registers a WebKit message handler, the loopback server
// hands out a token in the address, and the development mode is asked for
// with the query flag "mock".

import type { CommandArgs } from './commands';

export type TransportKind = 'mock' | 'webkit' | 'http';

/** A command call over one transport: any name travels; the bridge narrows it. */
export type Invoke = (cmd: string, args?: CommandArgs) => Promise<unknown>;

export type Unlisten = () => void;
export type Listen = (name: string, handler: (payload: unknown) => void) => Promise<Unlisten>;

/** The reply promise of the desktop shell's script message handler. */
export interface WebkitHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

export type EmitFunction = (name: string, payload: unknown) => void;

/** The parts of the page the transports use, gathered so tests can fake them. */
export interface PageEnv {
  readonly search: string;
  readonly hash: string;
  readonly webkitHandler: WebkitHandler | null;
  readonly fetch: typeof fetch;
  readonly EventSource: typeof EventSource | undefined;
  /** Where the desktop shell finds `__tovaEmit`. */
  readonly global: { __tovaEmit?: EmitFunction };
}

interface WebkitWindow {
  webkit?: { messageHandlers?: { tova?: WebkitHandler } };
  __tovaEmit?: EmitFunction;
}

export function pageEnv(): PageEnv {
  const w = window as unknown as WebkitWindow;
  return {
    search: location.search,
    hash: location.hash,
    webkitHandler: w.webkit?.messageHandlers?.tova ?? null,
    fetch: window.fetch.bind(window),
    EventSource: typeof EventSource === 'undefined' ? undefined : EventSource,
    global: w,
  };
}

export function hasMockFlag(search: string): boolean {
  return new URLSearchParams(search).has('mock');
}

export function chooseTransport(env: Pick<PageEnv, 'search' | 'webkitHandler'>): TransportKind {
  if (hasMockFlag(env.search)) return 'mock';
  if (env.webkitHandler) return 'webkit';
  return 'http';
}

/** The loopback server's token, from "?token=…" of the page address. */
export function pageToken(search: string): string {
  return new URLSearchParams(search).get('token') ?? '';
}
