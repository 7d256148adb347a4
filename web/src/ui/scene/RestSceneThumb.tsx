import { useState } from 'react';
import type { RestScene } from './placement';
import { RestSceneDrawing } from './RestSceneDrawing';
import { restSceneArt } from './restSceneArt';
import './scene.css';

/** The small picture of a scene in the scene drawer; the drawing when it cannot load. */
export function RestSceneThumb({ scene, className }: { readonly scene: RestScene; readonly className?: string }) {
  const thumb = restSceneArt[scene].thumb;
  const [failed, setFailed] = useState<string | null>(null);
  const classes = ['rest-scene-thumb', className ?? ''].filter(Boolean).join(' ');
  if (failed === thumb) {
    return (
      <span className={classes} data-scene={scene}>
        <RestSceneDrawing scene={scene} />
      </span>
    );
  }
  return (
    <span className={classes} data-scene={scene}>
      <img src={thumb} alt="" draggable={false} decoding="async" onError={() => setFailed(thumb)} />
    </span>
  );
}
