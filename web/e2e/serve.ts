// Starts the real program in loopback mode on a fresh data folder, and a
// headless Chromium with a fresh profile; both are ended by the caller's
// `stop`, whatever happened in the test. `useBrowser` does that for a whole
// test file.

import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import type { CommandName } from '../src/bridge/commands';
import { isSnapshotFrame } from '../src/bridge/snapshotChannel';

const SERVING = /^serving (http:\/\/127\.0\.0\.1:(\d+)\/index\.html\?token=([0-9a-f]+))$/;

export interface Served {
  /** "http://127.0.0.1:PORT/index.html?token=TOKEN" */
  readonly url: string;
  readonly port: number;
  readonly token: string;
  /** The XDG_DATA_HOME the program runs with; its store file is
   * `${dataHome}/com.moravi.desktop/mora-vi.json`. */
  readonly dataHome: string;
  /** Calls a command the way the page does. */
  ipc(cmd: CommandName, args?: Record<string, unknown>): Promise<{ status: number; body: unknown }>;
  stop(): Promise<void>;
}

export interface ShellWindow {
  readonly label: string;
  readonly visible: boolean;
  readonly rect: { readonly x: number; readonly y: number; readonly width: number; readonly height: number };
}

/** Posts to one of the test build's endpoints (/test/clock, /test/probe). */
export async function testPost(s: Served, path: string, body: unknown): Promise<number> {
  const res = await fetch(`http://127.0.0.1:${s.port}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tova-Token': s.token },
    body: JSON.stringify(body),
  });
  await res.text();
  return res.status;
}

/** The program's windows as its shell last left them. */
export async function shellWindow(s: Served, label: string): Promise<ShellWindow | null> {
  const res = await fetch(`http://127.0.0.1:${s.port}/shell?token=${s.token}`);
  const shell = (await res.json()) as { windows: ShellWindow[] };
  return shell.windows.find((w) => w.label === label) ?? null;
}

/** Polls a condition of the program (not of the page) until it holds. */
export async function until<T>(what: string, probe: () => Promise<T | null | false>, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function vemoraBin(): string {
  const bin = process.env.VEMORA_BIN;
  if (!bin) throw new Error('VEMORA_BIN must name the vemora program to test against');
  return bin;
}

function waitExit(child: ChildProcess, ms: number): Promise<boolean> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(false), ms);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve(true);
    });
  });
}

async function endProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  if (await waitExit(child, 5000)) return;
  child.kill('SIGKILL');
  await waitExit(child, 5000);
}

export interface ServeOptions {
  /** A data folder the caller made and removes; by default a fresh one, removed on stop. */
  readonly dataHome?: string;
  /** The loopback port; a restart on the same port keeps the page's origin and its storage. */
  readonly port?: number;
  /** Adds to (or replaces in) the program's environment, e.g. its TZ. */
  readonly env?: Readonly<Record<string, string>>;
  /** More words for the program's command line, e.g. `--service NAME=URL`. */
  readonly args?: readonly string[];
}

// Every program started and not stopped yet, so a test file's hooks can end
// whatever a test left running, even when the test failed half-way.
const running = new Set<() => Promise<void>>();

