import { afterEach, describe, expect, it, vi } from 'vitest';
import { createHostBridge, shareUnchanged, type BridgeDeps, type HostBridge } from './bridge';
import type { CommandName } from './commands';
import { createInvoke, createListen } from './connect';
import { EVENTS } from './events';
import { eventStreamUrl, httpInvoke, httpListen, TOKEN_HEADER } from './http';
import { isShutdownRefusal } from './refusal';
import { chooseTransport, type PageEnv, type WebkitHandler } from './transport';
import { webkitListen } from './webkit';

afterEach(() => vi.restoreAllMocks());

function response(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'Content-Type': 'application/json' } });
}

function env(fields: Partial<PageEnv>): PageEnv {
  return {
    search: '',
    hash: '#main',
    webkitHandler: null,
    fetch: vi.fn(async () => response(200, 'null')) as unknown as typeof fetch,
    EventSource: undefined,
    global: {},
    ...fields,
  };
}

describe('transport choice', () => {
  const handler: WebkitHandler = { postMessage: async () => ({ ok: null }) };
  const cases: [string, string, WebkitHandler | null, string][] = [
    ['the mock flag wins over everything', '?mock', handler, 'mock'],
    ['the mock flag with a value', '?token=ab&mock=1', null, 'mock'],
    ['a WebKit message handler', '?token=ab', handler, 'webkit'],
    ['a token and no handler: the loopback server', '?token=ab', null, 'http'],
    ['nothing at all is still the loopback server', '', null, 'http'],
    ['a flag named like mock is not mock', '?mocked=1', null, 'http'],
  ];
  it.each(cases)('%s', (_label, search, webkitHandler, kind) => {
    expect(chooseTransport({ search, webkitHandler })).toBe(kind);
  });

  it('the WebKit transport posts {cmd, args} and unwraps ok / err from the JSON text the shell answers', async () => {
    const posted: unknown[] = [];
    const webkit: WebkitHandler = {
      postMessage: async (message) => {
        posted.push(message);
        if (message.cmd === 'garbled') return '{"ok":';
        return JSON.stringify(message.cmd === 'bad' ? { err: '保存失败，未写入：磁盘已满' } : { ok: { done: true } });
      },
    };
    const fetchSpy = vi.fn();
    const invoke = createInvoke(env({ webkitHandler: webkit, search: '?token=zz', fetch: fetchSpy as unknown as typeof fetch }));
    await expect(invoke('snooze', { minutes: 10 })).resolves.toEqual({ done: true });
    await expect(invoke('bad')).rejects.toBe('保存失败，未写入：磁盘已满');
    await expect(invoke('garbled')).rejects.toThrow('后端命令 garbled 的答复无法识别');
    expect(posted).toEqual([
      { cmd: 'snooze', args: { minutes: 10 } },
      { cmd: 'bad', args: {} },
      { cmd: 'garbled', args: {} },
    ]);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('the loopback transport posts to /ipc/<cmd> with the token header and the JSON body', async () => {
    const fetchSpy = vi.fn(async (_url: string, _init: RequestInit) => response(200, '{"a":1}'));
    const invoke = createInvoke(env({ search: '?token=c0ffee', fetch: fetchSpy as unknown as typeof fetch }));
    await expect(invoke('snooze', { minutes: 30 })).resolves.toEqual({ a: 1 });
    await invoke('get_snapshot');
    const [url, init] = fetchSpy.mock.calls[0];
    expect(url).toBe('/ipc/snooze');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)[TOKEN_HEADER]).toBe('c0ffee');
    expect(JSON.parse(init.body as string)).toEqual({ minutes: 30 });
    expect(JSON.parse(fetchSpy.mock.calls[1][1].body as string)).toEqual({});
  });

  it('with the mock flag the back end is never contacted', async () => {
    const mockBridge = { kind: 'mock' } as HostBridge;
    const deps: BridgeDeps = {
      search: '?mock&token=ab',
      loadMock: vi.fn(async () => ({ createMockBridge: () => mockBridge })),
      loadInvoke: vi.fn(),
      loadListen: vi.fn(),
    };
    await expect(createHostBridge(deps)).resolves.toBe(mockBridge);
    expect(deps.loadInvoke).not.toHaveBeenCalled();
    expect(deps.loadListen).not.toHaveBeenCalled();
  });
});

