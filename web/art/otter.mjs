// Writes the SVG sources of the small otter poses, the care icons, the props
// and the benefit sticker frames into art/svg/. The otter is built from a few
// shared parts so every pose stays the same animal.
//
//   node art/otter.mjs        (render.sh runs it before rasterising)

import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'svg');
rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'frames'), { recursive: true });
mkdirSync(join(out, 'care'), { recursive: true });

const C = {
  fur: '#a86f43',
  furDark: '#7e4d2b',
  cream: '#f4dfbf',
  line: '#5a3820',
  nose: '#3a2416',
  eye: '#2a180d',
  blush: '#f29c84',
  water: '#5fb2e0',
  waterDeep: '#3a8cc4',
  eyes: '#8a7ad8',
  move: '#6cbf7a',
  moveDeep: '#3f9a55',
  leaf: '#7fbf5c',
  paper: '#fff7e6',
  gold: '#f2c14e',
};

const sw = (w) => `stroke="${C.line}" stroke-width="${w}" stroke-linejoin="round" stroke-linecap="round"`;
const stroke = sw(3.5);

function svg(size, body, viewBox = `0 0 ${size} ${size}`) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="${viewBox}">\n${body}\n</svg>\n`;
}

// ---- otter parts (256 grid, otter centred on x = 128) ----

// Small ears set low on the sides of a wide head: an otter, not a bear.
function ears(cy = 76) {
  return `<circle cx="77" cy="${cy}" r="11" fill="${C.furDark}" ${stroke}/>
<circle cx="179" cy="${cy}" r="11" fill="${C.furDark}" ${stroke}/>
<circle cx="78" cy="${cy + 1}" r="5" fill="${C.cream}"/>
<circle cx="178" cy="${cy + 1}" r="5" fill="${C.cream}"/>`;
}

function eyes(kind, cy = 92) {
  switch (kind) {
    case 'closed':
      return `<path d="M100 ${cy} q8 7 16 0 M140 ${cy} q8 7 16 0" fill="none" ${stroke}/>`;
    case 'happy':
      return `<path d="M100 ${cy + 3} q8 -9 16 0 M140 ${cy + 3} q8 -9 16 0" fill="none" ${stroke}/>`;
    case 'sleepy':
      return `<path d="M100 ${cy} h16 M140 ${cy} h16" fill="none" ${stroke}/>
<path d="M101 ${cy} q7 6 14 0 M141 ${cy} q7 6 14 0" fill="${C.eye}"/>`;
    case 'side':
      return `<circle cx="114" cy="${cy - 2}" r="6.5" fill="${C.eye}"/><circle cx="154" cy="${cy - 2}" r="6.5" fill="${C.eye}"/>
<circle cx="116" cy="${cy - 4}" r="2.2" fill="#fff"/><circle cx="156" cy="${cy - 4}" r="2.2" fill="#fff"/>`;
    case 'down':
      return `<circle cx="108" cy="${cy + 3}" r="6" fill="${C.eye}"/><circle cx="148" cy="${cy + 3}" r="6" fill="${C.eye}"/>
<circle cx="110" cy="${cy + 1}" r="2" fill="#fff"/><circle cx="150" cy="${cy + 1}" r="2" fill="#fff"/>`;
    default:
      return `<circle cx="108" cy="${cy}" r="6.5" fill="${C.eye}"/><circle cx="148" cy="${cy}" r="6.5" fill="${C.eye}"/>
<circle cx="110" cy="${cy - 2}" r="2.2" fill="#fff"/><circle cx="150" cy="${cy - 2}" r="2.2" fill="#fff"/>`;
  }
}

function mouth(kind) {
  switch (kind) {
    case 'o':
      return `<ellipse cx="128" cy="125" rx="4.5" ry="5.5" fill="${C.nose}"/>`;
    case 'flat':
      return `<path d="M128 114 v5 M121 123 h14" fill="none" ${sw(3)}/>`;
    case 'open':
      return `<path d="M128 114 v4 M119 120 q9 12 18 0 z" fill="#c0564a" ${sw(3)}/>`;
    default:
      return `<path d="M128 114 v5 M119 120 q4.5 6 9 0 q4.5 6 9 0" fill="none" ${sw(3)}/>`;
  }
}

function head({ eye = 'open', mouthKind = 'smile', blush = true } = {}) {
  return `${ears()}
