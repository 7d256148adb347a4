// The home clearing and its props, every layer drawn in the same 1536 x 1024
// frame so they line up: the woodland by day and by night, the rest nook's
// blanket and lantern (plain and lit), the notebook and the water cup, and
// the three single-picture scenes (the rain nook, the care clearing and the
// display room). Each prop layer must stay inside the hot spot the page lays
// over it, so after rendering the script measures every prop layer's opaque
// box and stops when one leaves its spot. The small props (butterfly, travel
// sign, book, postcard, rest) are drawn in their own square.
//
//   node art/home.mjs     (render.sh runs it)

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { opaqueBox } from './pngbox.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const svgOut = join(here, 'svg', 'home');
const assets = join(here, '..', 'src', 'assets', 'home');
const props = join(here, '..', 'src', 'assets', 'props');
const work = mkdtempSync(join(tmpdir(), 'home-art-'));
mkdirSync(svgOut, { recursive: true });
mkdirSync(assets, { recursive: true });
mkdirSync(props, { recursive: true });

const W = 1536;
const H = 1024;
// The opaque clearing is also drawn at the size the default window shows it.
const FITTED_W = 1200;
const FITTED_H = 800;

/** The page's hot spots (x, y, w, h in the frame); prop layers must stay inside theirs. */
const spots = {
  waterCup: [1090, 555, 126, 98],
  gaze: [1090, 340, 425, 250],
  notebook: [425, 707, 178, 124],
  restNook: [57, 482, 401, 264],
  memento: [630, 700, 60, 60],
};
/**
 * The see-through pieces are kept cut to their painted pixels (a 2 px margin
 * round anything visible), so each decodes to its own small box rather than
 * a whole frame; the page places them by the same boxes.
 */
const pieces = JSON.parse(readFileSync(join(here, '..', 'src', 'ui', 'pieceBoxes.json'), 'utf8'));
/** The otter's feet line and centre on the stage. */
const MAT = { x: 829, y: 701 };

const svg = (body, w = W, h = H) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>\n`;

// A deterministic scatter, so renders are the same every time.
function rand(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function grassTufts(r, n, y0, y1, colour, skip = () => false) {
  let out = '';
  for (let i = 0; i < n; i += 1) {
    const x = r() * W;
    const y = y0 + r() * (y1 - y0);
    if (skip(x, y)) continue;
    const h = 8 + r() * 14 * (y / H);
    out += `<path d="M${x.toFixed(1)} ${y.toFixed(1)} q-3 ${-h * 0.6} -6 ${-h} M${x.toFixed(1)} ${y.toFixed(1)} q1 ${-h * 0.7} 2 ${-h * 1.1} M${x.toFixed(1)} ${y.toFixed(1)} q4 ${-h * 0.5} 8 ${-h * 0.8}" stroke="${colour}" stroke-width="2.2" fill="none" stroke-linecap="round"/>`;
  }
  return out;
}

function tree(x, base, h, leaf, leafDark, trunk) {
  const w = h * 0.42;
  return `<g>
