// A measurement, not a test: what the loopback shell (`vemora --serve`) and a
// page in headless Chromium cost while the user leaves the program alone,
// for one store file (bench/serve_page_idle.sh runs it on stores of 0, 365
// and 1,825 days of history).
//
//   node bench/serve_page_idle.mjs VEMORA STORE.json LABEL [IDLE_SECONDS=60] [TRACE_SECONDS=10] [OUT_DIR]
//   VEMORA_BENCH_TAPS=5 node bench/serve_page_idle.mjs VEMORA A.json,B.json A,B 0 0   (taps side by side)
//
// With the home page open it reports, over IDLE_SECONDS:
// - the bytes of snapshot frames (and of every other event) the page's event
//   stream carried per second, counted from Chromium's network events, and
//   which members the delta frames named: with nothing changing only the
//   clock's members should travel, so the figure is the same at every size;
// - the back end's processor time per minute (user + system of the vemora
//   process, from /proc) and its PSS at the end.
// Then, for every page (home, the diary's pages, the ticket book, settings,
// travel, the rest nook, the away sheet), reached the way the tray reaches it
// (`open_main` with a page and param, on a freshly loaded main page), it lets
// the page settle and records a Chromium trace of TRACE_SECONDS, and reports
// the time the renderer's main thread (CrRendererMain) spent in top-level
// tasks (the union of the "ThreadControllerImpl::RunTask" / "RunTask"
// slices), scaled to 10 s, beside the main kinds of work inside them, and
// the processor time of those tasks (the trace's thread time): on a loaded
// machine a task's wall time also counts the time the thread waited for a
// core, so the two part when other work runs. Goal:
// at most 100 ms busy per 10 s on every page. With OUT_DIR it also saves a
// screenshot of every page at 1200 x 800 and its trace, to check that the
// page measured is the page meant.
//
// Three more measurements, each off unless asked for (IDLE_SECONDS=0 and
// VEMORA_BENCH_PAGES=none leave only them):
// - VEMORA_BENCH_START=N: N page starts of the main window, each in a fresh
//   browser context, from the page's navigation to the frame that shows the
//   home scene with its pictures decoded (bench/page_marks.mjs), and the
//   median;
// - VEMORA_BENCH_TAPS=N: N rounds of taps on a main window left alone for
//   VEMORA_BENCH_TAP_IDLE seconds (60) first: each from the pointer press to
//   the frame that shows the answered content (the notebook, the diary's
//   tabs, an earlier day, the records flap, the ticket book and its next
//   page, the atlas, the cup panel, the travel page, the settings and one
//   of their sections, then "咕咚，我喝了" to its flash line), with the
//   median of each, and for the travel page and 纪念夹页 the elements the
//   page held in that frame; given several stores (below), the rounds tap
//   one program per store in turn;
// - VEMORA_BENCH_HEAP=1: the home page's script heap 60 s after its load
//   (VEMORA_BENCH_HEAP_AFTER seconds), after a forced collection.
//
// Ends the program and the browser it started, whatever happens.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cp, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { HOME_DRAWN, WATCH_PRESSES, answeredAfterPress, armFirstDraw } from './page_marks.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(join(root, 'web', 'package.json'))('playwright-core');

const [bin, store, label, idleArg = '60', traceArg = '10', outDir = ''] = process.argv.slice(2);
if (!bin || !store || !label) {
  console.error('usage: node bench/serve_page_idle.mjs VEMORA STORE.json LABEL [IDLE_SECONDS] [TRACE_SECONDS] [OUT_DIR]');
  process.exit(2);
}
const idleSeconds = Number(idleArg);
// VEMORA_BENCH_PROFILE=1 also samples the page's script over each trace and
// prints the functions that took the most time themselves (their names are
// readable only in a web build made without minifying).
const profile = process.env.VEMORA_BENCH_PROFILE === '1';
// VEMORA_BENCH_WEB_DIST=FOLDER serves the page's files from a web build of
// one's own (say `npx vite build --minify false` with VEMORA_WEB_OUT_DIR=FOLDER)
// instead of the program's, so the profile names the functions.
const webDist = process.env.VEMORA_BENCH_WEB_DIST || '';
const traceSeconds = Number(traceArg);

