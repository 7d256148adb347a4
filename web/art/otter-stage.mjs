// The large otter of the stage: one still per pose and, for the poses that
// breathe, a short loop. Every pose is painted in the 1024 x 1024 frame with
// its feet on y = 912, and its visible body must fill exactly the bounds the
// interface places it by. So each pose is drawn freely, rendered once,
// measured, and then mapped onto its bounds; the loop frames reuse the
// still's mapping so the body stays put while it breathes.
//
//   node art/otter-stage.mjs     (render.sh runs it)

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { opaqueBox } from './pngbox.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const svgOut = join(here, 'svg', 'stage');
const assets = join(here, '..', 'src', 'assets', 'otter');
const work = mkdtempSync(join(tmpdir(), 'otter-'));
rmSync(svgOut, { recursive: true, force: true });
mkdirSync(svgOut, { recursive: true });
mkdirSync(assets, { recursive: true });

const C = {
  fur: '#a86f43',
  furDark: '#7e4d2b',
  cream: '#f4dfbf',
  line: '#5a3820',
  nose: '#3a2416',
  eye: '#2a180d',
  blush: '#f29c84',
  water: '#5fb2e0',
  paper: '#fff7e6',
  gold: '#f2c14e',
  leaf: '#7fbf5c',
  bag: '#d98b4c',
  bagLight: '#e9a56b',
  strap: '#8c5a2e',
};

const W = 10; // outline width in frame pixels
const st = (w = W) => `stroke="${C.line}" stroke-width="${w}" stroke-linejoin="round" stroke-linecap="round"`;

// ---- parts, drawn around a body centre x and the feet line 912 ----

function tail(cx, dir = 1, sway = 0) {
  const bx = cx + dir * 70;
  return `<g transform="rotate(${sway * dir} ${bx} 820)"><path d="M${bx} 760 Q${cx + dir * 215} 770 ${cx + dir * 232} 884 Q${cx + dir * 172} 886 ${bx} 862 Z" fill="${C.furDark}" ${st()}/></g>`;
}

function feet(cx) {
  return `<ellipse cx="${cx - 74}" cy="890" rx="62" ry="21" fill="${C.furDark}" ${st()}/>
<ellipse cx="${cx + 74}" cy="890" rx="62" ry="21" fill="${C.furDark}" ${st()}/>`;
}

function torso(cx, breathe = 0) {
  const b = breathe * 6;
  return `<path d="M${cx - 104} 540 C${cx - 172 - b} 610 ${cx - 178 - b} 820 ${cx - 118} 878 Q${cx} 904 ${cx + 118} 878 C${cx + 178 + b} 820 ${cx + 172 + b} 610 ${cx + 104} 540 Z" fill="${C.fur}" ${st()}/>
<ellipse cx="${cx}" cy="${735 - b / 2}" rx="${100 + b}" ry="${138 + b / 2}" fill="${C.cream}"/>`;
}

function eyes(cx, kind, cy = 378) {
  const l = cx - 74;
  const r = cx + 74;
  switch (kind) {
    case 'closed':
      return `<path d="M${l - 22} ${cy} q22 20 44 0 M${r - 22} ${cy} q22 20 44 0" fill="none" ${st(11)}/>`;
    case 'happy':
      return `<path d="M${l - 22} ${cy + 8} q22 -26 44 0 M${r - 22} ${cy + 8} q22 -26 44 0" fill="none" ${st(11)}/>`;
    case 'sleepy':
      return `<path d="M${l - 22} ${cy} h44 M${r - 22} ${cy} h44" fill="none" ${st(10)}/>
<path d="M${l - 19} ${cy} q19 15 38 0 M${r - 19} ${cy} q19 15 38 0" fill="${C.eye}"/>`;
    case 'side':
      return `<circle cx="${l + 16}" cy="${cy - 4}" r="19" fill="${C.eye}"/><circle cx="${r + 16}" cy="${cy - 4}" r="19" fill="${C.eye}"/>
<circle cx="${l + 22}" cy="${cy - 11}" r="6.5" fill="#fff"/><circle cx="${r + 22}" cy="${cy - 11}" r="6.5" fill="#fff"/>`;
    case 'down':
      return `<circle cx="${l}" cy="${cy + 10}" r="17" fill="${C.eye}"/><circle cx="${r}" cy="${cy + 10}" r="17" fill="${C.eye}"/>
<circle cx="${l + 5}" cy="${cy + 5}" r="5.5" fill="#fff"/><circle cx="${r + 5}" cy="${cy + 5}" r="5.5" fill="#fff"/>`;
    default:
      return `<circle cx="${l}" cy="${cy}" r="19" fill="${C.eye}"/><circle cx="${r}" cy="${cy}" r="19" fill="${C.eye}"/>
<circle cx="${l + 6}" cy="${cy - 7}" r="6.5" fill="#fff"/><circle cx="${r + 6}" cy="${cy - 7}" r="6.5" fill="#fff"/>`;
  }
}

