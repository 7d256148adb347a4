// The album's small drawings: the growth stage card, the keepsake picture
// and the hand-drawn path map of a journey letter.

import pathNotePicture from '../../../assets/props/prop-path-note.png';
import pineconePicture from '../../../assets/props/prop-pinecone.png';
import postcardPicture from '../../../assets/props/prop-postcard.png';
import stonePicture from '../../../assets/props/prop-stone.png';
import travelPicture from '../../../assets/props/travel.png';
import { mapStops, souvenirId } from './model';

/** The mounted specimen pictures, taken in turn by the stack's index. */
export const specimenPictures = [pineconePicture, stonePicture, postcardPicture, travelPicture] as const;

export { pathNotePicture };

const STAGE_TINTS = ['#cfe3c4', '#bcdcb0', '#a9d39c', '#94c586', '#f0d58a'];

/** A growth stage card: a sprout that grows a leaf pair per stage; "stage_3" lit glows. */
export function StagePicture({ id, lit = true, className }: { readonly id: string; readonly lit?: boolean; readonly className?: string }) {
  const m = /^stage_([0-4])$/.exec(id);
  const cls = ['stage-pic', lit ? 'is-lit' : '', className ?? ''].filter(Boolean).join(' ');
  if (!m) {
    return (
      <svg className={cls} viewBox="0 0 120 90" role="img" aria-label="空白卡片">
        <rect x="6" y="6" width="108" height="78" rx="8" fill="#f4efe3" stroke="#cbbfa7" strokeDasharray="5 5" />
      </svg>
    );
  }
  const s = Number(m[1]);
  const stem = 26 + s * 8;
  return (
    <svg className={cls} viewBox="0 0 120 90" role="img" aria-label={`成长插画 ${s + 1}`}>
      <rect x="4" y="4" width="112" height="82" rx="8" fill={lit ? STAGE_TINTS[s] : '#e3ded2'} />
      {s === 3 && lit && <circle cx="60" cy="36" r="30" fill="#fff3b8" opacity="0.7" />}
      <ellipse cx="60" cy="78" rx="34" ry="6" fill="#7a5a3a" opacity="0.35" />
      <path d={`M60 78 V${78 - stem}`} stroke="#4f7a5a" strokeWidth="4" strokeLinecap="round" />
      {Array.from({ length: s + 1 }, (_, i) => {
        const y = 72 - i * 9;
        return (
          <g key={i} fill={lit ? '#5f9a5f' : '#a7a79a'}>
            <path d={`M60 ${y} C50 ${y - 10} 40 ${y - 6} 38 ${y - 2} C46 ${y + 2} 54 ${y + 2} 60 ${y} Z`} />
            <path d={`M60 ${y - 4} C70 ${y - 14} 80 ${y - 10} 82 ${y - 6} C74 ${y - 2} 66 ${y - 2} 60 ${y - 4} Z`} />
          </g>
        );
      })}
      {s === 4 && <circle cx="60" cy={78 - stem} r="7" fill={lit ? '#f2c14e' : '#c9c3b4'} />}
    </svg>
  );
}

/** The keepsake's picture: the stage card for a stage keepsake, a found thing otherwise. */
export function SouvenirPicture({ id, className }: { readonly id: string | null | undefined; readonly className?: string }) {
  const sid = souvenirId(id);
  const stage = /^souv_(stage_[0-4])$/.exec(sid);
  if (stage) return <StagePicture id={stage[1]} className={className} />;
  const picture = sid === 'souv_trip_river' ? stonePicture : sid === 'souv_home_window' ? postcardPicture : sid === 'souv_special_forest' ? pineconePicture : stonePicture;
  return <img className={['souvenir-pic', className ?? ''].filter(Boolean).join(' ')} src={picture} alt="" aria-hidden="true" />;
}

const MAP_TINTS: Readonly<Record<string, [string, string]>> = {
  trip_river: ['#d8ecef', '#b9dbe0'],
  home_window: ['#f3e4cc', '#e6cfa8'],
  special_forest: ['#dcebd2', '#b8d3a8'],
};

/** The journey's path map (320 × 180): a dotted path, the walked part solid, the current stop larger. */
export function JourneyMap({ journeyId, step, className }: { readonly journeyId: string; readonly step: number; readonly className?: string }) {
  const at = Math.min(3, Math.max(0, Math.floor(step)));
  const pts = mapStops.map((p) => [p.x * 3.2, p.y * 1.8] as const);
  const path = pts.map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${x} ${y}`).join(' ');
  const walked = pts.slice(0, at + 1).map(([x, y], i) => `${i === 0 ? 'M' : 'L'}${x} ${y}`).join(' ');
  const [a, b] = MAP_TINTS[journeyId] ?? ['#efe8da', '#e0d5c0'];
  return (
    <svg className={['journey-map', className ?? ''].filter(Boolean).join(' ')} viewBox="0 0 320 180" role="img" aria-label="旅途手绘地图">
      <defs>
        <linearGradient id={`map-${journeyId}`} x1="0" y1="1" x2="1" y2="0">
          <stop offset="0" stopColor={a} />
          <stop offset="1" stopColor={b} />
        </linearGradient>
      </defs>
      <rect width="320" height="180" rx="10" fill={`url(#map-${journeyId})`} />
      <path d={path} fill="none" stroke="#8a6a4a" strokeWidth="3" strokeDasharray="4 7" strokeLinecap="round" />
      {at > 0 && <path d={walked} fill="none" stroke="#6a4a2a" strokeWidth="4" strokeLinecap="round" />}
      {pts.map(([x, y], i) => (
        <circle
          key={i}
          cx={x}
          cy={y}
          r={i === at ? 9 : 6}
          fill={i === at ? '#6a4a2a' : i < at ? '#a07850' : '#fffaf0'}
          stroke="#6a4a2a"
          strokeWidth="2"
          opacity={i > at ? 0.55 : 1}
        />
      ))}
    </svg>
  );
}
