// The album's pictures: the growth stage card, the keepsake picture and the
// path map of a journey letter over the journey's own background.

import pathNotePicture from '../../../assets/props/prop-path-note.png';
import pineconePicture from '../../../assets/props/prop-pinecone.png';
import postcardPicture from '../../../assets/props/prop-postcard.png';
import stonePicture from '../../../assets/props/prop-stone.png';
import travelPicture from '../../../assets/props/travel.png';
import mapHomeWindow from '../../../assets/journey/home_window.webp';
import souvHomeWindow from '../../../assets/journey/souv_home_window.webp';
import souvSpecialForest from '../../../assets/journey/souv_special_forest.webp';
import souvTripRiver from '../../../assets/journey/souv_trip_river.webp';
import mapSpecialForest from '../../../assets/journey/special_forest.webp';
import stage0 from '../../../assets/journey/stage_0.webp';
import stage1 from '../../../assets/journey/stage_1.webp';
import stage2 from '../../../assets/journey/stage_2.webp';
import stage3 from '../../../assets/journey/stage_3.webp';
import stage4 from '../../../assets/journey/stage_4.webp';
import mapTripRiver from '../../../assets/journey/trip_river.webp';
import { mapStops, souvenirId } from './model';

/** The mounted specimen pictures, taken in turn by the stack's index. */
export const specimenPictures = [pineconePicture, stonePicture, postcardPicture, travelPicture] as const;

export { pathNotePicture };

const STAGE_PICTURES: Readonly<Record<string, string>> = {
  stage_0: stage0,
  stage_1: stage1,
  stage_2: stage2,
  stage_3: stage3,
  stage_4: stage4,
};

const SOUVENIR_PICTURES: Readonly<Record<string, string>> = {
  souv_trip_river: souvTripRiver,
  souv_home_window: souvHomeWindow,
  souv_special_forest: souvSpecialForest,
};

const JOURNEY_PICTURES: Readonly<Record<string, string>> = {
  trip_river: mapTripRiver,
  home_window: mapHomeWindow,
  special_forest: mapSpecialForest,
};

/** A growth stage card; "stage_3" with its lamp lit glows; an unknown id is a blank card. */
export function StagePicture({ id, lit = true, className }: { readonly id: string; readonly lit?: boolean; readonly className?: string }) {
  const picture = STAGE_PICTURES[id];
  const cls = ['stage-pic', lit ? 'is-lit' : '', className ?? ''].filter(Boolean).join(' ');
  if (!picture) {
    return (
      <svg className={cls} viewBox="0 0 120 90" role="img" aria-label="空白卡片">
        <rect x="6" y="6" width="108" height="78" rx="8" fill="#f4efe3" stroke="#cbbfa7" strokeDasharray="5 5" />
      </svg>
    );
  }
  const n = Number(id.slice(-1));
  return (
    <svg className={cls} viewBox="0 0 120 90" role="img" aria-label={`成长插画 ${n + 1}`}>
      <defs>
        <radialGradient id={`stage-glow-${n}`} cx="0.5" cy="0.52" r="0.5">
          <stop offset="0" stopColor="#fff2b0" stopOpacity="0.8" />
          <stop offset="1" stopColor="#fff2b0" stopOpacity="0" />
        </radialGradient>
      </defs>
      <image href={picture} width="120" height="90" preserveAspectRatio="xMidYMid slice" />
      {id === 'stage_3' && lit && <circle className="stage-pic__glow" cx="60" cy="48" r="30" fill={`url(#stage-glow-${n})`} />}
    </svg>
  );
}

/** A small grey pebble, drawn for a keepsake without a picture of its own. */
function Pebble({ className }: { readonly className?: string }) {
  return (
    <svg className={['souvenir-pic', className ?? ''].filter(Boolean).join(' ')} viewBox="0 0 64 64" aria-hidden="true">
      <ellipse cx="32" cy="50" rx="20" ry="4" fill="#000" opacity="0.08" />
      <path d="M14 38 C12 26 22 18 34 18 C46 18 53 27 51 37 C49 46 40 49 32 49 C22 49 15 46 14 38 Z" fill="#b7b7b2" />
      <path d="M20 32 C22 26 28 23 34 23" fill="none" stroke="#dcdcd6" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

/** The keepsake's picture: the stage card for a stage keepsake, its own picture, or a pebble. */
export function SouvenirPicture({ id, className }: { readonly id: string | null | undefined; readonly className?: string }) {
  const sid = souvenirId(id);
  const stage = /^souv_(stage_[0-4])$/.exec(sid);
  if (stage) return <StagePicture id={stage[1]} className={className} />;
  const picture = SOUVENIR_PICTURES[sid];
  if (!picture) return <Pebble className={className} />;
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
      {JOURNEY_PICTURES[journeyId] && <image href={JOURNEY_PICTURES[journeyId]} width="320" height="180" preserveAspectRatio="xMidYMid slice" />}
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
