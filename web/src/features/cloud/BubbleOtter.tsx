import type { CSSProperties } from 'react';
import { BubbleCue } from './BubbleCue';
import type { CueKind, Phase, ReliefKind } from './bubble_model';
import type { CareAction } from './lines';

export interface BubbleOtterProps {
  readonly side: 'left' | 'right';
  readonly picture: string;
  readonly phase: Phase;
  readonly landed: boolean;
  readonly artReady: boolean;
  /** The entrance's length follows the action's motion. */
  readonly action: CareAction;
  readonly cue: CueKind | null;
  readonly reliefKind: ReliefKind;
  readonly fontScale: number;
  readonly reduced: boolean;
  /** Set when the otter answers a click (invite and guide pending only). */
  readonly onActivate?: () => void;
}

/** The otter peeking in from the screen edge, with its cue and, after a
 * recorded care, its relief motion over a matching effect. */
export function BubbleOtter(props: BubbleOtterProps) {
  const { side, picture, phase, landed, artReady, action, cue, reliefKind, fontScale, reduced, onActivate } = props;
  // The area grows with the text size so the otter never looks smaller than the words.
  const width = 120 + 16 * (fontScale / 100);
  const pictureWidth = width * 1.395;
  const style = {
    '--otter-w': `${width}px`,
    '--otter-h': `${width + 20}px`,
    '--otter-pic-w': `${pictureWidth}px`,
    '--otter-sink': `${pictureWidth * 0.1526}px`,
  } as CSSProperties;

  let motion: string;
  if (phase === 'exit') motion = 'is-exiting';
  else if (landed) motion = 'is-landed';
  else if (artReady && !reduced) motion = 'is-entering';
  else motion = 'is-waiting';

  const classes = [
    'cloud-otter',
    `cloud-otter--${side}`,
    `cloud-otter--${action}`,
    motion,
    phase === 'confirmed' ? `is-relief cloud-otter--relief-${reliefKind}` : '',
    onActivate ? 'is-clickable' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const body = (
    <>
      {phase === 'confirmed' && (
        <span className={`cloud-relief-fx cloud-relief-fx--${reliefKind}`} aria-hidden="true">
          <i />
          <i />
          <i />
        </span>
      )}
      <img className="cloud-otter__picture" src={picture} alt="" draggable={false} />
      {cue && <BubbleCue kind={cue} />}
    </>
  );

  if (onActivate) {
    return (
      <button
        type="button"
        className={classes}
        style={style}
        aria-label="点小水獭回应邀请"
        title="点小水獭也可以回应邀请～"
        onClick={onActivate}
      >
        {body}
      </button>
    );
  }
  return (
    <div className={classes} style={style} aria-hidden="true">
      {body}
    </div>
  );
}