function mouth(cx, kind) {
  const y = 440;
  switch (kind) {
    case 'o':
      return `<ellipse cx="${cx}" cy="${y + 26}" rx="12" ry="15" fill="${C.nose}"/>`;
    case 'flat':
      return `<path d="M${cx} ${y} v14 M${cx - 20} ${y + 26} h40" fill="none" ${st(8)}/>`;
    case 'open':
      return `<path d="M${cx} ${y} v10 M${cx - 26} ${y + 16} q26 34 52 0 z" fill="#c0564a" ${st(8)}/>`;
    default:
      return `<path d="M${cx} ${y} v14 M${cx - 26} ${y + 16} q13 17 26 0 q13 17 26 0" fill="none" ${st(8)}/>`;
  }
}

function head(cx, { eye = 'open', mouthKind = 'smile', blink = false, tilt = 0, blush = true } = {}) {
  const e = blink && !['closed', 'happy', 'sleepy'].includes(eye) ? 'closed' : eye;
  return `<g transform="rotate(${tilt} ${cx} 540)">
<circle cx="${cx - 150}" cy="282" r="34" fill="${C.furDark}" ${st()}/><circle cx="${cx + 150}" cy="282" r="34" fill="${C.furDark}" ${st()}/>
<circle cx="${cx - 148}" cy="285" r="15" fill="${C.cream}"/><circle cx="${cx + 148}" cy="285" r="15" fill="${C.cream}"/>
<ellipse cx="${cx}" cy="392" rx="186" ry="158" fill="${C.fur}" ${st()}/>
<path d="M${cx - 80} 262 q80 -28 160 0" fill="none" stroke="${C.furDark}" stroke-width="14" stroke-linecap="round" opacity="0.5"/>
<ellipse cx="${cx}" cy="448" rx="102" ry="70" fill="${C.cream}"/>
${blush ? `<ellipse cx="${cx - 122}" cy="440" rx="27" ry="16" fill="${C.blush}" opacity="0.6"/><ellipse cx="${cx + 122}" cy="440" rx="27" ry="16" fill="${C.blush}" opacity="0.6"/>` : ''}
${eyes(cx, e)}
<ellipse cx="${cx}" cy="418" rx="28" ry="20" fill="${C.nose}"/>
<ellipse cx="${cx - 9}" cy="412" rx="9" ry="5" fill="#fff" opacity="0.6"/>
${mouth(cx, mouthKind)}
<path d="M${cx - 70} 448 l-48 -9 M${cx - 70} 464 l-45 9 M${cx + 70} 448 l48 -9 M${cx + 70} 464 l45 9" ${st(5)} opacity="0.7"/>
</g>`;
}

function backOfHead(cx) {
  return `<circle cx="${cx - 150}" cy="282" r="34" fill="${C.furDark}" ${st()}/><circle cx="${cx + 150}" cy="282" r="34" fill="${C.furDark}" ${st()}/>
<ellipse cx="${cx}" cy="392" rx="186" ry="158" fill="${C.fur}" ${st()}/>
<path d="M${cx - 90} 300 q90 -36 180 0 M${cx - 60} 350 q60 -20 120 0" fill="none" stroke="${C.furDark}" stroke-width="14" stroke-linecap="round" opacity="0.45"/>`;
}

/** An arm from a shoulder to a paw, drawn as an outlined thick stroke. */
function arm(x1, y1, qx, qy, x2, y2) {
  const d = `M${x1} ${y1} Q${qx} ${qy} ${x2} ${y2}`;
  return `<path d="${d}" fill="none" stroke="${C.line}" stroke-width="68" stroke-linecap="round"/>
<path d="${d}" fill="none" stroke="${C.fur}" stroke-width="48" stroke-linecap="round"/>`;
}

function paw(cx, cy, rx = 36, ry = 28, rot = 0) {
  return `<ellipse cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}" transform="rotate(${rot} ${cx} ${cy})" fill="${C.furDark}" ${st()}/>`;
}