<ellipse cx="128" cy="101" rx="57" ry="48" fill="${C.fur}" ${stroke}/>
<path d="M100 58 q28 -10 56 0" fill="none" stroke="${C.furDark}" stroke-width="5" stroke-linecap="round" opacity="0.5"/>
<ellipse cx="128" cy="118" rx="31" ry="23" fill="${C.cream}"/>
${blush ? `<ellipse cx="94" cy="112" rx="9" ry="5.5" fill="${C.blush}" opacity="0.65"/><ellipse cx="162" cy="112" rx="9" ry="5.5" fill="${C.blush}" opacity="0.65"/>` : ''}
${eyes(eye)}
<ellipse cx="128" cy="108" rx="9.5" ry="7" fill="${C.nose}"/>
<ellipse cx="125" cy="106" rx="3" ry="1.8" fill="#fff" opacity="0.6"/>
${mouth(mouthKind)}
<path d="M104 118 l-16 -3 M104 124 l-15 3 M152 118 l16 -3 M152 124 l15 3" ${sw(2)} opacity="0.7"/>`;
}

function body() {
  return `<path d="M174 196 q44 8 50 -24 q-16 16 -48 10 z" fill="${C.furDark}" ${stroke}/>
<ellipse cx="128" cy="180" rx="58" ry="56" fill="${C.fur}" ${stroke}/>
<ellipse cx="128" cy="190" rx="36" ry="38" fill="${C.cream}"/>
<ellipse cx="104" cy="234" rx="19" ry="9" fill="${C.furDark}" ${stroke}/>
<ellipse cx="152" cy="234" rx="19" ry="9" fill="${C.furDark}" ${stroke}/>`;
}

function paw(cx, cy, rx = 13, ry = 10, rotate = 0) {
  return `<ellipse cx="${cx}" cy="${cy}" rx="${rx}" ry="${ry}" transform="rotate(${rotate} ${cx} ${cy})" fill="${C.furDark}" ${stroke}/>`;
}

const pawsOnBelly = `${paw(110, 172)}${paw(146, 172)}`;

function glass(x, y, s = 1) {
  return `<g transform="translate(${x} ${y}) scale(${s})">
<path d="M-16 -22 L16 -22 L12 22 L-12 22 Z" fill="#e8f6ff" ${sw(3)}/>
<path d="M-14 -6 L14 -6 L11.5 20 L-11.5 20 Z" fill="${C.water}"/>
<path d="M-9 -2 q4 -3 8 0" fill="none" stroke="#fff" stroke-width="2.5" stroke-linecap="round"/>
</g>`;
}

function book(x, y) {
  return `<g transform="translate(${x} ${y})">
<path d="M-40 -18 Q-20 -26 0 -16 Q20 -26 40 -18 L40 18 Q20 10 0 20 Q-20 10 -40 18 Z" fill="${C.paper}" ${stroke}/>
<path d="M0 -16 V20" ${stroke}/>
<path d="M-30 -8 q12 -4 22 0 M-30 2 q12 -4 22 0 M8 -8 q12 -4 22 0 M8 2 q12 -4 22 0" fill="none" stroke="#c9a77e" stroke-width="2.5" stroke-linecap="round"/>
</g>`;
}

function sparkle(x, y, r, color = C.gold) {
  return `<path d="M${x} ${y - r} Q${x + r * 0.18} ${y - r * 0.18} ${x + r} ${y} Q${x + r * 0.18} ${y + r * 0.18} ${x} ${y + r} Q${x - r * 0.18} ${y + r * 0.18} ${x - r} ${y} Q${x - r * 0.18} ${y - r * 0.18} ${x} ${y - r} Z" fill="${color}"/>`;
}

function heart(x, y, s, color = '#ef7f7f') {
  return `<path transform="translate(${x} ${y}) scale(${s})" d="M0 6 C-10 -2 -10 -12 -4 -12 C-1 -12 0 -9 0 -8 C0 -9 1 -12 4 -12 C10 -12 10 -2 0 6 Z" fill="${color}"/>`;
}

const poses = {
  idle: () => `${body()}${head()}${pawsOnBelly}`,
  read: () => `${body()}${head({ eye: 'down' })}${book(128, 176)}${paw(90, 178)}${paw(166, 178)}`,
  gaze: () => `${body()}${paw(146, 172)}${head({ eye: 'side', mouthKind: 'o' })}
${paw(96, 70, 15, 10, -25)}
<path d="M196 54 q10 -8 20 0 M204 38 q8 -6 16 0" fill="none" stroke="${C.eyes}" stroke-width="3.5" stroke-linecap="round"/>`,
  nap: () => `<g transform="translate(0 46)">