<rect x="${x - h * 0.035}" y="${base - h * 0.38}" width="${h * 0.07}" height="${h * 0.38}" rx="${h * 0.02}" fill="${trunk}"/>
<ellipse cx="${x}" cy="${base - h * 0.6}" rx="${w}" ry="${h * 0.36}" fill="${leafDark}"/>
<ellipse cx="${x - w * 0.25}" cy="${base - h * 0.68}" rx="${w * 0.72}" ry="${h * 0.28}" fill="${leaf}"/>
<ellipse cx="${x + w * 0.3}" cy="${base - h * 0.55}" rx="${w * 0.6}" ry="${h * 0.22}" fill="${leaf}" opacity="0.85"/>
</g>`;
}

function pine(x, base, h, c) {
  return `<path d="M${x} ${base - h} L${x + h * 0.22} ${base - h * 0.55} L${x + h * 0.13} ${base - h * 0.55} L${x + h * 0.3} ${base - h * 0.12} L${x - h * 0.3} ${base - h * 0.12} L${x - h * 0.13} ${base - h * 0.55} L${x - h * 0.22} ${base - h * 0.55} Z" fill="${c}"/><rect x="${x - h * 0.03}" y="${base - h * 0.12}" width="${h * 0.06}" height="${h * 0.12}" fill="#5b4030"/>`;
}

/** The palettes of the clearing by day and by night. */
const day = {
  skyTop: '#bfe0f0',
  skyLow: '#eef6e6',
  far: '#a9cdb4',
  mid: '#8dbf8f',
  near: '#9fcf84',
  ground: '#a9d58b',
  groundLow: '#8fc274',
  grass: '#6fa85a',
  tree: '#7fb26a',
  treeDark: '#5e9150',
  trunk: '#8a6244',
  pond: '#8cc7df',
  pondLight: '#c9e9f3',
  path: '#e6d3a8',
  sun: '#fff3c4',
};
const night = {
  skyTop: '#1d2b4a',
  skyLow: '#3b4d6e',
  far: '#2f4560',
  mid: '#2b4a4e',
  near: '#31574a',
  ground: '#355d48',
  groundLow: '#2c503f',
  grass: '#2a4a3a',
  tree: '#2f5a46',
  treeDark: '#224434',
  trunk: '#3f3028',
  pond: '#3c5f80',
  pondLight: '#6f90b4',
  path: '#6a6452',
  sun: '#f4efd2',
};

function woodland(p, isNight) {
  const r = rand(isNight ? 7 : 3);
  const [gx, gy, gw, gh] = spots.gaze;
  let stars = '';
  if (isNight) {
    for (let i = 0; i < 70; i += 1) {
      const x = r() * W;
      const y = r() * 330;
      stars += `<circle cx="${x.toFixed(1)}" cy="${y.toFixed(1)}" r="${(0.8 + r() * 1.8).toFixed(2)}" fill="#fff8dc" opacity="${(0.5 + r() * 0.5).toFixed(2)}"/>`;
    }
  }
  const sky = `<defs>
<linearGradient id="sky" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${p.skyTop}"/><stop offset="1" stop-color="${p.skyLow}"/></linearGradient>
<linearGradient id="ground" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${p.ground}"/><stop offset="1" stop-color="${p.groundLow}"/></linearGradient>
<radialGradient id="pond" cx="0.5" cy="0.4" r="0.6"><stop offset="0" stop-color="${p.pondLight}"/><stop offset="1" stop-color="${p.pond}"/></radialGradient>
<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="${p.sun}" stop-opacity="0.9"/><stop offset="1" stop-color="${p.sun}" stop-opacity="0"/></radialGradient>
</defs>
<rect width="${W}" height="${H}" fill="url(#sky)"/>${stars}
<circle cx="${isNight ? 1330 : 1260}" cy="${isNight ? 150 : 170}" r="${isNight ? 120 : 150}" fill="url(#glow)"/>
<circle cx="${isNight ? 1330 : 1260}" cy="${isNight ? 150 : 170}" r="${isNight ? 38 : 52}" fill="${p.sun}"/>
${isNight ? `<circle cx="1344" cy="140" r="34" fill="${p.skyTop}" opacity="0.9"/>` : ''}
<path d="M0 300 Q120 250 260 300 T560 280 Q720 230 880 290 T1536 300 V380 H0Z" fill="${p.far}" opacity="0.9"/>
<path d="M${gx - 40} ${gy + 70} Q${gx + 60} ${gy + 10} ${gx + 170} ${gy + 60} T${gx + gw + 40} ${gy + 40} V${gy + 140} H${gx - 40}Z" fill="${p.far}"/>
<path d="M0 360 Q180 320 360 370 T760 360 Q940 320 1120 372 T1536 372 V470 H0Z" fill="${p.mid}"/>`;
  // The meadow, the far tree line and the pond with the horizon behind it.
  const ground = `<path d="M0 440 Q300 410 620 436 T1240 432 Q1400 420 1536 440 V1024 H0Z" fill="url(#ground)"/>