function book(x, y, rot = 0) {
  return `<g transform="translate(${x} ${y}) rotate(${rot})">
<path d="M-130 -50 Q-65 -78 0 -46 Q65 -78 130 -50 L130 60 Q65 32 0 64 Q-65 32 -130 60 Z" fill="${C.paper}" ${st()}/>
<path d="M0 -46 V64" ${st()}/>
<path d="M-104 -20 q40 -14 76 0 M-104 10 q40 -14 76 0 M26 -20 q40 -14 76 0 M26 10 q40 -14 76 0" fill="none" stroke="#c9a77e" stroke-width="8" stroke-linecap="round"/>
<path d="M-130 60 Q-65 32 0 64 Q65 32 130 60 L130 72 Q65 44 0 76 Q-65 44 -130 72 Z" fill="#c86f5a" ${st(7)}/>
</g>`;
}

function glass(x, y) {
  return `<g transform="translate(${x} ${y})">
<path d="M-50 -70 L50 -70 L38 70 L-38 70 Z" fill="#e8f6ff" ${st(8)}/>
<path d="M-44 -20 L44 -20 L35 62 L-35 62 Z" fill="${C.water}"/>
<path d="M-26 -8 q12 -9 24 0" fill="none" stroke="#fff" stroke-width="8" stroke-linecap="round"/>
</g>`;
}

function backpack(x, y, s = 1) {
  return `<g transform="translate(${x} ${y}) scale(${s})">
<rect x="-80" y="-110" width="160" height="200" rx="44" fill="${C.bag}" ${st()}/>
<rect x="-52" y="-20" width="104" height="62" rx="16" fill="${C.bagLight}" ${st(7)}/>
<path d="M-40 -110 q40 -40 80 0" fill="none" ${st(9)}/>
</g>`;
}

function staff(x1, y1, x2, y2) {
  return `<path d="M${x1} ${y1} L${x2} ${y2}" stroke="${C.line}" stroke-width="26" stroke-linecap="round"/>
<path d="M${x1} ${y1} L${x2} ${y2}" stroke="${C.strap}" stroke-width="14" stroke-linecap="round"/>
<path d="M${x2 - 34} ${y2 + 10} q34 -56 68 0 q-34 30 -68 0 z" fill="${C.leaf}" ${st(7)}/>`;
}

function lantern(x, y) {
  return `<path d="M${x} ${y - 70} v-40" ${st(10)}/>
<path d="M${x - 34} ${y - 70} h68" ${st(10)}/>
<rect x="${x - 44}" y="${y - 70}" width="88" height="110" rx="22" fill="#ffe3a1" ${st()}/>
<circle cx="${x}" cy="${y - 15}" r="26" fill="${C.gold}"/>`;
}

function flower(x, y) {
  return `<path d="M${x} ${y} v-70" stroke="${C.leaf}" stroke-width="9" stroke-linecap="round"/>
<g fill="#f4a3b4" ${st(6)}><circle cx="${x}" cy="${y - 96}" r="16"/><circle cx="${x - 22}" cy="${y - 80}" r="16"/><circle cx="${x + 22}" cy="${y - 80}" r="16"/><circle cx="${x - 13}" cy="${y - 56}" r="16"/><circle cx="${x + 13}" cy="${y - 56}" r="16"/></g>
<circle cx="${x}" cy="${y - 76}" r="13" fill="${C.gold}"/>`;
}

// ---- poses: (frame phase t in 0..1, blink) -> drawing ----

const breath = (t) => Math.sin(t * Math.PI * 2);

