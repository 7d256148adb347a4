// The page-side event listening of both shells. Loaded by the bridge on
// first use, so the development mode never pulls it in.

import { windowLabel } from '../window_label';
import { chooseTransport, pageToken, type EmitFunction, type PageEnv } from './transport';

export type Unlisten = () => void;
export type Listen = (name: string, handler: (payload: unknown) => void) => Promise<Unlisten>;

/** How long the event stream may take to open before the page falls back to polling. */
export const STREAM_OPEN_TIMEOUT_MS = 5000;

type Handlers = Map<string, Set<(payload: unknown) => void>>;

function addHandler(handlers: Handlers, name: string, handler: (payload: unknown) => void): Unlisten {
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  set.add(handler);
  return () => {
    handlers.get(name)?.delete(handler);
  };
}

// The desktop shell calls `__tovaEmit(name, payload)` with the payload as a
// value, never spliced into script text.
export function webkitListen(target: { __tovaEmit?: EmitFunction }): Listen {
  const handlers: Handlers = new Map();
  target.__tovaEmit = (name, payload) => {
    for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
  };
  return async (name, handler) => addHandler(handlers, name, handler);
}

// One server-sent event stream per page, opened by the first subscription.
// A subscription succeeds once the stream is open; a stream that fails or
// does not open in time is closed, and the subscription fails with it.
export function httpListen(
  Source: typeof EventSource | undefined,
  url: string,
  openTimeoutMs: number = STREAM_OPEN_TIMEOUT_MS,
): Listen {
  let opened: Promise<EventSource> | null = null;

  const open = (): Promise<EventSource> =>
    new Promise((resolve, reject) => {
      if (!Source) {
        reject(new Error('此页面不支持事件流'));
        return;
      }
      const source = new Source(url);
      const timer = setTimeout(() => {
        source.close();
        reject(new Error('事件流连接超时'));
      }, openTimeoutMs);
      source.onopen = () => {
        clearTimeout(timer);
        source.onopen = null;
        source.onerror = null;
        resolve(source);
      };
      source.onerror = () => {
        clearTimeout(timer);
        source.close();
        reject(new Error('事件流连接失败'));
      };
    });

  return async (name, handler) => {
    opened ??= open();
    const source = await opened;
    const listener = (event: Event) => {
      let payload: unknown;
      try {
        payload = JSON.parse((event as MessageEvent<string>).data);
      } catch {
        console.error('tova: 事件内容无法解析', name);
        return;
      }
      handler(payload);
    };
    source.addEventListener(name, listener);
    return () => source.removeEventListener(name, listener);
  };
}

export function eventStreamUrl(env: Pick<PageEnv, 'search' | 'hash'>): string {
  const query = new URLSearchParams({ window: windowLabel(env.hash), token: pageToken(env.search) });
  return `/events?${query.toString()}`;
}

export function createListen(env: PageEnv): Listen {
  if (chooseTransport(env) === 'webkit') return webkitListen(env.global);
  return httpListen(env.EventSource, eventStreamUrl(env));
}
