// The interface's folders are layers: every import goes to the same folder or
// down. bridge/ (the back end's vocabulary, the transports, the mock) is the
// bottom, then lib/ (pure helpers), ui/ (controls and styles), state/
// (snapshot store, route, toasts), features/<name>/ (each page or window
// part) and app/ (the windows and the page table) on top. A feature never
// imports another feature: what two features need moves down a layer.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = dirname(fileURLToPath(import.meta.url));

/** What each layer may import besides itself, the pictures and files outside src/. */
const BELOW: Record<string, readonly string[]> = {
  bridge: [],
  lib: ['bridge'],
  ui: ['lib', 'bridge'],
  state: ['lib', 'bridge'],
  features: ['state', 'ui', 'lib', 'bridge'],
  app: ['features', 'state', 'ui', 'lib', 'bridge'],
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === 'assets' ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The layer of a path under src/: its first folder, with the feature's name for features. */
function layerOf(path: string): { layer: string; feature?: string } {
  const [first, second] = relative(SRC, path).split(/[\\/]/);
  return first === 'features' ? { layer: first, feature: second } : { layer: first };
}

function importsOf(text: string): string[] {
  const specs = [...text.matchAll(/(?:^|\n)\s*(?:import|export)\b[^;'"]*?from\s+'([^']+)'|import\(\s*'([^']+)'\s*\)|(?:^|\n)\s*import\s+'([^']+)'/g)];
  return specs.map((m) => m[1] ?? m[2] ?? m[3]).filter((spec) => spec.startsWith('.'));
}

function upwardImports(): string[] {
  const found: string[] = [];
  for (const file of sourceFiles(SRC)) {
    const from = layerOf(file);
    if (!(from.layer in BELOW)) continue;
    for (const spec of importsOf(readFileSync(file, 'utf8'))) {
      const target = resolve(dirname(file), spec);
      // The pictures, and the program's test fixtures outside src/.
      if (relative(SRC, target).startsWith('..')) continue;
      const to = layerOf(target);
      if (to.layer === 'assets') continue;
      const sameLayer = to.layer === from.layer && to.feature === from.feature;
      if (!sameLayer && !BELOW[from.layer].includes(to.layer)) {
        found.push(`${relative(SRC, file)} imports ${spec}`);
      }
    }
  }
  return found;
}

describe('layers', () => {
  it('every import stays in its folder or goes down, and features never import each other', () => {
    expect(upwardImports()).toEqual([]);
  });

  it('the check sees the imports of this tree', () => {
    expect(importsOf("import { a } from '../x';\nimport type { B } from './y';\nimport './z.css';\nconst m = import('./w');")).toEqual([
      '../x',
      './y',
      './z.css',
      './w',
    ]);
  });
});