const poses = {
  idle: {
    bounds: [296, 177, 728, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 512;
      return `${tail(cx, 1, 5 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${head(cx, { blink })}${paw(cx - 52, 650)}${paw(cx + 52, 650)}`;
    },
  },
  read: {
    bounds: [292, 213, 733, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 530;
      return `${tail(cx, 1, 4 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${head(cx, { eye: 'down', blink, tilt: -4 })}
${book(cx - 30, 640 + 3 * breath(t), -8)}${paw(cx - 160, 664, 34, 28, -10)}${paw(cx + 104, 640, 34, 28, 10)}`;
    },
  },
  nap: {
    bounds: [196, 533, 827, 912],
    loop: true,
    draw: (t) => {
      const b = breath(t) * 7;
      return `<path d="M640 820 Q800 860 830 770 Q850 880 700 900 Q600 905 560 880 Z" fill="${C.furDark}" ${st()}/>
<ellipse cx="560" cy="${748 - b / 2}" rx="${250 + b / 2}" ry="${160 + b}" fill="${C.fur}" ${st()}/>
<ellipse cx="590" cy="${800 - b / 3}" rx="150" ry="${80 + b / 2}" fill="${C.cream}"/>
<g transform="translate(${300 - 0.78 * 512} ${840 - 0.78 * 540}) scale(0.78)">${head(512, { eye: 'closed', mouthKind: 'flat' })}</g>
${paw(380, 878, 50, 24)}${paw(470, 884, 50, 24)}`;
    },
  },
  gaze: {
    bounds: [298, 177, 725, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 510;
      return `${tail(cx, 1, 5 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${paw(cx - 52, 650)}${head(cx, { eye: 'side', mouthKind: 'o', blink })}
${arm(cx + 110, 600, cx + 210, 470, cx + 120, 310)}${paw(cx + 112, 300, 44, 26, -28)}`;
    },
  },
  drink: {
    bounds: [317, 177, 708, 912],
    loop: true,
    draw: (t) => {
      const cx = 524;
      return `${feet(cx)}${torso(cx, breath(t))}${head(cx, { eye: 'happy' })}${glass(cx, 600 - 4 * breath(t))}${paw(cx - 54, 630 - 4 * breath(t))}${paw(cx + 54, 630 - 4 * breath(t))}`;
    },
  },
  stretch: {
    bounds: [203, 177, 820, 912],
    loop: true,
    draw: (t) => {
      const cx = 512;
      const r = 6 * breath(t);
      return `${arm(cx - 110, 580, cx - 250, 470, cx - 270, 300 - r)}${arm(cx + 110, 580, cx + 250, 470, cx + 270, 300 - r)}
${paw(cx - 272, 280 - r, 38, 32)}${paw(cx + 272, 280 - r, 38, 32)}
${tail(cx, 1, 5 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${head(cx, { eye: 'closed', mouthKind: 'open' })}`;
    },
  },
  pack: {
    bounds: [236, 212, 788, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 500;
      return `${tail(cx, -1, 4 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${head(cx, { eye: 'happy', tilt: 5, blink })}
${backpack(cx + 200, 790, 0.95)}${arm(cx + 100, 600, cx + 170, 640, cx + 178, 700)}${paw(cx + 178, 706, 34, 28)}${paw(cx - 52, 650)}`;
    },
  },
  travel: {
    bounds: [233, 177, 791, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 512;
      const b = breath(t);
      return `${backpack(cx + 150, 640, 1.05)}${tail(cx, 1, 4 * b)}${feet(cx)}${torso(cx, b)}
<path d="M${cx - 96} 560 Q${cx - 40} 700 ${cx - 10} 820 M${cx + 96} 560 Q${cx + 40} 700 ${cx + 10} 820" fill="none" stroke="${C.strap}" stroke-width="18" stroke-linecap="round"/>
${head(cx, { blink })}${staff(cx - 200, 890, cx - 230, 330 + 3 * b)}${paw(cx - 212, 640, 34, 30)}${paw(cx + 52, 660)}`;
    },
  },
  travelAway: {
    bounds: [298, 177, 726, 912],
    loop: true,
    draw: (t) => {
      const cx = 512;
      const b = breath(t);
      return `${feet(cx)}${torso(cx, b)}${backOfHead(cx)}${tail(cx, 1, 6 * b)}${backpack(cx, 690 + 3 * b, 1.15)}
<path d="M${cx - 80} 560 v40 M${cx + 80} 560 v40" stroke="${C.strap}" stroke-width="18" stroke-linecap="round"/>`;
    },
  },
  travelHome: {
    bounds: [282, 177, 741, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 512;
      const b = breath(t);
      return `${backpack(cx + 120, 640, 1.0)}${tail(cx, -1, 4 * b)}${feet(cx)}${torso(cx, b)}
<path d="M${cx - 96} 560 Q${cx - 40} 700 ${cx - 10} 820 M${cx + 96} 560 Q${cx + 40} 700 ${cx + 10} 820" fill="none" stroke="${C.strap}" stroke-width="18" stroke-linecap="round"/>
${head(cx, { eye: 'happy', mouthKind: 'open' })}${flower(cx - 60, 690)}${paw(cx - 60, 680)}${paw(cx + 52, 660)}`;
    },
  },
  return: {
    bounds: [220, 178, 804, 912],
    loop: true,
    draw: (t, blink) => {
      const cx = 512;
      const w = 10 * breath(t);
      return `${tail(cx, 1, 5 * breath(t))}${feet(cx)}${torso(cx, breath(t))}${paw(cx + 52, 650)}
<g transform="rotate(${w} ${cx - 110} 600)">${arm(cx - 110, 600, cx - 250, 520, cx - 260, 330)}${paw(cx - 262, 312, 40, 34, -20)}</g>
${head(cx, { eye: 'happy', mouthKind: 'open', blink })}`;
    },
  },
  welcome: {
    bounds: [294, 177, 730, 912],
    loop: false,
    draw: () => {
      const cx = 510;
      return `${tail(cx, 1)}${feet(cx)}${torso(cx)}${arm(cx - 100, 590, cx - 180, 560, cx - 170, 470)}${arm(cx + 100, 590, cx + 180, 560, cx + 170, 470)}
${head(cx, { eye: 'happy', mouthKind: 'open' })}${paw(cx - 170, 460, 36, 30)}${paw(cx + 170, 460, 36, 30)}`;
    },
  },
  evening: {
    bounds: [304, 177, 721, 912],
    loop: false,
    draw: () => {
      const cx = 514;
      return `${tail(cx, -1)}${feet(cx)}${torso(cx)}${head(cx, { eye: 'sleepy', mouthKind: 'smile' })}${paw(cx - 52, 650)}
${lantern(cx + 112, 800)}${paw(cx + 112, 690, 32, 26)}`;
    },
  },
};