${pine(160, 450, 210, p.treeDark)}${pine(260, 440, 170, p.tree)}${pine(980, 430, 150, p.treeDark)}${pine(1050, 436, 120, p.tree)}${pine(880, 440, 130, p.tree)}
${tree(420, 470, 260, p.tree, p.treeDark, p.trunk)}${tree(640, 440, 170, p.tree, p.treeDark, p.trunk)}
<ellipse cx="${gx + gw * 0.52}" cy="${gy + gh * 0.72}" rx="${gw * 0.44}" ry="${gh * 0.2}" fill="${p.groundLow}"/>
<ellipse cx="${gx + gw * 0.52}" cy="${gy + gh * 0.7}" rx="${gw * 0.41}" ry="${gh * 0.16}" fill="url(#pond)"/>
<path d="M${gx + gw * 0.3} ${gy + gh * 0.68} h70 M${gx + gw * 0.55} ${gy + gh * 0.74} h90 M${gx + gw * 0.42} ${gy + gh * 0.79} h50" stroke="${p.pondLight}" stroke-width="4" stroke-linecap="round" opacity="0.8"/>
<path d="M${gx + gw * 0.12} ${gy + gh * 0.74} q-6 -40 4 -70 M${gx + gw * 0.15} ${gy + gh * 0.76} q4 -34 14 -52 M${gx + gw * 0.9} ${gy + gh * 0.72} q2 -36 -6 -60" stroke="${p.treeDark}" stroke-width="5" fill="none" stroke-linecap="round"/>
<ellipse cx="${gx + gw * 0.12 + 4}" cy="${gy + gh * 0.74 - 74}" rx="5" ry="14" fill="${p.trunk}"/>`;
  // The path to the mat, the mat under the otter, the bare patch for a keepsake.
  const [mx, my, mw, mh] = spots.memento;
  const mat = `<path d="M${MAT.x - 60} 1024 Q${MAT.x - 40} 880 ${MAT.x} ${MAT.y + 40} Q${MAT.x + 30} 880 ${MAT.x + 120} 1024Z" fill="${p.path}" opacity="0.55"/>
<ellipse cx="${MAT.x}" cy="${MAT.y + 6}" rx="176" ry="42" fill="${isNight ? '#1f3a2e' : '#7fae64'}" opacity="0.6"/>
<ellipse cx="${MAT.x}" cy="${MAT.y}" rx="165" ry="36" fill="${isNight ? '#7a5a62' : '#e9a88f'}"/>
<ellipse cx="${MAT.x}" cy="${MAT.y - 3}" rx="140" ry="27" fill="none" stroke="${isNight ? '#9b7f83' : '#f7d2bf'}" stroke-width="5" stroke-dasharray="10 9"/>
<ellipse cx="${mx + mw / 2}" cy="${my + mh * 0.72}" rx="${mw * 0.46}" ry="${mh * 0.2}" fill="${isNight ? '#4c4636' : '#c9ad7c'}"/>
<ellipse cx="${mx + mw / 2}" cy="${my + mh * 0.7}" rx="${mw * 0.3}" ry="${mh * 0.11}" fill="${isNight ? '#5a5340' : '#d9c090'}"/>`;
  // The stump the cup stands on: its top just under the cup's spot.
  const [cx, cy, cw, ch] = spots.waterCup;
  const sx = cx + cw / 2;
  const top = cy + ch - 8;
  const stump = `<path d="M${sx - 62} ${top} L${sx - 70} ${top + 110} Q${sx - 80} ${top + 126} ${sx - 96} ${top + 130} L${sx + 96} ${top + 130} Q${sx + 80} ${top + 126} ${sx + 70} ${top + 110} L${sx + 62} ${top}Z" fill="${p.trunk}"/>
