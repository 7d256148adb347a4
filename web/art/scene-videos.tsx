// Films the rest scenes' looping videos from the same drawings the scene
// pictures are painted from, so the film's framing and the otter's seat
// match the still exactly. Each drawing is shown in headless Chromium with
// its own animations paused and set to every frame's time; ffmpeg joins the
// frames into an H.264 MP4 whose last second is crossfaded into its first,
// so the loop has no seam. Each film keeps only the part of its scene that
// moves (filmFrames); the page lays it over that part of the picture.
//
//   npx vite-node art/scene-videos.tsx [scene...]     (render.sh runs it)
//
// Needs Debian's chromium and ffmpeg; the videos are committed, so an
// ordinary build needs neither.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { renderToStaticMarkup } from 'react-dom/server';
import { FILM_FRAME, filmFrames } from '../src/ui/scene/filmFrames';
import { restScenes, type RestScene } from '../src/ui/scene/placement';
import { RestSceneDrawing } from '../src/ui/scene/RestSceneDrawing';

const here = dirname(fileURLToPath(import.meta.url));
const assets = join(here, '..', 'src', 'assets', 'scenes');
const css = readFileSync(join(here, '..', 'src', 'ui', 'scene', 'scene.css'), 'utf8');

const WIDTH = FILM_FRAME.width;
const HEIGHT = FILM_FRAME.height;
const FPS = Number(process.env.VIDEO_FPS ?? 24);
const LOOP_S = 8;
/** The extra second filmed past the loop, laid over its start. */
const FADE_S = 1;
const CRF = process.env.VIDEO_CRF ?? '20';

function page(scene: RestScene): string {
  const svg = renderToStaticMarkup(<RestSceneDrawing scene={scene} />);
  return `<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; padding: 0; overflow: hidden; background: #000; }
#box { position: relative; width: ${WIDTH}px; height: ${HEIGHT}px; }
${css}
</style></head><body><div id="box">${svg}</div></body></html>`;
}

async function film(scene: RestScene, browser: Awaited<ReturnType<typeof chromium.launch>>): Promise<void> {
  const work = mkdtempSync(join(tmpdir(), `rest-video-${scene}-`));
  try {
    const tab = await browser.newPage({ viewport: { width: WIDTH, height: HEIGHT } });
    await tab.setContent(page(scene));
    const frames = (LOOP_S + FADE_S) * FPS;
    for (let i = 0; i < frames; i += 1) {
      const ms = (i * 1000) / FPS;
      await tab.evaluate((t) => {
        for (const a of document.getAnimations()) {
          a.pause();
          // The time since the drawing was first shown: a negative start
          // delay is already under way at 0, as it is on the page.
          a.currentTime = t;
        }
      }, ms);
      await tab.screenshot({ path: join(work, `f${String(i).padStart(4, '0')}.png`) });
    }
    await tab.close();

    const loop = LOOP_S * FPS;
    const fade = FADE_S * FPS;
    const out = join(assets, `rest-${scene}-loop.mp4`);
    // The film's first second is the filmed tail (frames loop to loop + fade)
    // fading into the head (frames 0 to fade); the rest is frames fade to
    // loop. So the film starts where frame loop - 1, its last, leads on to,
    // and ends where frame fade, its second second, begins: no jump either way.
    const [left, top, width, height] = filmFrames[scene];
    const graph = [
      '[0:v]split=3[a][b][c]',
      `[a]trim=start_frame=${loop}:end_frame=${loop + fade},setpts=PTS-STARTPTS,format=gbrp[tail]`,
      `[b]trim=start_frame=0:end_frame=${fade},setpts=PTS-STARTPTS,format=gbrp[head]`,
      `[tail][head]blend=all_expr='A*(1-(N+0.5)/${fade})+B*((N+0.5)/${fade})'[mix]`,
      `[c]trim=start_frame=${fade}:end_frame=${loop},setpts=PTS-STARTPTS,format=gbrp[body]`,
      // Only the part of the scene that moves is kept: the rest is the
      // scene's picture, laid under the film.
      `[mix][body]concat=n=2:v=1:a=0,crop=${width}:${height}:${left}:${top},format=yuv420p[out]`,
    ].join(';');
    execFileSync('ffmpeg', [
      '-loglevel', 'error', '-y',
      '-framerate', String(FPS),
      '-i', join(work, 'f%04d.png'),
      '-filter_complex', graph,
      '-map', '[out]',
      '-c:v', 'libx264', '-profile:v', 'main', '-preset', 'slow', '-crf', CRF,
      '-pix_fmt', 'yuv420p', '-r', String(FPS), '-g', String(FPS * 2),
      '-movflags', '+faststart', '-an',
      out,
    ]);
    console.log(`${scene}: ${(statSync(out).size / 1024).toFixed(0)} KiB`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const wanted = process.argv.slice(2).filter((s): s is RestScene => (restScenes as readonly string[]).includes(s));
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_BIN || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  for (const scene of wanted.length > 0 ? wanted : restScenes) await film(scene, browser);
} finally {
  await browser.close();
}
