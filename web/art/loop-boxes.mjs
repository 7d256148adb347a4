// Measures where each otter loop draws: the union of its frames' rectangles,
// in the 1024 x 1024 frame the poses are painted in, written to
// src/ui/otterLoopBoxes.json. The rest nook clips a looping otter to this box,
// so each new frame repaints only the part of the picture that moves.
//
//   node art/loop-boxes.mjs      (render.sh runs it after the loops)

import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const otters = join(here, '..', 'src', 'assets', 'otter');
const FRAME = 1024;

/** The canvas size and the frames' rectangles [left, top, right, bottom] of an animated WebP. */
export function webpFrames(buf) {
  if (buf.toString('ascii', 0, 4) !== 'RIFF' || buf.toString('ascii', 8, 12) !== 'WEBP') throw new Error('not a WebP file');
  const u24 = (at) => buf[at] | (buf[at + 1] << 8) | (buf[at + 2] << 16);
  let canvas = null;
  const frames = [];
  for (let pos = 12; pos + 8 <= buf.length; ) {
    const type = buf.toString('ascii', pos, pos + 4);
    const size = buf.readUInt32LE(pos + 4);
    const data = pos + 8;
    if (type === 'VP8X') canvas = { width: u24(data + 4) + 1, height: u24(data + 7) + 1 };
    if (type === 'ANMF') {
      const left = u24(data) * 2;
      const top = u24(data + 3) * 2;
      frames.push([left, top, left + u24(data + 6) + 1, top + u24(data + 9) + 1]);
    }
    pos = data + size + (size & 1);
  }
  if (!canvas || frames.length === 0) throw new Error('not an animated WebP file');
  return { canvas, frames };
}

/** The union of the frames' rectangles in the 1024 frame. */
export function loopBox({ canvas, frames }) {
  const k = FRAME / canvas.width;
  const box = frames.reduce((a, f) => [Math.min(a[0], f[0]), Math.min(a[1], f[1]), Math.max(a[2], f[2]), Math.max(a[3], f[3])]);
  return box.map((v) => v * k);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const boxes = {};
  for (const file of readdirSync(otters).sort()) {
    const m = /^otter-(.+)-loop\.webp$/.exec(file);
    // Keyed by pose name: otter-travel-away-loop.webp is the travelAway pose's.
    if (m) boxes[m[1].replace(/-(\w)/g, (_, c) => c.toUpperCase())] = loopBox(webpFrames(readFileSync(join(otters, file))));
  }
  writeFileSync(join(here, '..', 'src', 'ui', 'otterLoopBoxes.json'), `${JSON.stringify(boxes, null, 2)}\n`);
}
