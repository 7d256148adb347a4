import { useRef, useState } from 'react';
import { coverFit } from './coverFit';
import { LoopVideo } from './LoopVideo';
import { artFrame, type RestFocus, type RestScene } from './placement';
import { RestSceneDrawing } from './RestSceneDrawing';
import { restSceneArt } from './restSceneArt';
import './scene.css';

export interface RestBackdropProps {
  readonly scene: RestScene;
  readonly focus?: RestFocus;
  /**
   * Play the scene's film over its picture. The caller leaves it off under
   * reduced motion: it already follows the system's and the settings' choice.
   */
  readonly animate?: boolean;
  readonly className?: string;
}

/** The painted scene behind the rest nook, covering its box. */
export function RestBackdrop({ scene, focus = 'center', animate = false, className }: RestBackdropProps) {
  const box = useRef<HTMLDivElement>(null);
  const fit = coverFit(box);
  const art = restSceneArt[scene];
  const [failed, setFailed] = useState<string | null>(null);
  const broken = failed === art.picture;
  const frame = fit ? artFrame(fit, art.seat, focus) : null;

  return (
    <div ref={box} className={['rest-backdrop', className ?? ''].filter(Boolean).join(' ')} data-scene={scene}>
      {frame && broken ? <RestSceneDrawing scene={scene} /> : null}
      {frame && !broken ? (
        <div
          className="rest-backdrop__frame"
          style={{ left: frame.left, top: frame.top, width: frame.width, height: frame.height }}
        >
          <img
            className="rest-backdrop__picture"
            src={art.picture}
            alt=""
            draggable={false}
            decoding="async"
            onError={() => setFailed(art.picture)}
          />
          {animate && art.video ? (
            <LoopVideo className="rest-backdrop__video" source={art.video} poster={art.picture} />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