// Where each page is reached: the routes the tray and the home scene use.
const PAGES = [
  ['home', { page: 'life' }],
  ['diary', { page: 'life', param: 'book:home' }],
  ['weekly', { page: 'life', param: 'book:review' }],
  ['records', { page: 'life', param: 'book:records' }],
  ['keepsakes', { page: 'life', param: 'book:collection' }],
  ['tickets', { page: 'life', param: 'book:tickets' }],
  ['settings', { page: 'settings' }],
  ['travel', { page: 'travel' }],
  ['rest', { page: 'rest' }],
  ['away', { page: 'away' }],
];
// VEMORA_BENCH_PAGES="home diary" measures only the pages named, and an
// IDLE_SECONDS of 0 skips the idle home page, to go faster while iterating.
const onlyPages = (process.env.VEMORA_BENCH_PAGES ?? '').split(/[\s,]+/).filter(Boolean);
// The trace starts 4 s after the page was reached, when what a page does
// while it is left alone shows, together with the engine's one-off
// collections after a load; VEMORA_BENCH_SETTLE (seconds) waits longer, to
// see the page left alone once those are over.
const SETTLE_MS = Number(process.env.VEMORA_BENCH_SETTLE ?? 4) * 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const clockTicks = 100; // USER_HZ on Linux

function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

function pssKb(pid) {
  const found = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
  return found ? Number(found[1]) : 0;
}

// The renderer main thread's busy time in a trace: the union of its
// top-level task slices, split by what ran inside each task: script (a
// timer, an event, a message or a promise job: the page's own code, with the
// style and layout it forced) or a frame with no script in it (style,
// layout and paint of what moves on the screen: CSS animations, video).
// Beside it, the time of the main kinds of work inside the tasks.
const SCRIPT = new Set(['TimerFire', 'FireAnimationFrame', 'EventDispatch', 'FunctionCall', 'V8.Execute', 'RunMicrotasks', 'v8.run']);
const FRAME = new Set(['UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'BeginMainThreadFrame', 'Animation', 'UpdateLayer']);
const KINDS = new Set([...SCRIPT, ...FRAME, 'MajorGC', 'MinorGC', 'ParseHTML']);

function mainThreadBusy(events) {
  const mainThreads = new Set();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') mainThreads.add(`${e.pid}:${e.tid}`);
  }
  const tasks = new Map();
  const inner = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (!mainThreads.has(key) || e.ph !== 'X' || typeof e.dur !== 'number') continue;
    const into = e.name === 'ThreadControllerImpl::RunTask' || e.name === 'RunTask' ? tasks : KINDS.has(e.name) ? inner : null;
    if (!into) continue;
    if (!into.has(key)) into.set(key, []);
    into.get(key).push(e);
  }
  let best = null;
  for (const [key, list] of tasks) {
    list.sort((a, b) => a.ts - b.ts);
    // Top-level tasks only: a task inside another is part of it.
    const top = [];
    for (const t of list) {
      const last = top[top.length - 1];
      if (last && t.ts < last.ts + last.dur) continue;
      top.push({ ts: t.ts, dur: t.dur, cpu: typeof t.tdur === 'number' ? t.tdur : t.dur, script: false, frame: false });
    }
    const kinds = new Map();
    const starts = top.map((t) => t.ts);
    for (const e of inner.get(key) ?? []) {
      kinds.set(e.name, (kinds.get(e.name) ?? 0) + e.dur);
      // The last task starting at or before the event holds it, if any does.
      let lo = 0;
      let hi = starts.length - 1;
      let at = -1;
      while (lo <= hi) {
        const mid = (lo + hi) >> 1;
        if (starts[mid] <= e.ts) {
          at = mid;
          lo = mid + 1;
        } else hi = mid - 1;
      }
      if (at < 0 || e.ts >= top[at].ts + top[at].dur) continue;
      if (SCRIPT.has(e.name)) top[at].script = true;
      else if (FRAME.has(e.name)) top[at].frame = true;
    }
    let busy = 0;
    let cpu = 0;
    let script = 0;
    let frame = 0;
    for (const t of top) {
      busy += t.dur;
      cpu += t.cpu;
      if (t.script) script += t.dur;
      else if (t.frame) frame += t.dur;
    }
    if (!best || busy > best.busy) best = { busy, cpu, script, frame, tasks: top.length, kinds };
  }
  if (!best) return { busyMs: 0, cpuMs: 0, scriptMs: 0, frameMs: 0, tasks: 0, parts: [] };
  const parts = [...best.kinds].filter(([, us]) => us >= 1000).sort((a, b) => b[1] - a[1]);
  return {
    busyMs: best.busy / 1000,
    cpuMs: best.cpu / 1000,
    scriptMs: best.script / 1000,
    frameMs: best.frame / 1000,
    tasks: best.tasks,
    parts: parts.map(([n, us]) => `${n} ${(us / 1000).toFixed(0)}`),
  };
}

