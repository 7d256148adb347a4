// Writes the rest nook's paper grain as a small repeating tile, one copy for
// ordinary screens and one for screens of twice the density:
//
//   node art/grain.mjs
//
// The grain is two fields of soft dots, dark ones every 3 px and light ones
// every 5 px (shifted 1 px right and 2 px down), laid at 7 % over the room.
// Drawn as gradients, the room painted both fields into a layer of its own
// and blended that layer down again on every update of the scene's film; the
// tile holds the same dots with the 7 % already in their alpha, so the film's
// updates paint one plain image instead. The pattern repeats every 15 px.

import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const assets = join(here, '..', 'src', 'assets', 'scenes');

export const GRAIN_PERIOD = 15;
const OPACITY = 0.07;
const DARK = { rgb: [60, 40, 20], alpha: 0.9, every: 3, shift: [0, 0] };
const LIGHT = { rgb: [255, 250, 240], alpha: 0.8, every: 5, shift: [1, 2] };

/** A dot's alpha at distance d (px) from its centre: full to 0.6 px, gone at 0.8 px. */
function falloff(d) {
  if (d <= 0.6) return 1;
  if (d >= 0.8) return 0;
  return (0.8 - d) / 0.2;
}

function dotAlpha(field, x, y) {
  const wrap = (v, shift) => (((v - shift) % field.every) + field.every) % field.every;
  const c = field.every / 2;
  return field.alpha * falloff(Math.hypot(wrap(x, field.shift[0]) - c, wrap(y, field.shift[1]) - c));
}

/** The tile's RGBA pixels at `scale` device pixels per px, sampled at pixel centres. */
export function grainTile(scale) {
  const size = GRAIN_PERIOD * scale;
  const out = Buffer.alloc(size * size * 4);
  for (let j = 0; j < size; j += 1) {
    for (let i = 0; i < size; i += 1) {
      const x = (i + 0.5) / scale;
      const y = (j + 0.5) / scale;
      const dark = dotAlpha(DARK, x, y);
      const light = dotAlpha(LIGHT, x, y);
      // The dark field lies over the light one.
      const a = dark + light * (1 - dark);
      const o = (j * size + i) * 4;
      if (a > 0) {
        for (let k = 0; k < 3; k += 1) {
          out[o + k] = Math.round((DARK.rgb[k] * dark + LIGHT.rgb[k] * light * (1 - dark)) / a);
        }
      }
      out[o + 3] = Math.round(a * OPACITY * 255);
    }
  }
  return { size, pixels: out };
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** An 8-bit RGBA PNG. */
function png(size, pixels) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y += 1) pixels.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const [scale, name] of [
    [1, 'grain.png'],
    [2, 'grain@2x.png'],
  ]) {
    const { size, pixels } = grainTile(scale);
    writeFileSync(join(assets, name), png(size, pixels));
  }
}
