import glassPng from '../assets/props/glass.png';
import iconWalkPng from '../assets/care/icon-walk.png';
import iconLeafPng from '../assets/care/icon-leaf.png';
import type { CareType, Snapshot } from '../bridge/snapshot';
import { petPresence } from './presence';

export type AwayChoice = 'water' | 'movement' | 'rest' | 'both';
export type AwayCapsuleChoice = Exclude<AwayChoice, 'both'>;

export interface AwayCapsule {
  readonly choice: AwayCapsuleChoice;
  readonly label: string;
  readonly picture: string;
  /** Names the capsule's colour in the style sheet. */
  readonly style: AwayCapsuleChoice;
}

/** The one-click answers after an away stretch, in the order they are offered. */
export const awayCapsules: readonly AwayCapsule[] = [
  { choice: 'water', label: '💧 喝了水', picture: glassPng, style: 'water' },
  { choice: 'movement', label: '🌿 走动了一下', picture: iconWalkPng, style: 'movement' },
  { choice: 'rest', label: '✨ 只是离开电脑', picture: iconLeafPng, style: 'rest' },
];

export interface AwayResolveArgs {
  readonly confirmed: boolean;
  readonly types: readonly CareType[];
  readonly amountMl: number | null;
}

/** The resolve_away arguments (without the event id) for one answer. */
export function awayChoiceArgs(choice: string, cupMl: number): AwayResolveArgs {
  switch (choice) {
    case 'water':
      return { confirmed: true, types: ['water'], amountMl: cupMl };
    case 'movement':
      return { confirmed: true, types: ['movement'], amountMl: null };
    case 'both':
      return { confirmed: true, types: ['water', 'movement'], amountMl: cupMl };
    default:
      return { confirmed: false, types: [], amountMl: null };
  }
}

/** The cup the card offers: 250 ml when unset, 100 to 800 ml. */
export function awayCupMl(cupMl: number | null | undefined): number {
  const rounded = Math.round(Number(cupMl ?? 250));
  if (!Number.isFinite(rounded)) return 250;
  return Math.min(800, Math.max(100, rounded));
}

/** An absence is never written shorter than a minute, and whole hours have
 * no minutes part ("1 小时", never "60 分钟"). */
export function formatAwayDuration(ms: number): string {
  const m = Math.max(1, Math.round(ms / 60_000));
  if (m < 60) return `${m} 分钟`;
  const h = Math.floor(m / 60);
  const rest = m % 60;
  return rest === 0 ? `${h} 小时` : `${h} 小时 ${rest} 分钟`;
}

export interface AwayReturnNote {
  readonly travelling: boolean;
  readonly regionLabel: string;
  readonly speaker: string;
  readonly line: string;
  readonly subline: string;
}

/** What the away-return card says, by where the pet is and how long the user was gone. */
export function awayReturnNote(
  snapshot: Pick<Snapshot, 'away' | 'now' | 'travel'> & { readonly settings: { readonly nickname: string } },
): AwayReturnNote {
  const away = snapshot.away;
  const start = away?.start ?? snapshot.now;
  const end = away?.end ?? snapshot.now;
  const d = formatAwayDuration(Math.max(60_000, end - start));
  if (petPresence(snapshot) === 'away') {
    return {
      travelling: true,
      regionLabel: '离开归来便笺',
      speaker: '离开归来便笺',
      line: `欢迎回来。刚才离开了约 ${d}，如果有顺便喝水或走动，点一下记下来吧。`,
      subline: '小水獭正在旅途中',
    };
  }
  return {
    travelling: false,
    regionLabel: '你回来啦',
    speaker: `${snapshot.settings.nickname}探出了小脑袋`,
    line: `你回来啦！刚才不在的 ${d}里，我去垫子边打了个盹。你刚才是去接水还是走动了一下？`,
    subline: '点一下记下来，也可以直接关掉',
  };
}
