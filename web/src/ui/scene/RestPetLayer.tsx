import { useRef, useState } from 'react';
import loopBoxes from '../otterLoopBoxes.json';
import { isOtterPose, otterPose, posePicture } from '../otterPoses';
import { coverFit } from './coverFit';
import { clipOtter, PET_SHADOW, type OtterClip } from './otterClip';
import { artFrame, roomSeat, seatPlacement, type RestFocus, type RestScene, type SeatPlacement } from './placement';
import { restSceneArt } from './restSceneArt';
import './scene.css';

export interface RestPetLayerProps {
  readonly scene?: RestScene | null;
  /** Sit in the plain room instead of a scene. */
  readonly room?: boolean;
  readonly focus?: RestFocus;
  readonly pose?: string | null;
  readonly reduced?: boolean;
  readonly onInteract?: (() => void) | null;
  readonly className?: string;
}

/** The box the otter's picture is clipped to and its shadow cast from (see clipOtter). */
export function otterClip(pose: string, place: SeatPlacement): OtterClip {
  const loop: readonly number[] | undefined = (loopBoxes as Record<string, readonly number[]>)[isOtterPose(pose) ? pose : 'idle'];
  return clipOtter(otterPose(pose).bounds, loop, place);
}

/** The otter on its seat of the rest scene, over a RestBackdrop of the same box. */
export function RestPetLayer({
  scene = null,
  room = false,
  focus = 'center',
  pose = null,
  reduced = false,
  onInteract = null,
  className,
}: RestPetLayerProps) {
  const box = useRef<HTMLDivElement>(null);
  const fit = coverFit(box);
  const seat = room || !scene ? roomSeat : restSceneArt[scene].seat;
  const shown = pose ?? seat.pose;
  const picture = posePicture(shown, reduced);
  const [failed, setFailed] = useState<string | null>(null);
  // A picture that failed stays hidden until the pose (and so the picture) changes.
  const hidden = failed === picture;

  // Placed exactly like the backdrop's art so the otter stays on its seat in
  // every box shape, wide boxes included.
  const frame = fit ? artFrame(fit, seat, focus) : null;
  const place = frame ? seatPlacement(seat, shown, frame.width, frame.height) : null;
  const clip = place ? otterClip(shown, place) : null;
  const napping = shown === 'nap';

  return (
    <div ref={box} className={['rest-pet-layer', className ?? ''].filter(Boolean).join(' ')}>
      {frame && place ? (
        <div
          className="rest-pet-layer__frame"
          style={{ left: frame.left, top: frame.top, width: frame.width, height: frame.height }}
        >
          {hidden || !clip ? null : (
            <div
              className="rest-pet-layer__clip"
              style={{ left: clip.left, top: clip.top, width: clip.width, height: clip.height, filter: PET_SHADOW }}
            >
              <img
                className="rest-pet-layer__otter"
                src={picture}
                alt=""
                draggable={false}
                style={{
                  left: clip.pictureLeft,
                  top: clip.pictureTop,
                  width: place.size,
                  height: place.size,
                }}
                onError={() => setFailed(picture)}
              />
            </div>
          )}
          {onInteract ? (
            <button
              type="button"
              className="rest-pet-layer__touch"
              aria-label={napping ? '轻轻摸摸打盹的小水獭，换坐姿看书' : '轻轻摸摸看书的小水獭，让它蜷着打盹'}
              style={{
                left: place.touch.left,
                top: place.touch.top,
                width: place.touch.width,
                height: place.touch.height,
              }}
              onClick={(event) => {
                event.stopPropagation();
                onInteract();
              }}
            />
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