<path d="M${sx - 30} ${top + 30} v70 M${sx + 20} ${top + 24} v84 M${sx - 4} ${top + 50} v50" stroke="${isNight ? '#2e231d' : '#6e4c33'}" stroke-width="4" stroke-linecap="round"/>
<ellipse cx="${sx}" cy="${top}" rx="62" ry="16" fill="${isNight ? '#5c4a3c' : '#d7b48a'}"/>
<ellipse cx="${sx}" cy="${top}" rx="40" ry="9" fill="none" stroke="${isNight ? '#47382d' : '#b98f64'}" stroke-width="3"/>
<ellipse cx="${sx}" cy="${top}" rx="18" ry="4" fill="none" stroke="${isNight ? '#47382d' : '#b98f64'}" stroke-width="3"/>`;
  // The rest nook's shelter: a canopy of leaves and the post the lantern hangs on.
  const [rx, ry, rw, rh] = spots.restNook;
  const nook = `${tree(rx + 40, ry + rh - 30, 430, p.tree, p.treeDark, p.trunk)}
<ellipse cx="${rx + rw * 0.55}" cy="${ry + rh - 30}" rx="${rw * 0.52}" ry="36" fill="${p.groundLow}" opacity="0.7"/>`;
  const flowers = (() => {
    let out = '';
    const rr = rand(11);
    for (let i = 0; i < 40; i += 1) {
      const x = rr() * W;
      const y = 760 + rr() * 250;
      if (Math.abs(x - MAT.x) < 220 && y < 800) continue;
      const c = ['#f6f0d8', '#f3c6d0', '#f7e08b', '#cfe3f7'][i % 4];
      out += `<circle cx="${x.toFixed(1)}" cy="${y.toFixed(1)}" r="${(3 + rr() * 3).toFixed(1)}" fill="${c}" opacity="${isNight ? 0.45 : 0.95}"/>`;
    }
    return out;
  })();
  const tufts = grassTufts(r, 170, 470, 1020, p.grass, (x, y) => (Math.abs(x - MAT.x) < 190 && Math.abs(y - MAT.y) < 50) || (x > 1080 && x < 1230 && y > 540 && y < 800));
  return svg(sky + ground + nook + mat + stump + tufts + flowers);
}

/** The blanket and lantern of the rest nook; lit, the lantern glows and the blanket warms. */
function restNook(lit) {
  const [x, y, w, h] = spots.restNook;
  const glow = lit
    ? `<defs><radialGradient id="lamp" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#ffd98a" stop-opacity="0.85"/><stop offset="1" stop-color="#ffd98a" stop-opacity="0"/></radialGradient></defs>
<ellipse cx="${x + w * 0.8}" cy="${y + 95}" rx="74" ry="74" fill="url(#lamp)"/>
<ellipse cx="${x + w * 0.5}" cy="${y + h - 52}" rx="${w * 0.45}" ry="44" fill="#ffcf7a" opacity="0.28"/>`
    : '';
  const blanket = lit ? ['#e9b07c', '#d88a5a', '#f5d5a8'] : ['#d99b7a', '#b9785f', '#efcfb0'];
  const lampGlass = lit ? '#ffe7a3' : '#efe3c2';
  return svg(`${glow}
