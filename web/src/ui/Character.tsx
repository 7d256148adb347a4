import { poseImage, poseLabel } from './poses';

export interface CharacterProps {
  readonly pose?: string;
  /** Pixels, square; 96 unless given. */
  readonly size?: number;
  readonly nickname?: string;
  readonly className?: string;
}

/** The small otter in one of its poses. */
export function Character({ pose = 'idle', size = 96, nickname, className }: CharacterProps) {
  const { picture, peek } = poseImage(pose);
  const label = poseLabel(pose);
  const classes = ['character', peek ? 'character--peek' : '', className ?? ''].filter(Boolean).join(' ');
  return (
    <img
      className={classes}
      src={picture}
      width={size}
      height={size}
      alt={nickname ? `${nickname}，${label}` : label}
      draggable={false}
    />
  );
}
