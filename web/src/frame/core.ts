// The page-side command call of both shells. Loaded by the bridge on first
// use, so the development mode never pulls it in.

import type { CommandArgs } from './types';
import { chooseTransport, pageToken, type PageEnv, type WebkitHandler } from './transport';

export type Invoke = (cmd: string, args?: CommandArgs) => Promise<unknown>;

/** The header the loopback server checks on every command. */
export const TOKEN_HEADER = 'X-Tova-Token';

export function webkitInvoke(handler: WebkitHandler): Invoke {
  return async (cmd, args) => {
    let reply: unknown;
    try {
      reply = await handler.postMessage({ cmd, args: args ?? {} });
    } catch (e) {
      throw new Error(`无法调用后端命令 ${cmd}：${e instanceof Error ? e.message : String(e)}`);
    }
    // The desktop shell answers with the JSON text of {ok} or {err}: parsed
    // here, a large answer never becomes objects in the shell's process.
    if (typeof reply === 'string') {
      try {
        reply = JSON.parse(reply) as unknown;
      } catch {
        throw new Error(`后端命令 ${cmd} 的答复无法识别`);
      }
    }
    if (reply !== null && typeof reply === 'object') {
      if ('ok' in reply) return (reply as { ok: unknown }).ok;
      if ('err' in reply) throw (reply as { err: unknown }).err;
    }
    throw new Error(`后端命令 ${cmd} 的答复无法识别`);
  };
}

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
    const detail = describeBody(text);
    throw new Error(`后端拒绝了命令 ${cmd}（HTTP ${res.status}${detail ? `：${detail}` : ''}）`);
  };
}

export function createInvoke(env: PageEnv): Invoke {
  if (chooseTransport(env) === 'webkit' && env.webkitHandler) return webkitInvoke(env.webkitHandler);
  return httpInvoke(env.fetch, pageToken(env.search));
}
