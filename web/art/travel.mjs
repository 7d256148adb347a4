// The travel page's art: the wooden bridge laid over the home clearing, the
// road overlays of a trip going out and coming home (all three in the
// clearing's 1536 x 1024 frame so they line up with it), the eight city
// luggage stamps, the trip bar's path strip, the transit card's signpost, and
// the ticket book's corner, ribbon and washi tape.
//
//   node art/travel.mjs     (render.sh runs it)

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const svgOut = join(here, 'svg', 'travel');
const assets = join(here, '..', 'src', 'assets', 'travel');
const work = mkdtempSync(join(tmpdir(), 'travel-art-'));
mkdirSync(svgOut, { recursive: true });
mkdirSync(assets, { recursive: true });

const W = 1536;
const H = 1024;

const svg = (body, w = W, h = H) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">${body}</svg>\n`;

// The creek leaves the pond and runs off to the left under the bridge; the
// road climbs from the mat (829, 701) over the bridge to the far hills.
const CREEK = 'M1150 520 C1040 540 980 505 880 512 C780 520 700 500 600 505 C480 512 380 488 260 494 C160 500 70 484 -20 490';
const ROAD = 'M829 690 C812 640 770 600 745 560 C722 525 712 500 708 470 C704 440 700 420 690 392';

function bridge() {
  const planks = [];
  for (let i = 0; i < 11; i += 1) {
    const x = 650 + i * 11;
    const lift = Math.sin((i / 10) * Math.PI) * 14;
    planks.push(`<rect x="${x}" y="${493 - lift}" width="10" height="9" rx="2" fill="${i % 2 ? '#a87848' : '#b8874f'}" stroke="#6e4a2a" stroke-width="1.2"/>`);
  }
  const posts = [650, 700, 760]
    .map((x, i) => {
      const lift = [0, 14, 0][i];
      return `<rect x="${x - 3}" y="${470 - lift}" width="7" height="${30}" rx="2" fill="#7a5230"/>`;
    })
    .join('');
  return svg(`
    <path d="${CREEK}" fill="none" stroke="#8fc3d8" stroke-width="26" stroke-linecap="round"/>
    <path d="${CREEK}" fill="none" stroke="#b9dcea" stroke-width="12" stroke-linecap="round" stroke-dasharray="30 46"/>
    <path d="${CREEK}" fill="none" stroke="#6ea98a" stroke-width="3" stroke-opacity="0.5" transform="translate(0 15)"/>
    <ellipse cx="705" cy="506" rx="74" ry="10" fill="#4f7a4a" opacity="0.25"/>
    ${planks.join('')}
    <path d="M646 474 Q705 446 766 474" fill="none" stroke="#7a5230" stroke-width="5" stroke-linecap="round"/>
    <path d="M646 486 Q705 458 766 486" fill="none" stroke="#8d6038" stroke-width="3" stroke-linecap="round"/>
    ${posts}
    <circle cx="653" cy="466" r="5" fill="#f3d27d" stroke="#7a5230" stroke-width="2"/>
  `);
}

function footprints(from, to, colour, reverse) {
  // Small paired prints along the road, placed by hand along its points.
  const pts = [
    [826, 676], [818, 652], [804, 630], [788, 610], [772, 592], [758, 572], [744, 552], [732, 532], [722, 512], [714, 488], [708, 462], [703, 436], [696, 410],
  ];
  const out = [];
  for (let i = from; i < Math.min(to, pts.length); i += 1) {
    const [x, y] = pts[i];
    const [nx, ny] = pts[Math.min(i + 1, pts.length - 1)];
    let angle = (Math.atan2(ny - y, nx - x) * 180) / Math.PI + 90;
    if (reverse) angle += 180;
    const side = i % 2 ? 5 : -5;
    const scale = 1 - i * 0.045;
    out.push(
      `<g transform="translate(${x + side} ${y}) rotate(${angle}) scale(${scale})" fill="${colour}" opacity="${0.85 - i * 0.03}">` +
        `<ellipse cx="0" cy="0" rx="3.2" ry="4.4"/><circle cx="-2.6" cy="-5.6" r="1.3"/><circle cx="0" cy="-6.6" r="1.3"/><circle cx="2.6" cy="-5.6" r="1.3"/></g>`,
    );
  }
  return out.join('');
}