export async function startServe(options: ServeOptions = {}): Promise<Served> {
  const ownData = options.dataHome === undefined;
  const dataHome = options.dataHome ?? (await mkdtemp(join(tmpdir(), 'vemora-e2e-data-')));
  const portArgs = options.port === undefined ? [] : ['--port', String(options.port)];
  const child = spawn(vemoraBin(), ['--serve', ...portArgs, ...(options.args ?? [])], {
    // No statistics and no update check leave for a real service.
    env: {
      ...process.env,
      MORA_VI_TELEMETRY: 'off',
      VEMORA_UPDATE_MANIFEST_URL: '',
      XDG_CACHE_HOME: join(dataHome, 'cache'),
      ...options.env,
      XDG_DATA_HOME: dataHome,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr!.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
  });
  let quit: (() => Promise<void>) | null = null;
  const stop = async () => {
    running.delete(stop);
    // The program's own way out first (it saves and exits 0), then signals.
    if (quit && child.exitCode === null && child.signalCode === null) {
      await quit().catch(() => undefined);
      await waitExit(child, 3000);
    }
    await endProcess(child);
    if (ownData) await rm(dataHome, { recursive: true, force: true });
  };
  running.add(stop);
  try {
    const line = await new Promise<string>((resolve, reject) => {
      let out = '';
      const timer = setTimeout(() => reject(new Error(`no "serving" line within 20 s; stderr:\n${stderr}`)), 20000);
      child.stdout!.on('data', (chunk: Buffer) => {
        out += chunk.toString();
        const end = out.indexOf('\n');
        if (end >= 0) {
          clearTimeout(timer);
          resolve(out.slice(0, end));
        }
      });
      child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`vemora --serve ended with ${code} before serving; stderr:\n${stderr}`));
      });
    });
    const match = SERVING.exec(line.trim());
    if (!match) throw new Error(`unexpected first line: ${line}`);
    const [, url, port, token] = match;
    const origin = `http://127.0.0.1:${port}`;
    quit = async () => {
      await fetch(`${origin}/ipc/quit_app`, {
        method: 'POST',
        headers: { 'X-Tova-Token': token },
        signal: AbortSignal.timeout(2000),
      });
    };
    return {
      url,
      port: Number(port),
      token,
      dataHome,
      async ipc(cmd, args) {
        const post = async (name: string, body: unknown) => {
          const res = await fetch(`${origin}/ipc/${name}`, {
            method: 'POST',
            headers: { 'Content-Type': 'application/json', 'X-Tova-Token': token },
            body: JSON.stringify(body ?? {}),
          });
          const text = await res.text();
          return { status: res.status, body: text ? (JSON.parse(text) as unknown) : null };
        };
        const answer = await post(cmd, args);
        // A changing command answers with the frame of its publication,
        // which a page applies to the snapshot it holds; a test holds none,
        // so it reads the state the frame led to whole.
        if (answer.status === 200 && isSnapshotFrame(answer.body)) {
          const whole = await post('get_snapshot_frame', {});
          return { status: 200, body: (whole.body as { snapshot: unknown }).snapshot };
        }
        return answer;
      },
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Ends the program the way the quit button does and waits until it has,
 * leaving its data folder for a test to change and start again on. */
export async function quitKeepingData(s: Served): Promise<void> {
  await s.ipc('quit_app').catch(() => undefined);
  await until('the program to end', async () => {
    try {
      await s.ipc('get_snapshot');
      return false;
    } catch {
      return true;
    }
  });
}

/** Opens the page and waits until its event stream is open: the page asks
 * for its first snapshot only after subscribing, so a change the test makes
 * after that answer reaches the page. */
export async function openSurface(target: Page, s: Served, hash: string): Promise<void> {
  const first = target.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
  await target.goto(`${s.url}${hash}`);
  await first;
}

export interface Browser {
  readonly context: BrowserContext;
  stop(): Promise<void>;
}

/** `args` adds to Chromium's command line, e.g. `--lang=en-US`. */
export async function startBrowser(args: readonly string[] = []): Promise<Browser> {
  const profile = await mkdtemp(join(tmpdir(), 'vemora-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      ...args,
    ],
  });
  // VEMORA_E2E_WEB_DIST=FOLDER serves the page's own files from a web build
  // of one's own (`npx vite build --outDir FOLDER`) instead of the program's,
  // so a page change can be tried without rebuilding the program.
  const webDist = process.env.VEMORA_E2E_WEB_DIST;
  if (webDist) {
    await context.route(/^http:\/\/127\.0\.0\.1:\d+\//, async (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path.startsWith('/ipc/') || path.startsWith('/events') || path.startsWith('/test/')) return route.continue();
      try {
        return await route.fulfill({ path: join(webDist, path === '/' ? 'index.html' : decodeURIComponent(path)) });
      } catch {
        return route.continue();
      }
    });
  }
  return {
    context,
    async stop() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * One Chromium for a test file: started before its first test and ended after
 * its last. After each test every page it opened is closed and every program
 * it started is ended, then `afterEachTest` runs (say, to remove a data folder
 * the test made itself).
 */
export function useBrowser(afterEachTest?: () => Promise<void>, args: readonly string[] = []): Browser {
  let current: Browser | null = null;
  beforeAll(async () => {
    current = await startBrowser(args);
  });
  afterAll(async () => {
    await current?.stop();
    current = null;
  });
  afterEach(async () => {
    for (const p of current?.context.pages() ?? []) await p.close();
    for (const stop of [...running]) await stop();
    await afterEachTest?.();
  });
  return {
    get context(): BrowserContext {
      if (!current) throw new Error('the browser starts before the first test');
      return current.context;
    },
    async stop() {
      await current?.stop();
      current = null;
    },
  };
}