<path d="M${x + w * 0.8} ${y + h - 12} V${y + 22}" stroke="#6b4a33" stroke-width="9" stroke-linecap="round"/>
<path d="M${x + w * 0.8} ${y + 30} h-34" stroke="#6b4a33" stroke-width="7" stroke-linecap="round"/>
<path d="M${x + w * 0.8 - 34} ${y + 30} v24" stroke="#4a3526" stroke-width="3"/>
<path d="M${x + w * 0.8 - 56} ${y + 62} h44 l-6 -8 h-32z" fill="#4a3526"/>
<rect x="${x + w * 0.8 - 52}" y="${y + 62}" width="36" height="50" rx="6" fill="${lampGlass}" stroke="#4a3526" stroke-width="4"/>
<path d="M${x + w * 0.8 - 34} ${y + 70} q6 12 0 22 q-6 -10 0 -22" fill="${lit ? '#ff9f45' : '#d7c49a'}"/>
<rect x="${x + w * 0.8 - 56}" y="${y + 110}" width="44" height="8" rx="3" fill="#4a3526"/>
<path d="M${x + 26} ${y + h - 70} Q${x + w * 0.3} ${y + h - 104} ${x + w * 0.62} ${y + h - 84} Q${x + w * 0.72} ${y + h - 60} ${x + w * 0.66} ${y + h - 22} Q${x + w * 0.36} ${y + h - 6} ${x + 20} ${y + h - 24} Q${x + 8} ${y + h - 46} ${x + 26} ${y + h - 70}Z" fill="${blanket[0]}"/>
<path d="M${x + 60} ${y + h - 84} L${x + 74} ${y + h - 14} M${x + 120} ${y + h - 94} L${x + 130} ${y + h - 10} M${x + 180} ${y + h - 96} L${x + 186} ${y + h - 10} M${x + 30} ${y + h - 50} Q${x + w * 0.35} ${y + h - 66} ${x + w * 0.68} ${y + h - 46}" stroke="${blanket[1]}" stroke-width="6" fill="none" opacity="0.8"/>
<ellipse cx="${x + w * 0.5}" cy="${y + h - 78}" rx="46" ry="20" fill="${blanket[2]}"/>
<path d="M${x + w * 0.5 - 40} ${y + h - 80} q40 -14 80 0" stroke="${blanket[1]}" stroke-width="3" fill="none"/>`);
}

function notebook() {
  const [x, y, w, h] = spots.notebook;
  const cx = x + w / 2;
  const cy = y + h / 2 + 8;
  return svg(`<g transform="rotate(-8 ${cx} ${cy})">
<ellipse cx="${cx + 4}" cy="${cy + 34}" rx="72" ry="14" fill="#3e5a2e" opacity="0.25"/>
<rect x="${cx - 70}" y="${cy - 42}" width="140" height="84" rx="8" fill="#8a5a3c"/>
<rect x="${cx - 64}" y="${cy - 46}" width="62" height="82" rx="5" fill="#fbf3e0"/>
<rect x="${cx + 2}" y="${cy - 46}" width="62" height="82" rx="5" fill="#fbf3e0"/>
<path d="M${cx - 56} ${cy - 30} h44 M${cx - 56} ${cy - 18} h40 M${cx - 56} ${cy - 6} h44 M${cx - 56} ${cy + 6} h30 M${cx + 10} ${cy - 30} h44 M${cx + 10} ${cy - 18} h38 M${cx + 10} ${cy - 6} h42" stroke="#c8b995" stroke-width="3" stroke-linecap="round"/>
<path d="M${cx} ${cy - 46} v82" stroke="#b99a74" stroke-width="3"/>
<path d="M${cx + 36} ${cy - 46} v34 l7 -6 7 6 v-34z" fill="#d9695a"/>
<circle cx="${cx + 30}" cy="${cy + 20}" r="8" fill="#f3b8c4"/>
</g>`);
}

function waterCup() {
  const [x, y, w, h] = spots.waterCup;
  const cx = x + w / 2;
  const base = y + h - 10;
  return svg(`<ellipse cx="${cx}" cy="${base + 1}" rx="32" ry="5" fill="#5b3b24" opacity="0.35"/>
