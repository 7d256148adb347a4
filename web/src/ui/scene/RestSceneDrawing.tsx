import { useId, type CSSProperties, type ReactNode } from 'react';
import {
  fireSparks,
  fireStars,
  forestLeaves,
  rainStreaks,
  seaWaves,
  snowflakes,
  steamDelays,
  wavePath,
} from './particles';
import type { RestScene } from './placement';
import './scene.css';

// The drawn stand-ins for the painted rest scenes. All six share one
// 1200 x 800 canvas that covers its box from the middle; furniture sits where
// the painted scenes put the otter's seat, so the otter lands on it either way.

function seconds(value: number): string {
  return `${Number(value.toFixed(3))}s`;
}

function timing(duration: number, delay: number): CSSProperties {
  return { animationDuration: seconds(duration), animationDelay: seconds(delay) };
}

/** Gradient and clip ids are per drawing so several drawings on a page never borrow each other's. */
function useIds() {
  const base = useId().replace(/[^a-zA-Z0-9_-]/g, '');
  return (name: string) => `rd${base}-${name}`;
}

function Steam({ x, y, count }: { readonly x: number; readonly y: number; readonly count: 2 | 3 }) {
  return (
    <g fill="none" stroke="#fffaf0" strokeWidth="3" strokeLinecap="round">
      {steamDelays.slice(0, count).map((delay, i) => {
        const dx = x + (i - (count - 1) / 2) * 12;
        return (
          <path
            key={i}
            className="rd-steam"
            style={{ animationDelay: seconds(delay) }}
            d={`M${dx} ${y} q-7 -9 0 -18 q7 -9 0 -18`}
          />
        );
      })}
    </g>
  );
}

function Cup({ x, y, color = '#f4efe6' }: { readonly x: number; readonly y: number; readonly color?: string }) {
  // x, y: the centre of the saucer's top.
  return (
    <g>
      <ellipse cx={x} cy={y + 2} rx="34" ry="7" fill="#e8e0d2" stroke="#8a7564" strokeWidth="2" />
      <path d={`M${x - 19} ${y - 30} h38 l-4 26 q-15 7 -30 0 z`} fill={color} stroke="#8a7564" strokeWidth="2" />
      <path d={`M${x + 18} ${y - 24} q13 2 8 12 q-3 5 -10 4`} fill="none" stroke="#8a7564" strokeWidth="3" />
      <ellipse cx={x} cy={y - 30} rx="19" ry="4" fill="#6b4330" />
    </g>
  );
}

function Pine({ x, y, h, fill }: { readonly x: number; readonly y: number; readonly h: number; readonly fill: string }) {
  const w = h * 0.42;
  return (
    <path
      d={`M${x} ${y - h} L${x + w * 0.55} ${y - h * 0.55} L${x + w * 0.3} ${y - h * 0.55} L${x + w} ${y - h * 0.08} L${x + w * 0.12} ${y - h * 0.08} L${x + w * 0.12} ${y} L${x - w * 0.12} ${y} L${x - w * 0.12} ${y - h * 0.08} L${x - w} ${y - h * 0.08} L${x - w * 0.3} ${y - h * 0.55} L${x - w * 0.55} ${y - h * 0.55} Z`}
      fill={fill}
    />
  );
}

function Armchair({ x, y, body, cushion }: { readonly x: number; readonly y: number; readonly body: string; readonly cushion: string }) {
  // x, y: the middle of the seat cushion's top, where the otter sits.
  return (
    <g>
      <rect x={x - 125} y={y - 160} width="250" height="200" rx="46" fill={body} />
      <rect x={x - 150} y={y - 60} width="62" height="140" rx="28" fill={body} />
      <rect x={x + 88} y={y - 60} width="62" height="140" rx="28" fill={body} />
      <rect x={x - 100} y={y - 4} width="200" height="52" rx="20" fill={cushion} />
      <rect x={x - 130} y={y + 40} width="260" height="60" rx="18" fill={body} />
      <rect x={x - 120} y={y + 96} width="16" height="26" rx="4" fill="#3a2a20" />
      <rect x={x + 104} y={y + 96} width="16" height="26" rx="4" fill="#3a2a20" />
      <path d={`M${x - 95} ${y - 140} q95 -24 190 0`} fill="none" stroke="#ffffff" strokeOpacity="0.12" strokeWidth="10" strokeLinecap="round" />
    </g>
  );
}

