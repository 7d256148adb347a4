// The clearing pauses its animations when left alone by a rule on every
// element below the scene, leaving out before and after boxes (restyling
// those too made the moment of rest twice as dear). That holds only while no
// before or after box starts an animation of its own.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

function cssFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return cssFiles(path);
    return name.endsWith('.css') ? [path] : [];
  });
}

it('no before or after box is animated', () => {
  const animated: string[] = [];
  for (const file of cssFiles(join(__dirname, '..', '..'))) {
    const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [, selector, body] of text.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
      if (!/::?(before|after)\b/.test(selector)) continue;
      // Rules that stop motion (reduced motion) animate nothing.
      const starts = [...body.matchAll(/animation(-name)?\s*:\s*([^;]+)/g)].filter(([, , value]) => !/^\s*none\b/.test(value));
      if (starts.length > 0) animated.push(`${file}: ${selector.trim()}`);
    }
  }
  expect(animated).toEqual([]);
});