describe('loopback answers', () => {
  // [status, body, outcome]: ['ok', value] resolves, ['value', v] rejects with
  // the value itself, ['text', part] rejects with an Error whose message holds part.
  const cases: [number, string, ['ok' | 'value' | 'text', unknown]][] = [
    [200, '{"now":5}', ['ok', { now: 5 }]],
    [200, 'null', ['ok', null]],
    [200, '', ['ok', null]],
    [422, '"稍后提醒仅支持 10、30 或 60 分钟"', ['value', '稍后提醒仅支持 10、30 或 60 分钟']],
    [422, '["不是 Vemora 的备份文件。","缺少数据内容。"]', ['value', ['不是 Vemora 的备份文件。', '缺少数据内容。']]],
    [401, '"Unauthorized"', ['text', 'HTTP 401：Unauthorized']],
    [403, '"Forbidden"', ['text', 'HTTP 403：Forbidden']],
    [404, '"Command nope not found"', ['text', 'HTTP 404：Command nope not found']],
    [500, 'boom', ['text', 'HTTP 500：boom']],
    [503, '', ['text', 'HTTP 503）']],
    [200, '{not json', ['text', '答复无法解析']],
  ];
  it.each(cases)('HTTP %i %j', async (status, body, [how, expected]) => {
    const invoke = httpInvoke((async () => response(status, body)) as unknown as typeof fetch, 'tok');
    const result = invoke('nope');
    if (how === 'ok') await expect(result).resolves.toEqual(expected);
    else if (how === 'value') await expect(result).rejects.toEqual(expected);
    else {
      const error = await result.then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(Error);
      expect((error as Error).message).toContain(expected as string);
    }
  });

  // The server answers "shutting down" to a command it took while closing:
  // a page that asked to quit reads that as the quit under way.
  it.each([
    [503, '"shutting down"', true],
    [503, '"Busy with other large requests; try again"', false],
    [503, '', false],
    [500, '"shutting down"', false],
    [422, '"shutting down"', false],
  ])('HTTP %i %s is the program ending: %s', async (status, body, ending) => {
    const invoke = httpInvoke((async () => response(status, body)) as unknown as typeof fetch, 'tok');
    const error = await invoke('quit_app').then(
      () => null,
      (e: unknown) => e,
    );
    expect(isShutdownRefusal(error)).toBe(ending);
  });

  it('a server that cannot be reached rejects with a clear text', async () => {
    const invoke = httpInvoke((async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch, 'tok');
    await expect(invoke('get_snapshot')).rejects.toThrow('无法连接后端：Failed to fetch');
  });
});

describe('event subscriptions', () => {
  it('subscribes to the five events in order and hands payloads to every listener of that event', async () => {
    const target: { __tovaEmit?: (name: string, payload: unknown) => void } = {};
    const listen = webkitListen(target);
    const names: string[] = [];
    const bridge = await createHostBridge({
      search: '?token=x',
      loadMock: vi.fn(),
      loadInvoke: async () => async () => null,
      loadListen: async () => async (name, handler) => {
        names.push(name);
        return listen(name, handler);
      },
    });
    expect(bridge.eventsOk).toBe(true);
    expect(bridge.kind).not.toBe('mock');
    expect(names).toEqual(Object.values(EVENTS));
    const a = vi.fn();
    const b = vi.fn();
    const nav = vi.fn();
    const offA = bridge.subscribe(a);
    bridge.subscribe(b);
    bridge.subscribeNavigate(nav);
    target.__tovaEmit!('tova://snapshot', { now: 1 });
    offA();
    target.__tovaEmit!('tova://snapshot', { now: 2 });
    target.__tovaEmit!('tova://navigate', { page: 'rest' });
    expect(a.mock.calls).toEqual([[{ now: 1 }]]);
    expect(b.mock.calls).toEqual([[{ now: 1 }], [{ now: 2 }]]);
    expect(nav.mock.calls).toEqual([[{ page: 'rest' }]]);
  });

  it('a failed subscription leaves eventsOk false, logs, and keeps the earlier subscriptions', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const target: { __tovaEmit?: (name: string, payload: unknown) => void } = {};
    const listen = webkitListen(target);
    const bridge = await createHostBridge({
      search: '',
      loadMock: vi.fn(),
      loadInvoke: async () => async () => 'answer',
      loadListen: async () => async (name, handler) => {
        if (name === EVENTS.installProgress) throw new Error('no stream');
        return listen(name, handler);
      },
    });
    expect(bridge.eventsOk).toBe(false);
    expect(error).toHaveBeenCalledWith('tova: 快照事件订阅失败', expect.any(Error));
    const nav = vi.fn();
    bridge.subscribeNavigate(nav);
    target.__tovaEmit!('tova://navigate', { page: 'away' });
    expect(nav).toHaveBeenCalledWith({ page: 'away' });
    // The bridge passes any name on; its type is what keeps pages to the list.
    await expect(bridge.invoke('x' as CommandName)).resolves.toBe('answer');
  });

  it('without events the first fetch and the poll take whole frames, never the whole history of "get_snapshot"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const asked: string[] = [];
    let seq = 0;
    const bridge = await createHostBridge({
      search: '',
      loadMock: vi.fn(),
      loadInvoke: async () => async (cmd) => {
        asked.push(cmd);
        seq += 1;
        return { snapshotFrame: 'whole', seq, snapshot: { version: seq, events: [], eventsTotal: 500, historyRevision: 7 } };
      },
      loadListen: async () => {
        throw new Error('no stream');
      },
    });
    const heard = vi.fn();
    bridge.subscribe(heard);
    expect((await bridge.snapshot!()).version).toBe(1);
    const polled = await bridge.refresh!();
    expect(polled).toMatchObject({ version: 2, eventsTotal: 500, historyRevision: 7 });
    expect(asked).toEqual(['get_snapshot_frame', 'get_snapshot_frame']);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('a listener that cannot be loaded leaves eventsOk false', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bridge = await createHostBridge({
      search: '',
      loadMock: vi.fn(),
      loadInvoke: async () => async () => null,
      loadListen: async () => {
        throw new Error('chunk failed');
      },
    });
    expect(bridge.eventsOk).toBe(false);
  });
});

