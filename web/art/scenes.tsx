// Paints the rest scene pictures and thumbnails from the same drawings the
// interface falls back to, so the two always match.
//
//   npx vite-node art/scenes.tsx     (render.sh runs it)

import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { renderToStaticMarkup } from 'react-dom/server';
import { RestSceneDrawing } from '../src/ui/scene/RestSceneDrawing';
import { restScenes } from '../src/ui/scene/placement';

const here = dirname(fileURLToPath(import.meta.url));
const svgOut = join(here, 'svg', 'scenes');
const assets = join(here, '..', 'src', 'assets', 'scenes');
mkdirSync(svgOut, { recursive: true });
mkdirSync(assets, { recursive: true });

for (const scene of restScenes) {
  const markup = renderToStaticMarkup(<RestSceneDrawing scene={scene} />)
    .replace('width="100%"', 'width="1536"')
    .replace('height="100%"', 'height="1024"');
  const svg = join(svgOut, `scene-${scene}.svg`);
  writeFileSync(svg, `${markup}\n`);
  const png = join(svgOut, `scene-${scene}.png`);
  execFileSync('rsvg-convert', ['-w', '1536', '-h', '1024', svg, '-o', png]);
  execFileSync('cwebp', ['-quiet', '-q', '82', png, '-o', join(assets, `scene-${scene}.webp`)]);
  execFileSync('cwebp', ['-quiet', '-q', '80', '-resize', '384', '256', png, '-o', join(assets, `thumb-${scene}.webp`)]);
  execFileSync('rm', ['-f', png]);
}