<path d="M186 150 q42 6 48 -20 q-18 14 -46 8 z" fill="${C.furDark}" ${stroke}/>
<ellipse cx="140" cy="158" rx="80" ry="42" fill="${C.fur}" ${stroke}/>
<ellipse cx="150" cy="168" rx="46" ry="24" fill="${C.cream}"/>
<g transform="translate(-26 52) scale(0.82)">${head({ eye: 'closed', mouthKind: 'flat' })}</g>
${paw(118, 188, 15, 9)}${paw(150, 190, 15, 9)}
</g>
<path d="M176 44 h18 l-18 20 h18 M204 22 h13 l-13 15 h13" fill="none" stroke="${C.eyes}" stroke-width="4.5" stroke-linecap="round" stroke-linejoin="round"/>`,
  drink: () => `${body()}${head({ eye: 'happy' })}${glass(128, 170)}${paw(108, 178)}${paw(148, 178)}`,
  stretch: () => `<path d="M96 150 Q70 110 72 58" fill="none" stroke="${C.line}" stroke-width="27" stroke-linecap="round"/>
<path d="M96 150 Q70 110 72 58" fill="none" stroke="${C.fur}" stroke-width="20" stroke-linecap="round"/>
<path d="M160 150 Q186 110 184 58" fill="none" stroke="${C.line}" stroke-width="27" stroke-linecap="round"/>
<path d="M160 150 Q186 110 184 58" fill="none" stroke="${C.fur}" stroke-width="20" stroke-linecap="round"/>
${paw(72, 52, 13, 11)}${paw(184, 52, 13, 11)}
${body()}${head({ eye: 'closed', mouthKind: 'open' })}
<path d="M40 40 q-8 14 0 28 M216 40 q8 14 0 28" fill="none" stroke="${C.move}" stroke-width="4" stroke-linecap="round"/>`,
  pack: () => `<rect x="150" y="130" width="56" height="64" rx="16" fill="#d98b4c" ${stroke}/>
<rect x="160" y="146" width="36" height="18" rx="6" fill="#e9a56b" ${sw(2.5)}/>
${body()}${head({ eye: 'happy' })}
<path d="M104 146 Q128 176 170 138" fill="none" stroke="#8c5a2e" stroke-width="6" stroke-linecap="round"/>
${paw(110, 172)}${paw(146, 168)}
<path d="M60 222 l8 -60" stroke="#8c5a2e" stroke-width="6" stroke-linecap="round"/>
<path d="M56 166 q12 -20 24 0 q-12 10 -24 0 z" fill="${C.leaf}" ${sw(2.5)}/>`,
  return: () => `${body()}${paw(146, 172)}
<path d="M92 160 Q66 132 64 96" fill="none" stroke="${C.line}" stroke-width="27" stroke-linecap="round"/>
<path d="M92 160 Q66 132 64 96" fill="none" stroke="${C.fur}" stroke-width="20" stroke-linecap="round"/>
${paw(62, 88, 14, 12, -20)}
<path d="M36 72 q-6 -10 0 -20 M46 64 q-4 -6 0 -12" fill="none" stroke="${C.gold}" stroke-width="4" stroke-linecap="round"/>
${head({ eye: 'happy', mouthKind: 'open' })}`,
  peek: () => `<g transform="translate(0 70)">${head()}</g>
<rect x="0" y="214" width="256" height="42" fill="${C.paper}" opacity="0"/>
${paw(92, 222, 18, 12)}${paw(164, 222, 18, 12)}
<path d="M82 218 v8 M92 216 v10 M102 218 v8 M154 218 v8 M164 216 v10 M174 218 v8" ${sw(2)}/>`,
  think: () => `${body()}${paw(146, 172)}${head({ eye: 'side', mouthKind: 'flat' })}
${paw(110, 138, 13, 10, -30)}
<circle cx="196" cy="70" r="6" fill="#fff" ${sw(2.5)}/>
<circle cx="212" cy="48" r="9" fill="#fff" ${sw(2.5)}/>
<circle cx="230" cy="22" r="13" fill="#fff" ${sw(2.5)}/>`,
  welcome: () => `<path d="M86 160 Q56 148 40 120" fill="none" stroke="${C.line}" stroke-width="27" stroke-linecap="round"/>
<path d="M86 160 Q56 148 40 120" fill="none" stroke="${C.fur}" stroke-width="20" stroke-linecap="round"/>
<path d="M170 160 Q200 148 216 120" fill="none" stroke="${C.line}" stroke-width="27" stroke-linecap="round"/>
<path d="M170 160 Q200 148 216 120" fill="none" stroke="${C.fur}" stroke-width="20" stroke-linecap="round"/>
${paw(38, 114, 13, 11)}${paw(218, 114, 13, 11)}
${body()}${head({ eye: 'happy', mouthKind: 'open' })}
${heart(128, 32, 1.6)}${sparkle(48, 60, 9)}${sparkle(208, 60, 9)}`,
  evening: () => `${body()}${head({ eye: 'sleepy' })}