function RainScene({ id }: { readonly id: (name: string) => string }) {
  const glass = { x: 140, y: 60, w: 676, h: 596 };
  return (
    <>
      <defs>
        <linearGradient id={id('wall')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#26232d" />
          <stop offset="1" stopColor="#3a333b" />
        </linearGradient>
        <linearGradient id={id('sky')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#17223d" />
          <stop offset="1" stopColor="#3d5275" />
        </linearGradient>
        <linearGradient id={id('mist')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#c9d6e6" stopOpacity="0" />
          <stop offset="0.5" stopColor="#c9d6e6" stopOpacity="0.28" />
          <stop offset="1" stopColor="#c9d6e6" stopOpacity="0" />
        </linearGradient>
        <radialGradient id={id('lamp')}>
          <stop offset="0" stopColor="#ffcf8a" stopOpacity="0.55" />
          <stop offset="1" stopColor="#ffcf8a" stopOpacity="0" />
        </radialGradient>
        <clipPath id={id('glass')}>
          <rect x={glass.x} y={glass.y} width={glass.w} height={glass.h} />
        </clipPath>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('wall')})`} />
      <rect y="700" width="1200" height="100" fill="#3b2f28" />
      <rect x={glass.x} y={glass.y} width={glass.w} height={glass.h} fill={`url(#${id('sky')})`} />
      <g clipPath={`url(#${id('glass')})`}>
        <path d="M140 520 Q300 420 470 480 T816 450 V656 H140 Z" fill="#2a3a58" />
        <path d="M140 590 Q360 500 560 560 T816 540 V656 H140 Z" fill="#1f2b43" />
        <g stroke="#b8c6d8" strokeOpacity="0.55" strokeLinecap="round">
          {rainStreaks().map((s, i) => (
            <line
              key={i}
              className="rd-rain"
              style={timing(s.duration, s.delay)}
              x1={s.x}
              y1={s.y}
              x2={s.x - 4}
              y2={s.y + s.length}
              strokeWidth={s.width}
            />
          ))}
        </g>
        <rect x={glass.x} y="540" width={glass.w} height="110" fill={`url(#${id('mist')})`} />
      </g>
      <rect x="128" y="48" width="700" height="620" rx="6" fill="none" stroke="#5a4032" strokeWidth="24" />
      <rect x="472" y={glass.y} width="12" height={glass.h} fill="#5a4032" />
      <rect x={glass.x} y="352" width={glass.w} height="12" fill="#5a4032" />
      <rect x="104" y="664" width="748" height="22" rx="4" fill="#6b4d3a" />
      <rect x="112" y="686" width="732" height="16" fill="#000" opacity="0.25" />
      <circle cx="1040" cy="300" r="300" fill={`url(#${id('lamp')})`} />
      <line x1="1040" y1="0" x2="1040" y2="214" stroke="#1b1714" strokeWidth="3" />
      <path d="M1000 270 L1012 222 H1068 L1080 270 Z" fill="#e9b66a" />
      <ellipse cx="1040" cy="272" rx="26" ry="8" fill="#fff1c8" />
      <ellipse cx="820" cy="744" rx="330" ry="46" fill="#6e4336" />
      <ellipse cx="820" cy="744" rx="280" ry="34" fill="none" stroke="#a8705a" strokeWidth="4" strokeDasharray="10 12" />
      <Armchair x={810} y={572} body="#7d5142" cushion="#9a6652" />
      <Cup x={300} y={662} />
      <Steam x={300} y={626} count={2} />
    </>
  );
}

function Leaf() {
  return <path d="M0 -7 Q7 0 0 7 Q-7 0 0 -7 Z M0 -7 V7" fill="#f2c46b" stroke="#c89a3e" strokeWidth="0.8" />;
}

function ForestScene({ id }: { readonly id: (name: string) => string }) {
  const pinePairs = [90, 250, 410, 560, 700, 860, 1030];
  const bushPairs = [40, 170, 330, 480, 630, 780, 950, 1110];
  return (
    <>
      <defs>
        <linearGradient id={id('sky')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#f4d49b" />
          <stop offset="1" stopColor="#fbeedb" />
        </linearGradient>
        <radialGradient id={id('halo')}>
          <stop offset="0" stopColor="#fff6d6" stopOpacity="0.9" />
          <stop offset="1" stopColor="#fff6d6" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('sky')})`} />
      <circle cx="860" cy="190" r="170" fill={`url(#${id('halo')})`} />
      <circle cx="860" cy="190" r="58" fill="#fff3c4" />
      <g fill="#fffbe8" opacity="0.16">
        <path d="M830 220 L560 800 H700 Z" />
        <path d="M850 230 L820 800 H930 Z" />
        <path d="M880 225 L1080 800 H1180 Z" />
      </g>
      <path d="M0 420 Q200 340 420 400 T820 380 T1200 400 V800 H0 Z" fill="#c2cf95" />
      {pinePairs.map((x, i) => (
        <g key={`p${i}`}>
          <Pine x={x} y={420 - (i % 3) * 8} h={70} fill="#7f9a62" />
          <Pine x={x + 26} y={424 - (i % 3) * 8} h={52} fill="#738e58" />
        </g>
      ))}
      {bushPairs.map((x, i) => (
        <g key={`b${i}`} fill="#9cb473">
          <circle cx={x} cy={446 + (i % 2) * 6} r="20" />
          <circle cx={x + 24} cy={450 + (i % 2) * 6} r="15" />
        </g>
      ))}
      <rect x="30" y="140" width="54" height="420" rx="14" fill="#6b4a33" />
      <g fill="#5f8745">
        <circle cx="40" cy="150" r="110" />
        <circle cx="120" cy="90" r="80" />
        <circle cx="0" cy="60" r="90" />
      </g>
      <rect x="1118" y="160" width="54" height="400" rx="14" fill="#6b4a33" />
      <g fill="#5f8745">
        <circle cx="1160" cy="160" r="110" />
        <circle cx="1080" cy="100" r="80" />
        <circle cx="1200" cy="60" r="90" />
      </g>
      <path d="M0 520 Q300 480 600 510 T1200 500 V800 H0 Z" fill="#93b163" />
      <path d="M0 600 Q320 570 640 600 T1200 590 V800 H0 Z" fill="#7e9c52" />
      <path d="M0 690 Q360 660 720 690 T1200 680 V800 H0 Z" fill="#6c8a45" />
      {[
        [150, 560, 230],
        [300, 620, 190],
        [1040, 600, 220],
        [1150, 640, 250],
      ].map(([x, y, h], i) => (
        <Pine key={`f${i}`} x={x} y={y} h={h} fill={i % 2 ? '#42663a' : '#3b5c34'} />
      ))}
      <g fill="#b9ad98">
        <ellipse cx="520" cy="770" rx="46" ry="14" />
        <ellipse cx="600" cy="712" rx="40" ry="12" />
        <ellipse cx="670" cy="660" rx="34" ry="10" />
        <ellipse cx="730" cy="616" rx="28" ry="8" />
      </g>
      <ellipse cx="870" cy="548" rx="100" ry="38" fill="#8d877a" />
      <path d="M778 534 Q870 496 962 534 Q870 522 778 534 Z" fill="#7fa04f" />
      <ellipse cx="870" cy="520" rx="84" ry="9" fill="#86a957" />
      <g>
        <rect x="978" y="588" width="8" height="20" rx="3" fill="#f3e6cf" />
        <path d="M966 592 Q982 568 998 592 Z" fill="#d9674e" />
        <rect x="1004" y="600" width="6" height="14" rx="3" fill="#f3e6cf" />
        <path d="M995 603 Q1007 586 1019 603 Z" fill="#d9674e" />
      </g>
      <g fill="none" stroke="#4f7a3c" strokeWidth="4" strokeLinecap="round">
        <path d="M690 660 q-30 -30 -70 -36 M690 660 q-10 -40 -40 -66 M690 660 q20 -40 60 -50 M690 660 q30 -20 70 -14" />
        <path d="M420 700 q-24 -26 -60 -30 M420 700 q0 -40 -20 -62 M420 700 q24 -34 56 -40" />
      </g>
      <g>
        <rect x="180" y="676" width="220" height="40" rx="20" fill="#7a5236" />
        <ellipse cx="400" cy="696" rx="12" ry="20" fill="#c89e72" />
        <ellipse cx="400" cy="696" rx="6" ry="11" fill="none" stroke="#8a6242" strokeWidth="2" />
      </g>
      <g fill="none" stroke="#5b4a3a" strokeWidth="3" strokeLinecap="round">
        <path d="M300 150 q10 -8 20 0 q10 -8 20 0" />
        <path d="M370 190 q8 -6 16 0 q8 -6 16 0" />
      </g>
      <g fill="#fff6d0" opacity="0.8">
        <circle cx="760" cy="320" r="3" />
        <circle cx="820" cy="400" r="2.4" />
        <circle cx="920" cy="350" r="2" />
      </g>
      {forestLeaves().map((leaf, i) => (
        <g key={`l${i}`} className="rd-leaf" style={timing(leaf.duration, leaf.delay)} opacity="0.7">
          <g transform={`translate(${leaf.x} ${leaf.y}) rotate(${leaf.turn})`}>
            <Leaf />
          </g>
        </g>
      ))}
    </>
  );
}

function SeaScene({ id }: { readonly id: (name: string) => string }) {
  return (
    <>
      <defs>
        <linearGradient id={id('sky')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#9cc0dc" />
          <stop offset="0.7" stopColor="#f1d6c8" />
          <stop offset="1" stopColor="#f8dcc0" />
        </linearGradient>
        <linearGradient id={id('sea')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#6d9cbc" />
          <stop offset="1" stopColor="#4f86a8" />
        </linearGradient>
        <radialGradient id={id('halo')}>
          <stop offset="0" stopColor="#fff0d0" stopOpacity="0.85" />
          <stop offset="1" stopColor="#fff0d0" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('sky')})`} />
      <circle cx="420" cy="352" r="150" fill={`url(#${id('halo')})`} />
      <circle cx="420" cy="360" r="44" fill="#ffe2b0" />
      <g fill="#f2b7b4" opacity="0.75">
        <ellipse cx="220" cy="160" rx="110" ry="20" />
        <ellipse cx="290" cy="140" rx="70" ry="18" />
        <ellipse cx="780" cy="220" rx="130" ry="18" />
        <ellipse cx="860" cy="200" rx="70" ry="16" />
        <ellipse cx="1040" cy="120" rx="90" ry="14" />
      </g>
      <rect y="388" width="1200" height="412" fill={`url(#${id('sea')})`} />
      <rect y="386" width="1200" height="12" fill="#e2edf2" opacity="0.8" />
      <g fill="none" stroke="#eef6fa" strokeOpacity="0.7" strokeLinecap="round">
        {seaWaves().map((w, i) => (
          <path
            key={i}
            className="rd-wave"
            style={{ animationDuration: seconds(w.duration) }}
            d={wavePath(w.x, w.y)}
            strokeWidth={w.width}
          />
        ))}
      </g>
      <path d="M0 672 Q300 640 560 600 Q800 560 1000 520 Q1120 500 1200 498 V800 H0 Z" fill="#d8bb8a" />
      <path d="M0 690 Q300 660 560 624 Q800 584 1000 546 Q1120 526 1200 524 V800 H0 Z" fill="#ecd5a6" />
      <g>
        <path d="M850 536 L1080 520 L1120 600 L880 618 Z" fill="#fdf6e8" />
        <path d="M865 537 L895 535 L935 614 L903 616 Z M955 531 L985 529 L1025 607 L993 609 Z M1045 524 L1070 522 L1110 600 L1083 602 Z" fill="#e07a6a" />
      </g>
      <g stroke="#9a7a5a" strokeWidth="2">
        <path d="M700 660 q10 -16 20 0 z" fill="#f6dcc8" />
        <path d="M760 700 q8 -14 16 0 z" fill="#f3cfc0" />
        <path d="M620 720 q-4 -14 10 -14 q14 0 10 14 z" fill="#fbe7d6" />
      </g>
      <g fill="none" stroke="#8ea65c" strokeWidth="4" strokeLinecap="round">
        <path d="M1150 560 q-6 -30 -20 -44 M1150 560 q0 -34 8 -50 M1150 560 q8 -26 26 -36" />
        <path d="M560 740 q-6 -24 -18 -34 M560 740 q0 -28 8 -40 M560 740 q8 -20 22 -28" />
      </g>
      <g fill="#b5a792">
        <ellipse cx="500" cy="700" rx="9" ry="5" />
        <ellipse cx="520" cy="708" rx="6" ry="4" />
        <ellipse cx="1010" cy="660" rx="8" ry="5" />
        <ellipse cx="300" cy="740" rx="10" ry="6" />
      </g>
    </>
  );
}

function FireScene({ id }: { readonly id: (name: string) => string }) {
  return (
    <>
      <defs>
        <linearGradient id={id('sky')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#0e1530" />
          <stop offset="1" stopColor="#2b2442" />
        </linearGradient>
        <radialGradient id={id('moon')}>
          <stop offset="0" stopColor="#f4ecd0" stopOpacity="0.5" />
          <stop offset="1" stopColor="#f4ecd0" stopOpacity="0" />
        </radialGradient>
        <radialGradient id={id('glow')}>
          <stop offset="0" stopColor="#ff9a4a" stopOpacity="0.5" />
          <stop offset="1" stopColor="#ff9a4a" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('sky')})`} />
      <rect y="560" width="1200" height="240" fill="#1a1418" />
      <g fill="#fff8e0">
        {fireStars().map((s, i) => (
          <circle key={i} cx={s.x} cy={s.y} r={s.r} opacity={s.opacity} />
        ))}
      </g>
      <circle cx="980" cy="120" r="110" fill={`url(#${id('moon')})`} />
      <circle cx="980" cy="120" r="36" fill="#f4ecd0" />
      {[
        [70, 250],
        [210, 200],
        [380, 170],
        [860, 180],
        [1010, 230],
        [1150, 260],
      ].map(([x, h], i) => (
        <Pine key={i} x={x} y={580} h={h} fill="#0b1020" />
      ))}
      <path d="M0 560 Q300 540 600 556 T1200 550 V800 H0 Z" fill="#2b2120" />
      <path d="M0 640 Q320 620 640 640 T1200 632 V800 H0 Z" fill="#3a2a22" />
      <circle cx="560" cy="640" r="320" fill={`url(#${id('glow')})`} />
      <g>
        <rect x="690" y="532" width="270" height="44" rx="22" fill="#6b4630" />
        <ellipse cx="960" cy="554" rx="12" ry="22" fill="#b88a5e" />
        <ellipse cx="960" cy="554" rx="6" ry="11" fill="none" stroke="#7a5436" strokeWidth="2" />
        <rect x="712" y="572" width="26" height="50" rx="6" fill="#563826" />
        <rect x="912" y="572" width="26" height="50" rx="6" fill="#563826" />
        <path d="M720 544 h200" stroke="#8a5e40" strokeWidth="3" strokeLinecap="round" />
      </g>
      <g transform="translate(560 672) scale(1.18)">
        <ellipse cx="0" cy="6" rx="78" ry="14" fill="#2a1c18" />
        <g fill="#8a8078">
          <ellipse cx="-70" cy="4" rx="14" ry="9" />
          <ellipse cx="70" cy="4" rx="14" ry="9" />
          <ellipse cx="-40" cy="12" rx="12" ry="8" />
          <ellipse cx="40" cy="12" rx="12" ry="8" />
        </g>
        <rect x="-62" y="-8" width="124" height="18" rx="9" fill="#6b4630" transform="rotate(16)" />
        <rect x="-62" y="-8" width="124" height="18" rx="9" fill="#7a5236" transform="rotate(-16)" />
        <path className="rd-flame rd-flame--outer" d="M0 0 C-44 -6 -40 -56 -16 -82 C-14 -60 -4 -58 0 -118 C10 -70 22 -74 22 -96 C46 -60 44 -6 0 0 Z" fill="#f07a2e" />
        <path className="rd-flame rd-flame--middle" d="M0 0 C-30 -4 -28 -40 -10 -60 C-6 -46 2 -50 2 -84 C16 -54 26 -46 18 -34 C30 -20 24 -2 0 0 Z" fill="#f8c246" />
        <path className="rd-flame rd-flame--inner" d="M0 0 C-16 -2 -16 -24 -4 -40 C0 -30 6 -34 6 -48 C16 -30 16 -4 0 0 Z" fill="#fff2b8" />
        <g fill="#ffe9a0">
          {fireSparks().map((s, i) => (
            <circle key={i} className="rd-spark" style={{ animationDelay: seconds(s.delay) }} cx={s.x} cy={s.y} r={s.r} />
          ))}
        </g>
      </g>
    </>
  );
}

function CafeScene({ id }: { readonly id: (name: string) => string }) {
  const books = ['#c8664f', '#5f7f9a', '#d9b25a', '#7b9a6a', '#a6788e', '#d68b5a'];
  return (
    <>
      <defs>
        <linearGradient id={id('wall')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#ecd6b2" />
          <stop offset="1" stopColor="#e0c49a" />
        </linearGradient>
        <radialGradient id={id('lamp')}>
          <stop offset="0" stopColor="#ffd998" stopOpacity="0.6" />
          <stop offset="1" stopColor="#ffd998" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('wall')})`} />
      <rect y="650" width="1200" height="150" fill="#a8754a" />
      <g stroke="#8e6038" strokeWidth="3">
        <path d="M0 690 H1200 M0 740 H1200" />
        <path d="M180 650 v40 M520 650 v40 M860 650 v40 M340 690 v50 M700 690 v50 M1040 690 v50 M120 740 v60 M480 740 v60 M900 740 v60" />
      </g>
      <rect x="160" y="90" width="460" height="380" fill="#dcebf1" />
      <g>
        <path d="M160 360 Q300 320 420 350 T620 340 V470 H160 Z" fill="#b9d3a0" />
        <rect x="200" y="300" width="70" height="80" fill="#e8b48a" />
        <path d="M192 302 L235 262 L278 302 Z" fill="#b5624e" />
        <rect x="300" y="280" width="90" height="110" fill="#f0d7a8" />
        <path d="M292 282 L345 236 L398 282 Z" fill="#8e5a4a" />
        <rect x="430" y="310" width="80" height="90" fill="#d9c2e0" />
        <path d="M422 312 L470 276 L518 312 Z" fill="#6f7fa0" />
        <g fill="#fff6d8">
          <rect x="215" y="320" width="14" height="16" />
          <rect x="242" y="320" width="14" height="16" />
          <rect x="318" y="300" width="16" height="18" />
          <rect x="356" y="300" width="16" height="18" />
          <rect x="336" y="346" width="18" height="26" />
          <rect x="448" y="330" width="14" height="16" />
          <rect x="478" y="330" width="14" height="16" />
        </g>
        <g fill="#7fa868">
          <circle cx="545" cy="350" r="28" />
          <circle cx="575" cy="366" r="22" />
          <circle cx="182" cy="390" r="20" />
        </g>
      </g>
      <rect x="150" y="80" width="480" height="400" fill="none" stroke="#f6ede0" strokeWidth="20" />
      <rect x="384" y="90" width="12" height="380" fill="#f6ede0" />
      <rect x="160" y="274" width="460" height="12" fill="#f6ede0" />
      <rect x="130" y="486" width="520" height="18" rx="4" fill="#c99a6a" />
      <rect x="110" y="60" width="560" height="10" rx="5" fill="#7a5236" />
      <path d="M118 64 Q170 64 200 64 Q190 250 220 420 Q200 470 160 520 Q130 420 118 64 Z" fill="#c8705a" />
      <path d="M662 64 Q610 64 580 64 Q590 250 560 420 Q580 470 620 520 Q650 420 662 64 Z" fill="#c8705a" />
      <circle cx="900" cy="210" r="220" fill={`url(#${id('lamp')})`} />
      <line x1="900" y1="0" x2="900" y2="140" stroke="#5a4030" strokeWidth="3" />
      <path d="M850 190 Q850 140 900 140 Q950 140 950 190 Z" fill="#5f7a64" />
      <ellipse cx="900" cy="192" rx="20" ry="7" fill="#fff1c8" />
      <g>
        <rect x="1010" y="180" width="180" height="470" fill="#8a5a3a" />
        <rect x="1024" y="194" width="152" height="446" fill="#6e4630" />
        {[300, 420, 540].map((y) => (
          <rect key={y} x="1016" y={y} width="168" height="12" fill="#8a5a3a" />
        ))}
        {books.map((c, i) => (
          <rect key={`a${i}`} x={1030 + i * 22} y={236 + (i % 2) * 8} width="18" height={64 - (i % 2) * 8} fill={c} />
        ))}
        {books.slice(0, 4).map((c, i) => (
          <rect key={`b${i}`} x={1030 + i * 22} y={360 + (i % 3) * 6} width="18" height={60 - (i % 3) * 6} fill={c} />
        ))}
        <rect x="1126" y="370" width="40" height="50" rx="8" fill="#cfe0d8" opacity="0.8" />
        <rect x="1130" y="362" width="32" height="10" rx="3" fill="#a6784e" />
        {books.slice(2).map((c, i) => (
          <rect key={`c${i}`} x={1034 + i * 26} y={474 + (i % 2) * 10} width="22" height={66 - (i % 2) * 10} fill={c} />
        ))}
      </g>
      <g>
        <rect x="540" y="516" width="210" height="16" rx="6" fill="#8e5e3a" />
        <rect x="560" y="532" width="14" height="130" fill="#7a4e30" />
        <rect x="716" y="532" width="14" height="130" fill="#7a4e30" />
        <rect x="580" y="500" width="74" height="16" rx="3" fill="#5f7f9a" />
        <rect x="586" y="486" width="66" height="14" rx="3" fill="#d9b25a" />
        <Cup x={700} y={514} color="#fbf5ea" />
        <Steam x={700} y={478} count={3} />
      </g>
      <g>
        <ellipse cx="826" cy="600" rx="96" ry="30" fill="#8a5a48" />
        <rect x="730" y="556" width="192" height="46" fill="#8a5a48" />
        <ellipse cx="826" cy="556" rx="96" ry="26" fill="#c07e62" />
        <ellipse cx="826" cy="552" rx="80" ry="16" fill="#cf8f72" />
      </g>
    </>
  );
}

function SnowScene({ id }: { readonly id: (name: string) => string }) {
  const glass = { x: 150, y: 90, w: 600, h: 520 };
  return (
    <>
      <defs>
        <linearGradient id={id('wall')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#c3cdd8" />
          <stop offset="1" stopColor="#aeb9c6" />
        </linearGradient>
        <linearGradient id={id('sky')} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#dbe5ef" />
          <stop offset="1" stopColor="#f1f5f9" />
        </linearGradient>
        <radialGradient id={id('lamp')}>
          <stop offset="0" stopColor="#ffc27a" stopOpacity="0.5" />
          <stop offset="1" stopColor="#ffc27a" stopOpacity="0" />
        </radialGradient>
        <clipPath id={id('glass')}>
          <rect x={glass.x} y={glass.y} width={glass.w} height={glass.h} />
        </clipPath>
      </defs>
      <rect width="1200" height="800" fill={`url(#${id('wall')})`} />
      <rect y="700" width="1200" height="100" fill="#7e6e62" />
      <rect x={glass.x} y={glass.y} width={glass.w} height={glass.h} fill={`url(#${id('sky')})`} />
      <g clipPath={`url(#${id('glass')})`}>
        <path d="M150 470 Q320 400 480 450 T750 420 V610 H150 Z" fill="#e4ecf3" />
        {[
          [230, 470, 110],
          [290, 480, 80],
          [560, 450, 120],
          [640, 460, 90],
          [700, 450, 70],
        ].map(([x, y, h], i) => (
          <Pine key={i} x={x} y={y} h={h} fill="#33504f" />
        ))}
        <path d="M150 540 Q360 490 560 530 T750 520 V610 H150 Z" fill="#f7f9fb" />
        <g fill="#ffffff" fillOpacity="0.92">
          {snowflakes().map((f, i) => (
            <circle key={i} className="rd-snow" style={timing(f.duration, f.delay)} cx={f.x} cy={f.y} r={f.r} />
          ))}
        </g>
      </g>
      <rect x="138" y="78" width="624" height="544" rx="6" fill="none" stroke="#6e5646" strokeWidth="24" />
      <rect x="444" y={glass.y} width="12" height={glass.h} fill="#6e5646" />
      <rect x={glass.x} y="344" width={glass.w} height="12" fill="#6e5646" />
      <path d="M150 610 Q150 592 170 594 Q300 586 450 592 Q600 586 730 594 Q750 592 750 610 Z" fill="#fbfdff" />
      <rect x="112" y="622" width="676" height="20" rx="4" fill="#8a6e58" />
      <circle cx="1060" cy="520" r="260" fill={`url(#${id('lamp')})`} />
      <g>
        <rect x="1042" y="180" width="30" height="300" fill="#3a3536" />
        <rect x="990" y="470" width="140" height="200" rx="12" fill="#3f3a3b" />
        <rect x="980" y="460" width="160" height="20" rx="6" fill="#2e2a2b" />
        <rect x="1016" y="520" width="88" height="90" rx="10" fill="#5a2e22" />
        <rect x="1024" y="528" width="72" height="74" rx="8" fill="#ff9a4a" opacity="0.9" />
        <path d="M1036 600 q12 -40 24 -20 q12 -30 24 20 z" fill="#ffd46a" />
        <rect x="1000" y="670" width="18" height="30" fill="#2e2a2b" />
        <rect x="1102" y="670" width="18" height="30" fill="#2e2a2b" />
      </g>
      <ellipse cx="810" cy="746" rx="320" ry="42" fill="#9b8676" />
      <Armchair x={816} y={572} body="#b07b66" cushion="#c99580" />
      <path d="M920 500 Q960 520 950 600 L940 690 Q920 700 900 690 L910 560 Q900 520 920 500 Z" fill="#d9a0a0" />
      <path d="M914 560 L944 566 M910 600 L944 606 M906 640 L942 646" stroke="#f4d4d0" strokeWidth="6" />
      <g>
        <rect x="500" y="640" width="120" height="14" rx="5" fill="#8a6e58" />
        <rect x="512" y="654" width="10" height="50" fill="#6e5646" />
        <rect x="598" y="654" width="10" height="50" fill="#6e5646" />
        <Cup x={560} y={638} />
        <Steam x={560} y={602} count={2} />
      </g>
    </>
  );
}

const drawings: Record<RestScene, (props: { readonly id: (name: string) => string }) => ReactNode> = {
  rain: RainScene,
  forest: ForestScene,
  sea: SeaScene,
  fire: FireScene,
  cafe: CafeScene,
  snow: SnowScene,
};

/** The vector stand-in of a rest scene, covering its box. */
export function RestSceneDrawing({ scene, className }: { readonly scene: RestScene; readonly className?: string }) {
  const id = useIds();
  const Drawing = drawings[scene];
  return (
    <svg
      className={['rest-drawing', className ?? ''].filter(Boolean).join(' ')}
      data-scene={scene}
      viewBox="0 0 1200 800"
      preserveAspectRatio="xMidYMid slice"
      width="100%"
      height="100%"
      aria-hidden="true"
      focusable="false"
      xmlns="http://www.w3.org/2000/svg"
    >
      <Drawing id={id} />
    </svg>
  );
}
