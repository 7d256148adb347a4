// The layers over the rest nook's film (the shade from the left and the top,
// the dimming veil while it is clear, the paper grain) are drawn so each
// update of the film costs less: the grain is a small tile (art/grain.mjs)
// standing in for two fields of gradient dots at 7 %, each shade is painted
// only where it is not clear, the clear veil is hidden. In Chromium, at
// several window sizes and on ordinary and double density screens, they give
// the same pixels as the rules they replaced, within four levels of 255 of
// rounding (a dot's 7 % alpha is stored in eight bits).

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { pngPixels } from './pixels';

const here = new URL('.', import.meta.url);
const SHIPPED = readFileSync(new URL('../src/features/rest/rest.css', here), 'utf8');

/** The shipped rule of `selector`, with its pictures inlined. */
function shipped(selector: string): string {
  const rule = new RegExp(`\\n${selector.replaceAll('.', '\\.')} \\{([^}]*)\\}`).exec(SHIPPED);
  if (!rule) throw new Error(`no ${selector} rule in rest.css`);
  return rule[1].replace(/url\('\.\.\/\.\.\/assets\/scenes\/([^']+)'\)/g, (_, file: string) => {
    const data = readFileSync(new URL(`../src/assets/scenes/${file}`, here)).toString('base64');
    return `url(data:image/png;base64,${data})`;
  });
}

/** The layers as they were first drawn. */
const DRAWN_BEFORE = `
  .scrim { background: linear-gradient(90deg, rgba(38, 26, 16, 0.34) 0%, rgba(38, 26, 16, 0.12) 45%, rgba(38, 26, 16, 0) 70%),
    linear-gradient(180deg, rgba(38, 26, 16, 0.22) 0%, rgba(38, 26, 16, 0) 18%); }
  .veil { background: rgba(14, 10, 8, 0.5); opacity: 0; transition: opacity 0.7s ease; }
  .dim .veil { opacity: 1; }
  .grain { opacity: 0.07;
    background-image: radial-gradient(rgba(60, 40, 20, 0.9) 0.6px, transparent 0.8px),
      radial-gradient(rgba(255, 250, 240, 0.8) 0.6px, transparent 0.8px);
    background-size: 3px 3px, 5px 5px;
    background-position: 0 0, 1px 2px; }`;

const DRAWN_NOW = `
  .scrim { ${shipped('.rest-nook__scrim')} }
  .veil { ${shipped('.rest-nook__veil')} }
  .dim .veil { ${shipped('.rest-nook--dim .rest-nook__veil')} }
  .grain { ${shipped('.rest-nook__grain')} }`;

/** A ground with dark, light and graded parts, as the scene behind the layers. */
const GROUND = `linear-gradient(90deg, transparent 0 25%, #2a1d12 25% 50%, #f3e6d0 50% 75%, transparent 75%),
  linear-gradient(180deg, #6a8fb0, #c0603a), linear-gradient(90deg, #000, #fff)`;

function page(css: string): string {
  return `<style>
      body { margin: 0; }
      .ground, .scrim, .veil, .grain { position: fixed; inset: 0; pointer-events: none; }
      .ground { background: ${GROUND}; background-size: 100% 100%, 100% 50%, 100% 50%; background-position: 0 0, 0 0, 0 100%; background-repeat: no-repeat; }
      ${css}
    </style><div class="ground"></div><div class="scrim"></div><div class="veil"></div><div class="grain"></div>`;
}

/** The layers drawn by `css`; `dimmed`: once the room has been dimmed for the eyes and the veil has faded in. */
async function shot(p: Page, css: string, dimmed = false): Promise<Buffer> {
  await p.setContent(page(css));
  await p.waitForFunction(() => document.readyState === 'complete');
  if (dimmed) {
    await p.evaluate(() => document.body.classList.add('dim'));
    await p.waitForFunction(() => document.getAnimations().length === 0);
  }
  // Pictures in the layers' rules have loaded once a frame has been drawn after them.
  await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return p.screenshot();
}

describe('the layers over the rest nook film', () => {
  // [device pixels per px, window width, height, dimmed for the eyes]
  it.each([
    [1, 1200, 800, false],
    [1, 960, 640, false],
    [1, 1001, 677, false],
    [2, 960, 640, false],
    [1, 1200, 800, true],
  ])('look as they did at %i device pixels per px in a %i x %i window (dimmed: %s)', async (scale, width, height, dimmed) => {
    const profile = mkdtempSync(join(tmpdir(), 'vemora-e2e-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
      headless: true,
      deviceScaleFactor: scale,
      viewport: { width, height },
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const p = await context.newPage();
      const before = await shot(p, DRAWN_BEFORE, dimmed);
      const now = await shot(p, DRAWN_NOW, dimmed);
      const bare = await shot(p, '.scrim, .veil, .grain { display: none; }');
      const [a, b, ground] = [before, now, bare].map((png) => pngPixels(png).data);
      let worst = 0;
      let layered = 0;
      for (let i = 0; i < a.length; i += 4) {
        for (let k = 0; k < 3; k += 1) worst = Math.max(worst, Math.abs(a[i + k] - b[i + k]));
        if (Math.abs(a[i] - ground[i]) >= 3) layered += 1;
      }
      const result = { worst, layered, count: a.length / 4 };
      expect(result.count).toBe(width * height * scale * scale);
      // The layers show: most pixels differ from the bare ground.
      expect(result.layered).toBeGreaterThan(result.count / 4);
      // Rounding of the grain's 7 % alpha moves a dot by at most four levels.
      expect(result.worst).toBeLessThanOrEqual(4);
    } finally {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  });
});
