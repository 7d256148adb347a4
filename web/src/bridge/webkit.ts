// The desktop shell's transport: commands go to the web view's script
// message handler, events come through `__tovaEmit`. Loaded by the bridge on
// first use, so the development mode never pulls it in.

import type { EmitFunction, Invoke, Listen, Unlisten, WebkitHandler } from './transport';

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