function road(kind) {
  const away = kind === 'away';
  const glow = away
    ? ''
    : '<radialGradient id="g" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#ffe7a3" stop-opacity="0.85"/><stop offset="1" stop-color="#ffe7a3" stop-opacity="0"/></radialGradient>';
  const flag = away
    ? `<g transform="translate(688 380)"><rect x="0" y="0" width="3" height="26" fill="#7a5230"/><path d="M3 2 L22 7 L3 12 Z" fill="#e39a6a"/></g>`
    : `<g transform="translate(772 596)"><rect x="-2" y="0" width="4" height="22" fill="#7a5230"/><rect x="-16" y="2" width="32" height="10" rx="2" fill="#f3e1c2" stroke="#7a5230" stroke-width="1.5"/><path d="M-12 7 h24 M-12 7 l5 -3 M-12 7 l5 3" stroke="#7a5230" stroke-width="1.4" fill="none"/></g>`;
  return svg(`
    <defs>${glow}</defs>
    <path d="${ROAD}" fill="none" stroke="#d9c98f" stroke-width="22" stroke-linecap="round" opacity="0.85"/>
    <path d="${ROAD}" fill="none" stroke="#efe2b0" stroke-width="8" stroke-linecap="round" stroke-dasharray="2 18" opacity="0.9"/>
    ${glow ? `<circle cx="653" cy="466" r="46" fill="url(#g)"/>` : ''}
    ${footprints(away ? 0 : 2, 13, away ? '#8a6a44' : '#a0643c', !away)}
    ${flag}
  `);
}

const STAMP_TINTS = {
  shanghai: ['#e7f0f6', '#3f6fa6', 'tower'],
  beijing: ['#f8e6df', '#b54338', 'gate'],
  guangzhou: ['#eef4e4', '#467543', 'tower'],
  shenzhen: ['#e6f3f1', '#2d7a8a', 'wave'],
  hangzhou: ['#e6f1ee', '#3d7a6a', 'pagoda'],
  chengdu: ['#f3eedf', '#7f6a2e', 'bamboo'],
  nanjing: ['#f1e9f2', '#7a4f8a', 'gate'],
  wuhan: ['#f6ece0', '#c15b33', 'pagoda'],
};

function glyph(kind, ink) {
  switch (kind) {
    case 'tower':
      return `<path d="M80 30 L80 44 M72 96 L80 44 L88 96 Z" stroke="${ink}" stroke-width="4" fill="none"/><circle cx="80" cy="58" r="8" fill="${ink}"/><circle cx="80" cy="80" r="5" fill="${ink}"/>`;
    case 'gate':
      return `<path d="M44 58 L80 38 L116 58 Z" fill="${ink}"/><rect x="50" y="60" width="60" height="36" fill="none" stroke="${ink}" stroke-width="4"/><path d="M70 96 V78 a10 10 0 0 1 20 0 V96" fill="none" stroke="${ink}" stroke-width="4"/>`;
    case 'wave':
      return `<path d="M40 72 q10 -12 20 0 t20 0 t20 0 t20 0" fill="none" stroke="${ink}" stroke-width="4"/><path d="M40 88 q10 -12 20 0 t20 0 t20 0 t20 0" fill="none" stroke="${ink}" stroke-width="4" opacity="0.6"/><circle cx="104" cy="46" r="9" fill="${ink}" opacity="0.8"/>`;
    case 'pagoda':
      return `<path d="M58 56 H102 L80 40 Z M62 74 H98 L80 60 Z M66 92 H94 L80 78 Z" fill="${ink}"/><path d="M80 32 V40" stroke="${ink}" stroke-width="3"/>`;
    case 'bamboo':
    default:
      return `<path d="M70 96 V36 M90 96 V44" stroke="${ink}" stroke-width="6" stroke-linecap="round"/><path d="M70 56 h8 M90 66 h-8 M70 78 h8" stroke="#fff" stroke-width="2"/><path d="M90 52 q16 -6 22 -16 q-14 2 -22 16 Z M70 44 q-16 -6 -22 -14 q14 2 22 14 Z" fill="${ink}"/>`;
  }
}

function stamp(id) {
  const [paper, ink, kind] = STAMP_TINTS[id];
  const holes = [];
  for (let i = 0; i <= 8; i += 1) {
    const p = 16 + i * 16;
    holes.push(`<circle cx="${p}" cy="8" r="5"/><circle cx="${p}" cy="152" r="5"/><circle cx="8" cy="${p}" r="5"/><circle cx="152" cy="${p}" r="5"/>`);
  }
  return svg(
    `<defs><mask id="m"><rect width="160" height="160" fill="#fff"/><g fill="#000">${holes.join('')}</g></mask></defs>
     <rect x="4" y="4" width="152" height="152" rx="6" fill="#fffdf6" mask="url(#m)"/>
     <rect x="20" y="20" width="120" height="120" rx="4" fill="${paper}" stroke="${ink}" stroke-width="2" stroke-opacity="0.5"/>
     ${glyph(kind, ink)}
     <path d="M30 118 h100" stroke="${ink}" stroke-width="2" stroke-dasharray="4 4" opacity="0.6"/>
     <circle cx="120" cy="122" r="12" fill="none" stroke="${ink}" stroke-width="1.5" opacity="0.5"/>`,
    160,
    160,
  );
}

