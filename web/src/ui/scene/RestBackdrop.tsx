import { useRef, useState } from 'react';
import { coverFit } from './coverFit';
import { LoopVideo } from './LoopVideo';
import { artFrame, type RestFocus, type RestScene } from './placement';
import { RestSceneDrawing } from './RestSceneDrawing';
import { restSceneArt, type ArtBox } from './restSceneArt';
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

/** A part of the art frame as a style, in percent of the frame. */
function percentBox(box: ArtBox) {
  const pc = (v: number) => `${+(v * 100).toFixed(4)}%`;
  return { left: pc(box.left), top: pc(box.top), width: pc(box.width), height: pc(box.height) };
}

/**
 * The painted scene behind the rest nook, covering its box. The scene's film
 * lies over the part of the picture that moves; until its first frame, and
 * wherever it does not reach, the picture shows.
 */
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
            <LoopVideo className="rest-backdrop__video" source={art.video} style={percentBox(art.videoBox)} />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
