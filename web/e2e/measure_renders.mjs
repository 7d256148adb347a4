// A measurement, not a test: how much of the main window React draws while
// the window is left alone. Starts `vemora --serve` on a copy of a store file
// (a year of history: bench/desktop_common.sh's history writer makes one),
// opens the main window in headless Chromium and counts, over the given
// seconds, React's commits and the components drawn in them (through the
// hook React offers developer tools), with the browser's own figures beside
// them. It saves screenshots at 960 x 640 and 1200 x 800 for a look at the
// page before and after a change.
//
//   node e2e/measure_renders.mjs VEMORA STORE.json LABEL [SECONDS=30] [OUT_DIR=.]
//
// Ends the program and the browser it started, whatever happens.
import { spawn } from 'node:child_process';
import { cp, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const [bin, store, label, seconds = '30', outDir = '.'] = process.argv.slice(2);
if (!bin || !store || !label) {
  console.error('usage: node e2e/measure_renders.mjs VEMORA STORE.json LABEL [SECONDS] [OUT_DIR]');
  process.exit(2);
}

const data = await mkdtemp(join(tmpdir(), 'vemora-measure-data-'));
const profile = await mkdtemp(join(tmpdir(), 'vemora-measure-profile-'));
await mkdir(join(data, 'com.moravi.desktop'), { recursive: true, mode: 0o700 });
await cp(store, join(data, 'com.moravi.desktop', 'mora-vi.json'));
const child = spawn(bin, ['--serve'], {
  env: { ...process.env, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(data, 'cache'), MORA_VI_TELEMETRY: 'off', VEMORA_UPDATE_MANIFEST_URL: '' },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let context = null;
try {
  const url = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const found = /serving (\S+)/.exec(out);
      if (found) resolve(found[1]);
    });
    child.once('exit', (code) => reject(new Error(`vemora --serve ended with ${code}`)));
  });
  context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run'],
  });
  await context.addInitScript(() => {
    // Components drawn in a commit: those mounted, and those whose function
    // ran (React marks them); a subtree React skipped keeps its old fibers.
    const stats = { commits: 0, drawn: 0 };
    window.__renderStats = stats;
    const component = (f) => f.tag === 0 || f.tag === 1 || f.tag === 11 || f.tag === 14 || f.tag === 15;
    const walk = (parent) => {
      for (let f = parent.child; f; f = f.sibling) {
        const before = f.alternate;
        if (before === null) {
          if (component(f)) stats.drawn += 1;
          walk(f);
          continue;
        }
        if (component(f) && f.flags & 1) stats.drawn += 1;
        if (f.child !== before.child) walk(f);
      }
    };
    window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
      supportsFiber: true,
      renderers: new Map(),
      inject: () => 1,
      onScheduleFiberRoot() {},
      onCommitFiberUnmount() {},
      onPostCommitFiberRoot() {},
      checkDCE() {},
      onCommitFiberRoot(_id, root) {
        stats.commits += 1;
        walk(root.current);
      },
    };
  });
  for (const [width, height] of [
    [960, 640],
    [1200, 800],
  ]) {
    const page = await context.newPage();
    await page.setViewportSize({ width, height });
    await page.goto(`${url}&timeOfDay=day`);
    await page.waitForSelector('.home-scene');
    await page.evaluate(() => document.fonts.ready);
    await page.waitForFunction(() => document.querySelectorAll('img').length > 0 && [...document.images].every((i) => i.complete));
    await page.screenshot({ path: join(outDir, `${label}-${width}x${height}.png`), animations: 'disabled' });
    if (width === 1200) {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      const m0 = await metrics();
      const s0 = await page.evaluate(() => ({ ...window.__renderStats }));
      await page.waitForTimeout(Number(seconds) * 1000);
      const s1 = await page.evaluate(() => ({ ...window.__renderStats }));
      const m1 = await metrics();
      const ms = (key) => ((m1[key] - m0[key]) * 1000).toFixed(0);
      console.log(
        `${label}: over ${seconds} s: ${s1.commits - s0.commits} commits, ${s1.drawn - s0.drawn} components drawn; ` +
          `script ${ms('ScriptDuration')} ms, ${m1.RecalcStyleCount - m0.RecalcStyleCount} style recalculations, ` +
          `${m1.LayoutCount - m0.LayoutCount} layouts; JS heap ${(m1.JSHeapUsedSize / 1048576).toFixed(1)} MB, ${m1.Nodes} nodes`,
      );
    }
    await page.close();
  }
} finally {
  await context?.close().catch(() => undefined);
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
  await rm(profile, { recursive: true, force: true });
  await rm(data, { recursive: true, force: true });
}