<path d="M176 150 v-22" stroke="#8c5a2e" stroke-width="4" stroke-linecap="round"/>
<rect x="160" y="150" width="34" height="40" rx="8" fill="#ffe3a1" ${stroke}/>
<circle cx="177" cy="170" r="9" fill="${C.gold}"/>
${paw(110, 172)}${paw(166, 182)}
<path d="M50 58 a22 22 0 1 0 22 30 a18 18 0 1 1 -22 -30 z" fill="${C.gold}"/>`,
};

for (const [name, draw] of Object.entries(poses)) {
  writeFileSync(join(out, `${name}.svg`), svg(256, draw()));
}

// The large peeking otter of the away-return card: the same drawing, bigger.
writeFileSync(join(out, 'otter-peek.svg'), svg(512, poses.peek(), '0 0 256 256'));

// ---- care icons and props (128 grid) ----

const s128 = sw(4);
const drop = (fill) => `<path d="M64 14 C64 14 28 58 28 80 A36 36 0 0 0 100 80 C100 58 64 14 64 14 Z" fill="${fill}" ${s128}/>`;
const eyeShape = `<path d="M12 64 Q64 12 116 64 Q64 116 12 64 Z" fill="#fff" ${s128}/>
<circle cx="64" cy="64" r="22" fill="${C.eyes}" ${s128}/>
<circle cx="64" cy="64" r="10" fill="${C.eye}"/>
<circle cx="71" cy="57" r="5" fill="#fff"/>`;
const walker = (color) => `<circle cx="70" cy="22" r="12" fill="${color}" ${s128}/>
<path d="M66 40 L58 74 L74 92 L70 116 M58 74 L44 112 M64 48 L42 64 M66 48 L90 62" fill="none" stroke="${C.line}" stroke-width="13" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M66 40 L58 74 L74 92 L70 116 M58 74 L44 112 M64 48 L42 64 M66 48 L90 62" fill="none" stroke="${color}" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>`;
const leafShape = `<path d="M22 108 C22 52 60 18 110 18 C110 70 78 108 22 108 Z" fill="${C.leaf}" ${s128}/>
<path d="M22 108 Q62 66 92 38" fill="none" ${s128}/>
<path d="M52 78 l-4 -18 M70 60 l-2 -16 M52 78 l18 2 M70 60 l16 2" fill="none" stroke="${C.line}" stroke-width="3" stroke-linecap="round"/>`;

const icons = {
  water: `${drop(C.water)}<path d="M48 78 q0 14 14 18" fill="none" stroke="#fff" stroke-width="6" stroke-linecap="round"/>`,
  gaze: `${eyeShape}<path d="M20 30 l10 10 M108 30 l-10 10 M64 10 v14" ${s128}/>`,
  movement: walker(C.move),
  'icon-eyes': eyeShape,
  'icon-walk': walker(C.moveDeep),
  'icon-leaf': leafShape,
  glass: `<g transform="translate(64 66) scale(2.3)">${glass(0, 0).replace(/<g[^>]*>|<\/g>/g, '')}</g>`,
  'prop-path-note': `<path d="M16 14 H104 L114 24 V114 H16 Z" fill="${C.paper}" ${s128}/>
<path d="M104 14 V24 H114" fill="#f1e2c2" ${s128}/>
<path d="M30 96 C44 70 58 92 72 66 S96 50 100 36" fill="none" stroke="#c98b4e" stroke-width="4" stroke-dasharray="7 7" stroke-linecap="round"/>
<circle cx="30" cy="96" r="6" fill="${C.move}" ${sw(3)}/>
<path d="M100 26 l0 16 M100 26 l12 5 l-12 5" fill="${C.gold}" ${sw(3)}/>`,
};

const careIcons = new Set(['water', 'gaze', 'movement', 'icon-eyes', 'icon-walk', 'icon-leaf']);
for (const [name, body] of Object.entries(icons)) {
  writeFileSync(join(out, careIcons.has(name) ? `care/${name}.svg` : `${name}.svg`), svg(128, body));
}

// ---- benefit stickers: 30 frames of 100 ms, played once ----

export const FRAMES = 30;

function ease(t) {
  const c = Math.min(1, Math.max(0, t));
  return 1 - Math.pow(1 - c, 3);
}

function badge(color, inner) {
  return `<circle cx="128" cy="128" r="104" fill="#fffaf0" stroke="${color}" stroke-width="8"/>
<circle cx="128" cy="128" r="92" fill="none" stroke="${color}" stroke-width="3" stroke-dasharray="6 10" opacity="0.6"/>
${inner}`;
}

