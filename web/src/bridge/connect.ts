// The page-side road to a real back end: the transport the page offers,
// chosen once. Loaded by the bridge on first use, so the development mode
// never pulls it in.

import { httpInvoke, httpListen, eventStreamUrl } from './http';
import { chooseTransport, pageToken, type Invoke, type Listen, type PageEnv } from './transport';
import { webkitInvoke, webkitListen } from './webkit';

export function createInvoke(env: PageEnv): Invoke {
  if (chooseTransport(env) === 'webkit' && env.webkitHandler) return webkitInvoke(env.webkitHandler);
  return httpInvoke(env.fetch, pageToken(env.search));
}

export function createListen(env: PageEnv): Listen {
  if (chooseTransport(env) === 'webkit') return webkitListen(env.global);
  return httpListen(env.EventSource, eventStreamUrl(env));
}