// The functions of a CPU profile with the most self time, as
// "name (file:line) ms", the idle and program nodes left out.
function topFunctions(taken, count = 15) {
  const nodes = new Map(taken.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = taken.timeDeltas;
  for (let i = 0; i < taken.samples.length; i++) {
    const node = nodes.get(taken.samples[i]);
    const next = deltas[i + 1] ?? 0;
    const f = node.callFrame;
    if (f.functionName === '(idle)' || f.functionName === '(program)') continue;
    const file = f.url ? f.url.slice(f.url.lastIndexOf('/') + 1).split('?')[0] : '';
    const key = `${f.functionName || '(anonymous)'} (${file}:${f.lineNumber + 1})`;
    self.set(key, (self.get(key) ?? 0) + next);
  }
  return [...self]
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([k, us]) => `${k} ${(us / 1000).toFixed(1)}`);
}

// What moves on the page: its running animations (CSS or script) and
// playing videos, as "name on element-class".
async function moving(page) {
  return page.evaluate(() => {
    const named = document.getAnimations()
      .filter((a) => a.playState === 'running')
      .map((a) => {
        const target = a.effect && a.effect.target;
        const cls = target && typeof target.className === 'string' ? target.className.split(' ')[0] : '?';
        return `${a.animationName || a.transitionProperty || a.id || 'animation'}@${cls}`;
      });
    const videos = [...document.querySelectorAll('video')].filter((v) => !v.paused).length;
    const counts = new Map();
    for (const n of named) counts.set(n, (counts.get(n) ?? 0) + 1);
    const list = [...counts].map(([n, c]) => (c > 1 ? `${n}×${c}` : n));
    if (videos) list.push(`video×${videos}`);
    return list;
  });
}