// A stand-in EventSource: opens or fails when told.
class FakeSource {
  static last: FakeSource | null = null;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  readonly listeners = new Map<string, (e: Event) => void>();
  constructor(readonly url: string) {
    FakeSource.last = this;
  }
  addEventListener(name: string, l: (e: Event) => void) {
    this.listeners.set(name, l);
  }
  removeEventListener(name: string) {
    this.listeners.delete(name);
  }
  close() {
    this.closed = true;
  }
  send(name: string, data: string) {
    this.listeners.get(name)?.({ data } as MessageEvent);
  }
}

describe('loopback event stream', () => {
  it('is opened once for this window with the token', async () => {
    expect(eventStreamUrl({ search: '?token=ab12', hash: '#cloud?silent=1' })).toBe('/events?window=cloud&token=ab12');
    const listen = createListen(env({ search: '?token=ab12', hash: '#receipt', EventSource: FakeSource as unknown as typeof EventSource }));
    const got = vi.fn();
    const first = listen('tova://snapshot', got);
    const source = FakeSource.last!;
    expect(source.url).toBe('/events?window=receipt&token=ab12');
    source.onopen!();
    await first;
    await listen('tova://navigate', vi.fn());
    expect(FakeSource.last).toBe(source);
    source.send('tova://snapshot', '{"now":7}');
    expect(got).toHaveBeenCalledWith({ now: 7 });
  });

  it('fails the subscription and closes the stream when it cannot open', async () => {
    const listen = httpListen(FakeSource as unknown as typeof EventSource, '/events?window=main&token=bad');
    const pending = listen('tova://snapshot', vi.fn());
    const source = FakeSource.last!;
    source.onerror!();
    await expect(pending).rejects.toThrow('事件流连接失败');
    expect(source.closed).toBe(true);
    await expect(listen('tova://navigate', vi.fn())).rejects.toThrow();
  });

  it('gives up when the stream does not open in time', async () => {
    vi.useFakeTimers();
    try {
      const listen = httpListen(FakeSource as unknown as typeof EventSource, '/events', 5000);
      const pending = listen('tova://snapshot', vi.fn());
      const check = expect(pending).rejects.toThrow('事件流连接超时');
      await vi.advanceTimersByTimeAsync(5000);
      await check;
      expect(FakeSource.last!.closed).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('sharing the unchanged parts of a new snapshot', () => {
  const history = () => [
    { id: 'a', types: ['water'], note: null },
    { id: 'b', types: ['eyes'], note: '看远处' },
  ];

  it('keeps the old objects where the parts are equal and takes the new ones where they differ', () => {
    const prev = { version: 1, now: 10, events: history(), pet: { line: '早', daily: [{ id: 'x' }] } };
    const next = { version: 2, now: 11, events: history(), pet: { line: '晚', daily: [{ id: 'x' }] } };
    const shared = shareUnchanged(prev, next);
    expect(shared).toEqual(next);
    expect(shared).not.toBe(prev);
    expect(shared.events).toBe(prev.events);
    expect(shared.pet).not.toBe(prev.pet);
    expect(shared.pet.daily).toBe(prev.pet.daily);
    expect(Object.keys(shared)).toEqual(Object.keys(next));
  });

  it('returns the old snapshot itself when nothing changed', () => {
    const prev = { version: 1, events: history() };
    expect(shareUnchanged(prev, { version: 1, events: history() })).toBe(prev);
  });

  const changes: [string, unknown, unknown][] = [
    ['an element appended', [1, 2], [1, 2, 3]],
    ['an element dropped', [1, 2, 3], [1, 2]],
    ['a key added', { a: 1 }, { a: 1, b: 2 }],
    ['a key removed', { a: 1, b: 2 }, { a: 1 }],
    ['a key renamed, same count', { a: 1 }, { b: 1 }],
    ['a value turned null', { a: { b: 1 } }, { a: null }],
    ['an array turned object', { a: [] }, { a: {} }],
    ['a key set to undefined', { a: 1, b: undefined }, { a: 1, c: undefined }],
  ];
  it.each(changes)('sees a change: %s', (_label, prev, next) => {
    const shared = shareUnchanged(prev, next);
    expect(shared).not.toBe(prev);
    expect(shared).toEqual(next);
  });

  it('takes the new snapshot whole when there is none before', () => {
    const next = { version: 1 };
    expect(shareUnchanged<{ version: number } | null>(null, next)).toBe(next);
  });
});
