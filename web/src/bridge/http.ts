// The loopback server's transport: commands are POST /ipc/<name> with the
// page's token, events come from one server-sent event stream. Loaded by the
// bridge on first use, so the development mode never pulls it in.

import { CommandRefused } from './refusal';
import { pageToken, type Invoke, type Listen, type PageEnv } from './transport';
import { windowLabel } from './window_label';

/** The header the loopback server checks on every command. */
export const TOKEN_HEADER = 'X-Tova-Token';

/** How long the event stream may take to open before the page falls back to polling. */
export const STREAM_OPEN_TIMEOUT_MS = 5000;

// The body of a non-200 answer, for the message: the server sends JSON
// strings ("Unauthorized", "Command x not found"); anything else is shown raw.
function describeBody(text: string): string {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === 'string') return value;
  } catch {
    // not JSON
  }
  return text.length > 200 ? `${text.slice(0, 200)}…` : text;
}

export function httpInvoke(fetchFn: typeof fetch, token: string): Invoke {
  return async (cmd, args) => {
    let res: Response;
    try {
      res = await fetchFn(`/ipc/${encodeURIComponent(cmd)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: token },
        body: JSON.stringify(args ?? {}),
      });
    } catch (e) {
      throw new Error(`无法连接后端：${e instanceof Error ? e.message : String(e)}`);
    }
    const text = await res.text().catch(() => '');
    if (res.status === 200 || res.status === 422) {
      let value: unknown;
      try {
        value = text === '' ? null : JSON.parse(text);
      } catch {
        throw new Error(`后端命令 ${cmd} 的答复无法解析（${res.status}）`);
      }
      if (res.status === 200) return value;
      // The command's own failure: its user-facing text (or list of texts).
      throw value;
    }
    throw new CommandRefused(cmd, res.status, describeBody(text));
  };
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
