// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FULL_FRAME_MEDIA, HealingBackground, PIECE_BOXES } from './HealingBackground';

afterEach(cleanup);

/** Width and height of a lossless WebP (its VP8L header). */
function webpSize(name: string): { width: number; height: number } {
  const bytes = readFileSync(join(__dirname, '../assets/home', name));
  expect(bytes.toString('ascii', 12, 16)).toBe('VP8L');
  const bits = bytes.readUInt32LE(21);
  return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
}

/** Width and height of a lossy WebP (its VP8 key frame header). */
function lossyWebpSize(name: string): { width: number; height: number } {
  const bytes = readFileSync(join(__dirname, '../assets/home', name));
  expect(bytes.toString('ascii', 12, 16)).toBe('VP8 ');
  return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
}

const PIECES = [
  { key: 'nook', file: 'rest-nook.webp', cls: 'healing-bg__nook' },
  { key: 'nookLit', file: 'rest-nook-lit.webp', cls: 'healing-bg__nook-lit' },
  { key: 'notebook', file: 'notebook.webp', cls: 'healing-bg__notebook' },
  { key: 'cup', file: 'water-cup.webp', cls: 'healing-bg__cup' },
] as const;

describe('the clearing’s see-through pieces', () => {
  it.each(PIECES)('$file is drawn at its own size inside the frame', ({ key, file }) => {
    const box = PIECE_BOXES[key];
    // A picture cut again without its box moving with it would be stretched.
    expect(webpSize(file)).toEqual({ width: box.width, height: box.height });
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.y).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(1536);
    expect(box.y + box.height).toBeLessThanOrEqual(1024);
  });

  it('places every piece at its box in the 1536 x 1024 frame, covering the stage like the full-frame layers', () => {
    const { container } = render(<HealingBackground scene="home" showCup={false} />);
    for (const { key, cls } of PIECES) {
      const frame = container.querySelector(`svg.${cls}`)!;
      expect(frame.getAttribute('viewBox')).toBe('0 0 1536 1024');
      expect(frame.getAttribute('preserveAspectRatio')).toBe('xMidYMid slice');
      const image = frame.querySelector('image')!;
      const box = PIECE_BOXES[key];
      expect([image.getAttribute('x'), image.getAttribute('y'), image.getAttribute('width'), image.getAttribute('height')]).toEqual(
        [box.x, box.y, box.width, box.height].map(String),
      );
    }
    expect((container.querySelector('svg.healing-bg__cup') as SVGElement).style.visibility).toBe('hidden');
    expect((container.querySelector('svg.healing-bg__notebook') as SVGElement).style.visibility).toBe('');
  });
});

describe('the clearing’s opaque layers', () => {
  const LAYERS = [
    { cls: 'healing-bg__day', full: 'woodland.webp', fitted: 'woodland-1200.webp' },
    { cls: 'healing-bg__night', full: 'woodland-night.webp', fitted: 'woodland-night-1200.webp' },
  ] as const;

  it.each(LAYERS)('$full has a copy at the default window’s size', ({ full, fitted }) => {
    expect(lossyWebpSize(full)).toEqual({ width: 1536, height: 1024 });
    expect(lossyWebpSize(fitted)).toEqual({ width: 1200, height: 800 });
  });

  it('decodes the 1200 x 800 copy in a window up to that size and the full picture in a larger one', () => {
    const { container } = render(<HealingBackground scene="home" />);
    for (const { cls, full, fitted } of LAYERS) {
      const img = container.querySelector(`img.${cls}`)!;
      expect(img.getAttribute('src')).toMatch(new RegExp(`/${fitted}$`));
      const source = img.parentElement!.querySelector('source')!;
      expect(img.parentElement!.tagName).toBe('PICTURE');
      expect(source.getAttribute('srcset')).toMatch(new RegExp(`/${full}$`));
      expect(source.getAttribute('media')).toBe(FULL_FRAME_MEDIA);
    }
  });
});