<path d="M${cx - 28} ${base - 56} L${cx - 23} ${base - 4} Q${cx} ${base + 4} ${cx + 23} ${base - 4} L${cx + 28} ${base - 56}Z" fill="#e8f4fa" stroke="#7fa9c0" stroke-width="4"/>
<path d="M${cx - 25} ${base - 44} L${cx - 22} ${base - 8} Q${cx} ${base - 1} ${cx + 22} ${base - 8} L${cx + 25} ${base - 44}Z" fill="#8cc8e6" opacity="0.85"/>
<ellipse cx="${cx}" cy="${base - 56}" rx="28" ry="7" fill="#f6fbfd" stroke="#7fa9c0" stroke-width="4"/>
<path d="M${cx + 27} ${base - 46} q20 2 16 20 q-4 12 -18 8" stroke="#7fa9c0" stroke-width="5" fill="none"/>
<path d="M${cx - 8} ${base - 66} q-5 -6 0 -11 q5 -5 0 -9 M${cx + 8} ${base - 65} q-5 -6 0 -10" stroke="#ffffff" stroke-width="3" fill="none" opacity="0.8" stroke-linecap="round"/>`);
}

/** The three scenes shown as one picture each. */
function rainNook() {
  const r = rand(21);
  let streaks = '';
  for (let i = 0; i < 140; i += 1) {
    const x = r() * W;
    const y = r() * 620;
    streaks += `<path d="M${x.toFixed(0)} ${y.toFixed(0)} l-8 26" stroke="#dbe8f2" stroke-width="2" opacity="0.55"/>`;
  }
  return svg(`<rect width="${W}" height="${H}" fill="#5d7488"/>
<rect x="180" y="90" width="760" height="560" rx="24" fill="#7d96aa" stroke="#4b3a2c" stroke-width="26"/>
<path d="M560 90 v560 M180 370 h760" stroke="#4b3a2c" stroke-width="18"/>
<path d="M200 560 Q400 480 560 540 T920 520 V640 H200Z" fill="#5c7a6c"/>
${streaks}
<rect y="680" width="${W}" height="344" fill="#8a6a4e"/>
<rect y="660" width="${W}" height="32" fill="#6e523b"/>
<rect x="1000" y="420" width="400" height="300" rx="40" fill="#c98f6a"/>
<rect x="1030" y="460" width="340" height="180" rx="30" fill="#e7b38e"/>
<ellipse cx="1120" cy="520" rx="60" ry="36" fill="#f4dcc0"/>
<rect x="980" y="700" width="460" height="50" rx="20" fill="#a56f4f"/>
<circle cx="1300" cy="330" r="70" fill="#ffd98a" opacity="0.35"/>
<path d="M1300 250 v40" stroke="#4b3a2c" stroke-width="5"/><rect x="1276" y="290" width="48" height="60" rx="8" fill="#ffe6a0" stroke="#4b3a2c" stroke-width="5"/>`);
}

function careClearing() {
  const p = day;
  const r = rand(31);
  return svg(`<defs><linearGradient id="s" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#cfe8f2"/><stop offset="1" stop-color="#f2f7e4"/></linearGradient></defs>
<rect width="${W}" height="${H}" fill="url(#s)"/>
<circle cx="300" cy="180" r="70" fill="#fff4c8"/>
<path d="M0 420 Q380 340 760 410 T1536 400 V1024 H0Z" fill="${p.mid}"/>
<path d="M0 520 Q420 470 800 520 T1536 510 V1024 H0Z" fill="${p.ground}"/>
${tree(180, 560, 320, p.tree, p.treeDark, p.trunk)}${tree(1360, 560, 360, p.tree, p.treeDark, p.trunk)}
<ellipse cx="768" cy="760" rx="300" ry="60" fill="#e9a88f"/>
<ellipse cx="768" cy="756" rx="260" ry="44" fill="none" stroke="#f7d2bf" stroke-width="6" stroke-dasharray="12 10"/>
${grassTufts(r, 120, 540, 1020, p.grass, (x, y) => Math.abs(x - 768) < 320 && Math.abs(y - 760) < 70)}`);
}

function displayRoom() {
  return svg(`<rect width="${W}" height="${H}" fill="#efe4cf"/>