// One program on its own copy of a store: its "serving" address, its
// command channel and the folder it runs in.
async function startProgram(storeFile) {
  const data = await mkdtemp(join(tmpdir(), 'vemora-page-idle-'));
  await mkdir(join(data, 'com.moravi.desktop'), { recursive: true, mode: 0o700 });
  await cp(storeFile, join(data, 'com.moravi.desktop', 'mora-vi.json'));
  const child = spawn(bin, ['--serve'], {
    env: {
      ...process.env,
      XDG_DATA_HOME: data,
      XDG_CONFIG_HOME: join(data, 'config'),
      XDG_CACHE_HOME: join(data, 'cache'),
      MORA_VI_TELEMETRY: 'off',
      VEMORA_UPDATE_MANIFEST_URL: '',
    },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const program = { data, child, url: '', origin: '', ipc: null };
  programs.push(program);
  program.url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('no "serving" line within 60 s')), 60_000);
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const found = /serving (\S+)/.exec(out);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`vemora --serve ended with ${code}`)));
  });
  const { origin, searchParams } = new URL(program.url);
  const token = searchParams.get('token');
  program.origin = origin;
  program.ipc = async (cmd, args) => {
    const res = await fetch(`${origin}/ipc/${cmd}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Tova-Token': token },
      body: JSON.stringify(args ?? {}),
    });
    const text = await res.text();
    if (res.status !== 200) throw new Error(`${cmd}: ${res.status} ${text.slice(0, 200)}`);
    return text;
  };
  return program;
}

async function stopProgram(program) {
  const { child } = program;
  if (child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM');
    await new Promise((resolve) => {
      const timer = setTimeout(() => {
        child.kill('SIGKILL');
        resolve();
      }, 5000);
      child.once('exit', () => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  await rm(program.data, { recursive: true, force: true });
}

// STORE.json and LABEL may each name several, joined by commas (say
// "store-0.json,store-1825.json" and "0d,1825d"): then only the taps run,
// one program per store started side by side, and each round taps them in
// turn, so both sizes meet the same load.
const stores = store.split(',');
const labels = label.split(',');
if (labels.length !== stores.length) {
  console.error('give one label per store');
  process.exit(2);
}
const programs = [];
let browser = null;
try {
  for (const file of stores) await startProgram(file);
  const { url, origin, ipc, child } = programs[0];

  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  if (webDist) {
    for (const program of programs) {
      await context.route(`${program.origin}/**`, async (route) => {
        const path = new URL(route.request().url()).pathname;
        if (path.startsWith('/ipc/') || path.startsWith('/events')) return route.continue();
        const file = join(webDist, path === '/' ? 'index.html' : decodeURIComponent(path));
        try {
          return await route.fulfill({ path: file });
        } catch {
          return route.continue();
        }
      });
    }
  }

  const openMain = async (at = url) => {
    const page = await context.newPage();
    await page.goto(`${at}#main`);
    await page.waitForSelector('.main-window', { timeout: 300_000 });
    return page;
  };

  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted.length ? sorted[(sorted.length - 1) >> 1] : NaN;
  };
  const inPage = async (page, body) => page.evaluate(`(async () => {${body}})()`);

  // Page starts: navigation to the home scene drawn.
  const starts = Number(process.env.VEMORA_BENCH_START ?? 0);
  if (starts > 0 && programs.length === 1) {
    const taken = [];
    for (let i = 0; i < starts; i++) {
      const fresh = await browser.newContext({ viewport: { width: 1200, height: 800 } });
      try {
        const page = await fresh.newPage();
        await page.goto(`${url}#main`, { waitUntil: 'commit' });
        const mark = await inPage(page, HOME_DRAWN);
        if (mark.error) throw new Error(mark.error);
        taken.push(mark.sinceStart);
      } finally {
        await fresh.close();
      }
    }
    console.log(`${label} serve first draw of the main window: median ${median(taken)} ms (${taken.join(', ')} ms)`);
  }

  // The page's script heap on the home page, after a collection.
  if (process.env.VEMORA_BENCH_HEAP === '1' && programs.length === 1) {
    const page = await openMain();
    await inPage(page, HOME_DRAWN);
    await sleep(Number(process.env.VEMORA_BENCH_HEAP_AFTER ?? 60) * 1000);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize, totalSize } = await cdp.send('Runtime.getHeapUsage');
    console.log(`${label} serve home heap: used ${(usedSize / 1048576).toFixed(2)} MB of ${(totalSize / 1048576).toFixed(2)} MB`);
    await cdp.detach();
    await page.close();
  }

  // Taps on a page left alone: press to the frame with the answered content.
  // Beside the time, the pages that draw a list of the user's history (the
  // travel page, 纪念夹页) give the elements they held in that frame.
  const tapRounds = Number(process.env.VEMORA_BENCH_TAPS ?? 0);
  if (tapRounds > 0) {
    const tapIdle = Number(process.env.VEMORA_BENCH_TAP_IDLE ?? 60) * 1000;
    const gap = Number(process.env.VEMORA_BENCH_TAP_GAP ?? 2) * 1000;
    const results = labels.map(() => new Map());
    const noteIn = (results) => (name, value) => {
      if (!results.has(name)) results.set(name, []);
      results.get(name).push(value);
    };
    const round = async (program, note) => {
      const page = await openMain(program.url);
      await inPage(page, HOME_DRAWN);
      await inPage(page, WATCH_PRESSES);
      await sleep(tapIdle);
      const tap = async (name, locator, selector, text = '', countIn = '') => {
        if ((await locator.count()) === 0) {
          note(name, 'absent');
          return false;
        }
        await inPage(page, armFirstDraw(selector, text, countIn));
        await locator.first().click();
        const answer = await inPage(page, answeredAfterPress(selector, text, countIn));
        note(name, answer.error ? `error: ${answer.error}` : answer.ms);
        if (countIn && !answer.error) note(`${name} elements`, answer.elements ?? 'none');
        await sleep(gap);
        return !answer.error;
      };
      // Back to the home scene with nothing open over it, untimed.
      const home = async () => {
        for (const close of ['合上小册', '合上旅行票册']) {
          const button = page.getByRole('button', { name: close });
          if ((await button.count()) > 0 && (await button.first().isVisible())) await button.first().click();
        }
        await program.ipc('open_main', { page: 'life' });
        for (let i = 0; i < 5 && (await page.locator('.home-scene__behind[inert]').count()) > 0; i++) {
          await page.keyboard.press('Escape');
          await sleep(300);
        }
        await page.waitForSelector('.home-scene__behind:not([inert])');
        await inPage(page, HOME_DRAWN);
        await sleep(gap);
      };
      const book = page.getByRole('dialog', { name: '共用小册' });
      await tap('notebook', page.getByRole('button', { name: '翻翻小册' }), 'section[aria-label="今日照顾手记"]');
      await tap('diary tab 七日小记', book.getByRole('tab', { name: '七日小记' }), 'section[aria-label="每日饮水与用机趋势"]');
      await tap('diary tab 纪念夹页', book.getByRole('tab', { name: '纪念夹页' }), '.diary-spread--collection', '', '.diary-spread--collection');
      await tap('diary tab 日记', book.getByRole('tab', { name: '日记' }), 'section[aria-label="今日照顾手记"]');
      await tap('earlier diary day', book.getByRole('button', { name: '翻到前一天' }), 'section[aria-label="往日照顾手记"]');
      await tap(
        'records flap',
        book.getByRole('button', { name: '完整记录、补记与导出' }),
        'section[aria-label="完整记录与导出"] ul[aria-label="关怀记录纸条"] li, section[aria-label="完整记录与导出"] .records__empty',
      );
      await home();
      await tap('ticket book', page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '票册' }), '.ticket-book .ticket-spread');
      await tap('ticket book next page', page.getByRole('button', { name: '翻到下一页票册' }), '.ticket-spread[data-page="1"]');
      await tap('atlas', page.locator('.ticket-book__atlas-btn'), 'section[aria-label="小票主题图鉴"] .ticket-atlas__card');
      await home();
      await tap('cup panel', page.getByRole('button', { name: /^记录喝水，按我的杯子 \d+ 毫升$/ }), '[role="dialog"][aria-label="杯旁邀请"]');
      await home();
      await tap(
        'travel page',
        page.getByRole('navigation', { name: '主导航' }).getByRole('button', { name: '旅行' }),
        '.travel-page[data-page="travel"]',
        '',
        '.travel-page[data-page="travel"]',
      );
      await home();
      await tap('settings', page.locator('.home-settings'), '.settings-page');
      await tap('settings section', page.locator('.settings-nav__item', { hasText: '提醒' }), '.settings-page[data-section="reminders"]');
      await home();
      await tap('cup panel (again)', page.getByRole('button', { name: /^记录喝水，按我的杯子 \d+ 毫升$/ }), '[role="dialog"][aria-label="杯旁邀请"]');
      await tap('咕咚，我喝了 to its flash line', page.getByRole('button', { name: '咕咚，我喝了' }), '.speech-bubble__body', '水');
      await page.close();
    };
    for (let r = 0; r < tapRounds; r++) {
      for (let i = 0; i < programs.length; i++) await round(programs[i], noteIn(results[i]));
    }
    for (let i = 0; i < programs.length; i++) {
      for (const [name, values] of results[i]) {
        const numbers = values.filter((v) => typeof v === 'number');
        const other = values.filter((v) => typeof v !== 'number');
        const unit = name.endsWith(' elements') ? '' : ' ms';
        console.log(
          `${labels[i]} serve tap ${name.padEnd(32)} median ${numbers.length ? median(numbers) : '-'}${unit} (${values.join(', ')})` +
            (other.length ? ' (some not measured)' : ''),
        );
      }
    }
  }
  // The idle measures and the traces take one program.
  if (programs.length === 1) {
    // 1. The home page left alone: bytes to the page, the back end's CPU and PSS.
    if (idleSeconds > 0) {
      const page = await openMain();
      await sleep(SETTLE_MS);
      const cdp = await context.newCDPSession(page);
      const counted = { bytes: 0, snapshotBytes: 0, frames: 0, wholes: 0, members: new Map(), events: new Map() };
      cdp.on('Network.eventSourceMessageReceived', ({ eventName, data: text }) => {
        const bytes = Buffer.byteLength(text);
        counted.bytes += bytes;
        counted.events.set(eventName, (counted.events.get(eventName) ?? 0) + 1);
        try {
          const frame = JSON.parse(text);
          if (frame && typeof frame.snapshotFrame === 'string') {
            counted.snapshotBytes += bytes;
            counted.frames += 1;
            if (frame.snapshotFrame === 'whole') counted.wholes += 1;
            // Members sent whole by name, patched ones as "name~", spliced lists as "name[]".
            const named = [
              ...Object.keys(frame.members ?? {}),
              ...Object.keys(frame.patches ?? {}).map((n) => `${n}~`),
              ...Object.keys(frame.lists ?? {}).map((n) => `${n}[]`),
            ];
            for (const name of named) counted.members.set(name, (counted.members.get(name) ?? 0) + 1);
          }
        } catch {
          // not JSON: counted as bytes only
        }
      });
      await cdp.send('Network.enable');
      const before = cpuTicks(child.pid);
      await sleep(idleSeconds * 1000);
      const after = cpuTicks(child.pid);
      await cdp.send('Network.disable');
      const cpuPerMinute = (after - before) / clockTicks / (idleSeconds / 60);
      const members = [...counted.members].map(([n, c]) => `${n}×${c}`).join(' ');
      const events = [...counted.events].map(([n, c]) => `${n}×${c}`).join(' ');
      console.log(
        `${label} serve home idle ${idleSeconds} s: to the page ${(counted.bytes / idleSeconds).toFixed(0)} B/s ` +
          `(snapshot frames ${(counted.snapshotBytes / idleSeconds).toFixed(0)} B/s, ${counted.frames} frames, ${counted.wholes} whole); ` +
          `back end CPU ${cpuPerMinute.toFixed(2)} s per minute; back end PSS ${(pssKb(child.pid) / 1024).toFixed(1)} MB`,
      );
      console.log(`${label}   events: ${events || 'none'}`);
      console.log(`${label}   delta members: ${members || 'none'}`);
      await page.close();
    }

    // 2. Every page: the renderer main thread's busy time over the trace.
    for (const [name, route] of PAGES) {
      if (onlyPages.length && !onlyPages.includes(name)) continue;
      let page;
      try {
        page = await openMain();
      } catch (error) {
        console.log(`${label} serve page ${name.padEnd(9)} did not load: ${error.message.split('\n')[0]}`);
        continue;
      }
      await sleep(1000);
      await ipc('open_main', route);
      await sleep(SETTLE_MS);
      if (outDir) await page.screenshot({ path: join(outDir, `${label}-${name}.png`) });
      const profiler = profile ? await context.newCDPSession(page) : null;
      if (profiler) {
        await profiler.send('Profiler.enable');
        await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
        await profiler.send('Profiler.start');
      }
      await browser.startTracing(page, { categories: ['toplevel', 'devtools.timeline'] });
      await sleep(traceSeconds * 1000);
      const trace = await browser.stopTracing();
      if (profiler) {
        const { profile: taken } = await profiler.send('Profiler.stop');
        console.log(`${label}   ${name} script by function (self ms): ${topFunctions(taken).join(', ')}`);
        await profiler.detach();
      }
      const parsed = JSON.parse(trace.toString());
      const events = Array.isArray(parsed) ? parsed : parsed.traceEvents;
      if (outDir) await writeFile(join(outDir, `${label}-${name}.trace.json`), trace);
      const busy = mainThreadBusy(events);
      const scale = (ms) => ((ms * 10) / traceSeconds).toFixed(0).padStart(5);
      console.log(
        `${label} serve page ${name.padEnd(9)} main thread busy ${scale(busy.busyMs)} ms per 10 s, on the processor ${scale(busy.cpuMs)} ` +
          `(script ${scale(busy.scriptMs)}, frames ${scale(busy.frameMs)}; ${busy.tasks} tasks; ${busy.parts.join(', ') || 'nothing over 1 ms'})`,
      );
      const moves = await moving(page);
      console.log(`${label}   ${name} moving: ${moves.join(' ') || 'nothing'}`);
      await page.close();
    }
  }
} finally {
  await browser?.close().catch(() => undefined);
  for (const program of programs) await stopProgram(program);
}