// ---- render, measure, fit ----

const FILE = { travelAway: 'travel-away', travelHome: 'travel-home' };
const fileName = (pose) => FILE[pose] ?? pose;

function svg(body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">\n${body}\n</svg>\n`;
}

function rsvg(src, dest, size = 1024) {
  execFileSync('rsvg-convert', ['-w', String(size), '-h', String(size), src, '-o', dest]);
}

function measure(body, name) {
  const src = join(work, `${name}.svg`);
  const png = join(work, `${name}.png`);
  writeFileSync(src, svg(body));
  rsvg(src, png);
  return opaqueBox(png);
}

/** Maps the drawn box onto the pose's bounds. */
function fitTransform(box, bounds) {
  const [l, t, r, b] = box;
  const [L, T, R, B] = bounds;
  const sx = (R - L) / (r - l);
  const sy = (B - T) / (b - t);
  return { sx, sy, transform: `translate(${L} ${T}) scale(${sx.toFixed(5)} ${sy.toFixed(5)}) translate(${-l} ${-t})` };
}

const LOOP_FRAMES = 16;
const LOOP_DELAY = 150; // ms: a slow breath of 2.4 s
const BLINK = new Set([10, 11]);
const LOOP_SIZE = 512;
const ICON_SIZE = 128;

const report = [];
for (const [pose, { bounds, loop, draw }] of Object.entries(poses)) {
  const box = measure(draw(0, false), pose);
  const fit = fitTransform(box, bounds);
  const still = svg(`<g transform="${fit.transform}">${draw(0, false)}</g>`);
  const name = fileName(pose);
  writeFileSync(join(svgOut, `otter-${name}.svg`), still);
  const stillPng = join(assets, `otter-${name}.png`);
  rsvg(join(svgOut, `otter-${name}.svg`), stillPng);
  const got = opaqueBox(stillPng);
  // The same still at the loops' size, which a stage in the default window
  // shows larger than it is drawn at (362 px), so it is decoded at a quarter
  // of the full still's pixels.
  rsvg(join(svgOut, `otter-${name}.svg`), join(assets, `otter-${name}-${LOOP_SIZE}.png`), LOOP_SIZE);
  // The idle otter is also the home button's icon (26 px) and a panel's (36 px).
  if (pose === 'idle') rsvg(join(svgOut, `otter-${name}.svg`), join(assets, `otter-${name}-${ICON_SIZE}.png`), ICON_SIZE);
  report.push({ pose, bounds: bounds.join(','), got: got.join(','), sx: fit.sx.toFixed(3), sy: fit.sy.toFixed(3) });

  if (!loop) continue;
  const frames = [];
  for (let i = 0; i < LOOP_FRAMES; i += 1) {
    const src = join(work, `${pose}-${i}.svg`);
    const png = join(work, `${pose}-${String(i).padStart(2, '0')}.png`);
    writeFileSync(src, svg(`<g transform="${fit.transform}">${draw(i / LOOP_FRAMES, BLINK.has(i))}</g>`));
    rsvg(src, png, LOOP_SIZE);
    frames.push(png);
  }
  const loopFile = join(assets, `otter-${name}-loop.webp`);
  execFileSync('img2webp', ['-loop', '0', '-lossy', '-q', '70', '-m', '6', '-d', String(LOOP_DELAY), ...frames, '-o', loopFile], {
    stdio: 'ignore',
  });
  report[report.length - 1].loopKB = Math.round(statSync(loopFile).size / 1024);
}

rmSync(work, { recursive: true, force: true });
console.table(report);
