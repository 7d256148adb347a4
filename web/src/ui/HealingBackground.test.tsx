// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { HealingBackground, PIECE_BOXES } from './HealingBackground';

afterEach(cleanup);

/** Width and height of a lossless WebP (its VP8L header). */
function webpSize(name: string): { width: number; height: number } {
  const bytes = readFileSync(join(__dirname, '../assets/home', name));
  expect(bytes.toString('ascii', 12, 16)).toBe('VP8L');
  const bits = bytes.readUInt32LE(21);
  return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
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