<rect y="0" width="${W}" height="640" fill="#f5ecd9"/>
<path d="M0 640 H${W}" stroke="#c9b48f" stroke-width="10"/>
<rect y="645" width="${W}" height="379" fill="#c9a57c"/>
<path d="M0 760 H${W} M0 880 H${W}" stroke="#b89168" stroke-width="4"/>
<rect x="240" y="150" width="1056" height="40" rx="8" fill="#a8825d"/>
<rect x="240" y="360" width="1056" height="40" rx="8" fill="#a8825d"/>
<rect x="300" y="90" width="120" height="60" rx="6" fill="#d9695a"/><rect x="460" y="70" width="90" height="80" rx="40" fill="#8cc8e6"/>
<rect x="620" y="300" width="160" height="60" rx="8" fill="#f4dfbf"/><circle cx="900" cy="320" r="36" fill="#a9cdb4"/>
<rect x="1060" y="80" width="150" height="70" rx="6" fill="#f3c6d0"/>
<rect x="560" y="520" width="420" height="160" rx="20" fill="#8a5a3c"/>
<rect x="590" y="500" width="360" height="40" rx="10" fill="#a56f4f"/>`);
}

// ---- the small props, each in its own square ----

const smallProps = {
  butterfly: `<g transform="translate(64 64)"><path d="M0 -4 C-30 -44 -56 -20 -40 4 C-54 26 -24 40 0 10 C24 40 54 26 40 4 C56 -20 30 -44 0 -4Z" fill="#f3a6b8" stroke="#8a4a5a" stroke-width="3"/><circle cx="-24" cy="-8" r="6" fill="#fff2c8"/><circle cx="24" cy="-8" r="6" fill="#fff2c8"/><path d="M0 -14 v34" stroke="#5a3820" stroke-width="5" stroke-linecap="round"/><path d="M0 -14 q-6 -14 -14 -18 M0 -14 q6 -14 14 -18" stroke="#5a3820" stroke-width="2.5" fill="none"/></g>`,
  travel: `<path d="M64 120 V20" stroke="#6b4a33" stroke-width="9" stroke-linecap="round"/><path d="M20 30 h74 l14 14 -14 14 h-74z" fill="#e6c48f" stroke="#6b4a33" stroke-width="4"/><path d="M108 66 h-74 l-14 14 14 14 h74z" fill="#d9a06a" stroke="#6b4a33" stroke-width="4"/><path d="M34 44 h46 M46 80 h46" stroke="#6b4a33" stroke-width="4" stroke-linecap="round"/>`,
  'prop-book': `<g transform="rotate(-6 64 64)"><rect x="18" y="28" width="92" height="72" rx="6" fill="#8a5a3c"/><rect x="22" y="24" width="42" height="70" rx="4" fill="#fbf3e0"/><rect x="64" y="24" width="42" height="70" rx="4" fill="#fbf3e0"/><path d="M30 40 h26 M30 52 h24 M30 64 h26 M72 40 h26 M72 52 h22" stroke="#c8b995" stroke-width="3" stroke-linecap="round"/><path d="M88 24 v26 l6 -5 6 5 v-26z" fill="#d9695a"/></g>`,
  'prop-postcard': `<g transform="rotate(5 64 64)"><rect x="14" y="30" width="100" height="70" rx="6" fill="#fffaf0" stroke="#b99a74" stroke-width="3"/><rect x="80" y="38" width="24" height="28" rx="3" fill="#8cc8e6" stroke="#6b8fa8" stroke-width="2" stroke-dasharray="3 2"/><path d="M24 46 h44 M24 58 h40 M24 70 h46 M24 84 h30" stroke="#c8b995" stroke-width="3" stroke-linecap="round"/><path d="M72 76 q10 -16 26 -4 q10 8 8 18" stroke="#d9695a" stroke-width="3" fill="none"/></g>`,
  rest: `<circle cx="64" cy="64" r="46" fill="#ffd98a" opacity="0.35"/><path d="M64 16 v18" stroke="#4a3526" stroke-width="4"/><path d="M44 40 h40 l-6 -8 h-28z" fill="#4a3526"/><rect x="46" y="40" width="36" height="50" rx="6" fill="#ffe7a3" stroke="#4a3526" stroke-width="4"/><path d="M64 50 q7 12 0 24 q-7 -12 0 -24" fill="#ff9f45"/><rect x="42" y="88" width="44" height="8" rx="3" fill="#4a3526"/>`,
};

// ---- render and check ----

const layers = [
  { name: 'woodland', svg: woodland(day, false), alpha: false, fitted: true },
  { name: 'woodland-night', svg: woodland(night, true), alpha: false, fitted: true },
  { name: 'rest-nook', svg: restNook(false), spot: 'restNook', piece: 'nook' },
  { name: 'rest-nook-lit', svg: restNook(true), spot: 'restNook', piece: 'nookLit' },
  { name: 'notebook', svg: notebook(), spot: 'notebook', piece: 'notebook' },
  { name: 'water-cup', svg: waterCup(), spot: 'waterCup', piece: 'cup' },
  { name: 'rain-nook', svg: rainNook(), alpha: false },
  { name: 'care-clearing', svg: careClearing(), alpha: false },
  { name: 'display-room', svg: displayRoom(), alpha: false },
];

const failures = [];
for (const layer of layers) {
  const file = join(svgOut, `${layer.name}.svg`);
  writeFileSync(file, layer.svg);
  const png = join(work, `${layer.name}.png`);
  execFileSync('rsvg-convert', ['-w', String(W), '-h', String(H), file, '-o', png]);
  if (layer.spot) {
    const [x, y, w, h] = spots[layer.spot];
    // Anything a touch could see: alpha from 8 of 255 on.
    const box = opaqueBox(png, 8);
    if (!box || box[0] < x || box[1] < y || box[2] > x + w || box[3] > y + h) {
      failures.push(`${layer.name}: opaque box ${JSON.stringify(box)} leaves its hot spot ${layer.spot} [${x}, ${y}, ${x + w}, ${y + h}]`);
    }
  }
  const webp = join(assets, `${layer.name}.webp`);
  if (layer.piece) {
    // Encoded as a whole frame first, then the decoded frame is cut to the
    // piece's box without loss, so the pixels are those of the whole frame.
    const whole = join(work, `${layer.name}-whole.webp`);
    const decoded = join(work, `${layer.name}-whole.png`);
    execFileSync('cwebp', ['-quiet', '-q', '88', '-exact', png, '-o', whole]);
    execFileSync('dwebp', ['-quiet', whole, '-o', decoded]);
    const { x, y, width: w, height: h } = pieces[layer.piece];
    const seen = opaqueBox(decoded, 1);
    if (!seen || seen[0] < x || seen[1] < y || seen[2] > x + w || seen[3] > y + h) {
      failures.push(`${layer.name}: visible box ${JSON.stringify(seen)} leaves its piece ${layer.piece} [${x}, ${y}, ${x + w}, ${y + h}]`);
    }
    execFileSync('cwebp', ['-quiet', '-lossless', '-exact', '-crop', String(x), String(y), String(w), String(h), decoded, '-o', webp]);
  } else {
    execFileSync('cwebp', ['-quiet', '-q', layer.spot ? '88' : '80', ...(layer.spot ? ['-exact'] : []), png, '-o', webp]);
  }
  if (layer.fitted) {
    // The clearing as the default 1200 x 800 window shows it: a picture is
    // decoded at its own size, so a window no larger than that holds 3.7 MB
    // of pixels for the layer rather than 6 MB. Rendered from the drawing
    // at that size, it is as sharp as the large one scaled down.
    const small = join(work, `${layer.name}-${FITTED_W}.png`);
    execFileSync('rsvg-convert', ['-w', String(FITTED_W), '-h', String(FITTED_H), file, '-o', small]);
    execFileSync('cwebp', ['-quiet', '-q', '80', small, '-o', join(assets, `${layer.name}-${FITTED_W}.webp`)]);
  }
}

for (const [name, body] of Object.entries(smallProps)) {
  const file = join(svgOut, `${name}.svg`);
  writeFileSync(file, svg(body, 128, 128));
  execFileSync('rsvg-convert', ['-w', '128', '-h', '128', file, '-o', join(props, `${name}.png`)]);
}

rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  for (const f of failures) console.error(f);
  process.exit(1);
}
