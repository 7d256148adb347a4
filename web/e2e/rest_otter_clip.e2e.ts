// The rest nook's otter is clipped to the box its picture draws in, and its
// shadow is cast from that box instead of from the picture's whole square,
// so the blur is worked out over far fewer pixels each time the film beneath
// it or its loop moves. In Chromium, at several window sizes, the otter and
// its shadow come out as they did when the shadow was cast from the square.

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { clipOtter, PET_SHADOW } from '../src/ui/scene/otterClip';
import { pngPixels } from './pixels';

const here = new URL('.', import.meta.url);
const loopBoxes = JSON.parse(readFileSync(new URL('../src/ui/otterLoopBoxes.json', here), 'utf8')) as Record<string, number[]>;
/** The stills' visible bodies in the 1024 frame, as the pose table gives them. */
const STILL_BOUNDS: Record<string, readonly number[]> = { nap: [196, 533, 827, 912], read: [292, 213, 733, 912] };

function still(pose: string): string {
  return `data:image/png;base64,${readFileSync(new URL(`../src/assets/otter/otter-${pose}.png`, here)).toString('base64')}`;
}

interface Place {
  readonly left: number;
  readonly top: number;
  readonly size: number;
}

/** The otter's still as a page: its shadow cast from the whole square, or from the clip. */
function room(pose: string, place: Place, clipped: boolean): string {
  const box = (l: number, t: number, w: number, h: number) => `left:${l}px;top:${t}px;width:${w}px;height:${h}px`;
  const clip = clipOtter(STILL_BOUNDS[pose], loopBoxes[pose], place);
  const otter = clipped
    ? `<div style="position:absolute;overflow:hidden;${box(clip.left, clip.top, clip.width, clip.height)};filter:${PET_SHADOW}">
         <img src="${still(pose)}" style="position:absolute;${box(clip.pictureLeft, clip.pictureTop, place.size, place.size)}"></div>`
    : `<img src="${still(pose)}" style="position:absolute;${box(place.left, place.top, place.size, place.size)};filter:${PET_SHADOW}">`;
  return `<style>body { margin: 0; background: #d9c7a7; }</style>
    <div style="position:absolute;overflow:hidden;inset:0">${otter}</div>`;
}

async function shot(p: Page, html: string): Promise<Buffer> {
  await p.setContent(html);
  await p.waitForFunction(() => Array.from(document.images).every((i) => i.complete && i.naturalWidth > 0));
  return p.screenshot();
}

describe('the rest nook otter clipped to what it draws', () => {
  // [pose, the picture's square (at fractional places, as seats give them), window width, height]
  it.each([
    ['nap', { left: 658.93, top: 303.13, size: 302.59 }, 1200, 800],
    ['nap', { left: 527.14, top: 242.5, size: 242.07 }, 960, 640],
    ['read', { left: 650.61, top: 187.27, size: 309.1 }, 1001, 677],
    ['read', { left: 1004.8, top: 215.55, size: 366.31 }, 1440, 900],
  ] as const)('looks as it did: %s at %o in a %i x %i window', async (pose, place, width, height) => {
    const profile = mkdtempSync(join(tmpdir(), 'vemora-e2e-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium',
      headless: true,
      viewport: { width, height },
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const p = await context.newPage();
      const whole = await shot(p, room(pose, place, false));
      const clipped = await shot(p, room(pose, place, true));
      const [a, b] = [whole, clipped].map((png) => pngPixels(png).data);
      let worst = 0;
      let drawn = 0;
      for (let i = 0; i < a.length; i += 4) {
        for (let k = 0; k < 3; k += 1) worst = Math.max(worst, Math.abs(a[i + k] - b[i + k]));
        if (Math.abs(a[i] - 0xd9) + Math.abs(a[i + 1] - 0xc7) + Math.abs(a[i + 2] - 0xa7) > 0) drawn += 1;
      }
      const result = { worst, drawn };
      // The otter and its shadow are there,
      expect(result.drawn).toBeGreaterThan(5000);
      // and drawn on the same pixels.
      expect(result.worst).toBeLessThanOrEqual(1);
    } finally {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    }
  });
});