const pathStrip = svg(
  `<rect width="480" height="24" rx="12" fill="#efe4c8"/>
   <path d="M12 12 C80 4 140 20 220 12 S380 4 468 12" fill="none" stroke="#c9b07a" stroke-width="4" stroke-dasharray="3 9" stroke-linecap="round"/>
   ${[40, 130, 250, 360, 440].map((x, i) => `<path d="M${x} ${i % 2 ? 20 : 5} l4 -4 l4 4" fill="#8fb87a"/>`).join('')}`,
  480,
  24,
);

const transitSign = svg(
  `<rect x="58" y="30" width="10" height="96" rx="3" fill="#7a5230"/>
   <path d="M20 36 H100 L114 48 L100 60 H20 Z" fill="#e9cf9d" stroke="#7a5230" stroke-width="3"/>
   <path d="M106 70 H26 L12 82 L26 94 H106 Z" fill="#d8b57c" stroke="#7a5230" stroke-width="3"/>
   <circle cx="34" cy="48" r="4" fill="#7a5230"/><circle cx="94" cy="82" r="4" fill="#7a5230"/>
   <ellipse cx="63" cy="126" rx="30" ry="5" fill="#4f7a4a" opacity="0.3"/>`,
  128,
  128,
);

const bookCorner = svg(
  `<path d="M0 0 H64 L0 64 Z" fill="#8a5a34"/><path d="M0 0 H52 L0 52 Z" fill="#a8713f"/>
   <path d="M6 6 H40 L6 40 Z" fill="none" stroke="#f1d9a8" stroke-width="1.6" stroke-dasharray="3 3"/>`,
  64,
  64,
);

const bookRibbon = svg(
  `<path d="M4 0 H28 V112 L16 100 L4 112 Z" fill="#c0563c"/><path d="M10 0 V104" stroke="#e4876b" stroke-width="2"/>`,
  32,
  112,
);

const washiTape = svg(
  `<path d="M4 4 L8 0 L12 4 L16 0 L20 4 L24 0 L28 4 L32 0 L36 4 L40 0 L44 4 L48 0 L52 4 L56 0 L60 4 L64 0 L68 4 L72 0 L76 4 L80 0 L84 4 L88 0 L92 4 L96 0 L100 4 L104 0 L108 4 L112 0 L116 4 L116 28 L112 32 L108 28 L104 32 L100 28 L96 32 L92 28 L88 32 L84 28 L80 32 L76 28 L72 32 L68 28 L64 32 L60 28 L56 32 L52 28 L48 32 L44 28 L40 32 L36 28 L32 32 L28 28 L24 32 L20 28 L16 32 L12 28 L8 32 L4 28 Z" fill="#f2c9a0" fill-opacity="0.82"/>
   ${[14, 38, 62, 86, 110].map((x) => `<circle cx="${x}" cy="16" r="4" fill="#fff" fill-opacity="0.6"/>`).join('')}`,
  120,
  32,
);

function write(name, text) {
  writeFileSync(join(svgOut, `${name}.svg`), text);
}

function png(name, width, height) {
  execFileSync('rsvg-convert', ['-w', String(width), '-h', String(height), join(svgOut, `${name}.svg`), '-o', join(assets, `${name}.png`)]);
}

function webp(name) {
  const tmp = join(work, `${name}.png`);
  execFileSync('rsvg-convert', ['-w', String(W), '-h', String(H), join(svgOut, `${name}.svg`), '-o', tmp]);
  execFileSync('cwebp', ['-quiet', '-q', '86', '-alpha_q', '90', tmp, '-o', join(assets, `${name}.webp`)]);
}

try {
  write('bridge', bridge());
  write('road-away', road('away'));
  write('road-home', road('home'));
  for (const name of ['bridge', 'road-away', 'road-home']) webp(name);
  for (const id of Object.keys(STAMP_TINTS)) {
    write(`stamp-${id}`, stamp(id));
    png(`stamp-${id}`, 96, 96);
  }
  write('path-strip', pathStrip);
  png('path-strip', 480, 24);
  write('transit-sign', transitSign);
  png('transit-sign', 128, 128);
  write('book-corner', bookCorner);
  png('book-corner', 64, 64);
  write('book-ribbon', bookRibbon);
  png('book-ribbon', 32, 112);
  write('washi-tape', washiTape);
  png('washi-tape', 120, 32);
} finally {
  rmSync(work, { recursive: true, force: true });
}
