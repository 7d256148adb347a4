import { useEffect, useRef, useState } from 'react';
import { posePicture } from '../../ui/otterPoses';
import { poseStageBox, poseTouchBox, poseTransform } from '../../ui/stagePlacement';

export interface OtterActorProps {
  readonly pose: string;
  readonly reduced: boolean;
  readonly onTouch: (button: HTMLButtonElement) => void;
}

interface Shown {
  readonly id: number;
  readonly pose: string;
  readonly src: string;
  readonly leaving: boolean;
}

const FADE_MS = 320;

/**
 * The otter on its mat. A new pose's picture is decoded before it is shown
 * and then cross-fades with the old one, so the otter never blinks out while
 * a large loop loads; with reduced motion the still simply replaces it.
 */
export function OtterActor({ pose, reduced, onTouch }: OtterActorProps) {
  const src = posePicture(pose, reduced);
  const [shown, setShown] = useState<Shown[]>(() => [{ id: 0, pose, src, leaving: false }]);
  const next = useRef(1);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    const current = shown.find((s) => !s.leaving);
    if (current && current.src === src && current.pose === pose) return undefined;
    if (reduced) {
      setShown([{ id: next.current++, pose, src, leaving: false }]);
      return undefined;
    }
    let live = true;
    const img = new Image();
    img.src = src;
    const ready = typeof img.decode === 'function' ? img.decode() : Promise.resolve();
    // A picture that fails to load is swapped in all the same.
    ready
      .catch(() => undefined)
      .then(() => {
        if (!live) return;
        const id = next.current++;
        setShown((prev) => [...prev.map((s) => ({ ...s, leaving: true })), { id, pose, src, leaving: false }]);
        timers.current.push(
          setTimeout(() => setShown((prev) => prev.filter((s) => !s.leaving || s.id > id)), FADE_MS),
        );
      });
    return () => {
      live = false;
    };
    // `shown` is read only to skip a change that is already on screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pose, src, reduced]);

  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const box = poseStageBox(pose);
  const touch = poseTouchBox(pose);
  return (
    <>
      <div
        className="otter-actor"
        aria-hidden="true"
        style={{ left: `${box.left}%`, bottom: `${box.bottom}%`, height: `${box.height}%` }}
      >
        {shown.map((s) => {
          const t = poseTransform(s.pose);
          return (
            <img
              key={s.id}
              className={`otter-actor__img${s.leaving ? ' is-leaving' : ''}${reduced ? '' : ' is-fading'}`}
              src={s.src}
              alt=""
              draggable={false}
              data-pose={s.pose}
              style={{ transform: t.transform, transformOrigin: t.transformOrigin }}
            />
          );
        })}
      </div>
      <button
        type="button"
        className="otter-touch"
        aria-label="摸摸小水獭"
        style={{
          left: `${touch.left}%`,
          bottom: `${touch.bottom}%`,
          height: `${touch.height}%`,
          aspectRatio: String(touch.aspect),
        }}
        onClick={(e) => onTouch(e.currentTarget)}
      />
    </>
  );
}