const stickers = {
  water(t) {
    const fill = ease(t / 0.7);
    const level = 196 - fill * 112;
    const shine = ease((t - 0.6) / 0.4);
    return badge(C.water, `<clipPath id="d"><path d="M128 40 C128 40 72 110 72 146 A56 56 0 0 0 184 146 C184 110 128 40 128 40 Z"/></clipPath>
<path d="M128 40 C128 40 72 110 72 146 A56 56 0 0 0 184 146 C184 110 128 40 128 40 Z" fill="#e8f6ff"/>
<g clip-path="url(#d)"><path d="M60 ${level} q17 ${-8 + 16 * t} 34 0 t34 0 t34 0 t34 0 V220 H60 Z" fill="${C.water}"/></g>
<path d="M128 40 C128 40 72 110 72 146 A56 56 0 0 0 184 146 C184 110 128 40 128 40 Z" fill="none" ${sw(5)}/>
<path d="M96 148 q0 18 18 24" fill="none" stroke="#fff" stroke-width="7" stroke-linecap="round" opacity="${0.3 + 0.7 * fill}"/>
<g opacity="${shine}">${sparkle(70, 70, 12 * shine + 2)}${sparkle(190, 84, 9 * shine + 2)}${sparkle(186, 186, 7 * shine + 2, C.water)}</g>`);
  },
  eyes(t) {
    const open = ease(t / 0.6);
    const ry = 6 + 46 * open;
    const glow = ease((t - 0.5) / 0.5);
    return badge(C.eyes, `<path d="M56 ${128} Q128 ${128 - ry * 1.4} 200 128 Q128 ${128 + ry * 1.4} 56 128 Z" fill="#fff" ${sw(5)}/>
<clipPath id="e"><path d="M56 128 Q128 ${128 - ry * 1.4} 200 128 Q128 ${128 + ry * 1.4} 56 128 Z"/></clipPath>
<g clip-path="url(#e)"><circle cx="128" cy="128" r="30" fill="${C.eyes}"/><circle cx="128" cy="128" r="14" fill="${C.eye}"/><circle cx="138" cy="118" r="7" fill="#fff"/></g>
<g opacity="${glow}" stroke="${C.eyes}" stroke-width="5" stroke-linecap="round">
<path d="M128 ${58 - 8 * glow} v-12 M76 ${78 - 6 * glow} l-8 -8 M180 ${78 - 6 * glow} l8 -8"/></g>
<g opacity="${glow}">${sparkle(196, 180, 10)}${sparkle(62, 178, 7)}</g>`);
  },
  movement(t) {
    const lift = ease(t / 0.6);
    const arm = 40 - 70 * lift;
    const glow = ease((t - 0.5) / 0.5);
    const armPath = (dir) => {
      const a = ((dir * arm) * Math.PI) / 180;
      const x = 128 + dir * 44 * Math.cos(a);
      const y = 104 - 44 * Math.sin(a);
      return `M128 104 L${x.toFixed(1)} ${y.toFixed(1)}`;
    };
    const figure = `<circle cx="128" cy="${70 - 6 * lift}" r="16" fill="${C.move}" ${sw(4)}/>
<path d="M128 ${92 - 6 * lift} L128 150 M128 150 L106 196 M128 150 L150 196 ${armPath(1)} ${armPath(-1)}" fill="none" stroke="${C.line}" stroke-width="17" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M128 ${92 - 6 * lift} L128 150 M128 150 L106 196 M128 150 L150 196 ${armPath(1)} ${armPath(-1)}" fill="none" stroke="${C.move}" stroke-width="10" stroke-linecap="round" stroke-linejoin="round"/>`;
    return badge(C.move, `${figure}
<g opacity="${glow}" fill="none" stroke="${C.moveDeep}" stroke-width="5" stroke-linecap="round">
<path d="M62 ${120 - 10 * glow} q-10 18 0 36 M194 ${120 - 10 * glow} q10 18 0 36"/></g>
<g opacity="${glow}">${sparkle(84, 64, 9)}${sparkle(176, 60, 11)}</g>`);
  },
};

for (const [kind, draw] of Object.entries(stickers)) {
  for (let i = 0; i < FRAMES; i += 1) {
    const name = `benefit-${kind}-${String(i).padStart(2, '0')}.svg`;
    writeFileSync(join(out, 'frames', name), svg(256, draw(i / (FRAMES - 1))));
  }
  writeFileSync(join(out, `benefit-${kind}-poster.svg`), svg(256, draw(1)));
}
