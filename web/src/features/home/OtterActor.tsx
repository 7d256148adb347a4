import { useEffect, useRef, useState } from 'react';
import { posePicture } from '../../ui/otterPoses';
import { poseStageBox, poseTouchBox, poseTransform } from '../../ui/stagePlacement';

export interface OtterActorProps {
  readonly pose: string;
  readonly reduced: boolean;
  readonly onTouch: (button: HTMLButtonElement) => void;
  /** Told the pose whose picture has come on screen (the cup on the stump waits for the drink pose). */
  readonly onShown?: (pose: string) => void;
}

interface Shown {
  readonly id: number;
  readonly pose: string;
  readonly src: string;
  readonly leaving: boolean;
}

/**
 * The otter on its mat. A new pose's picture is decoded before it is shown
 * and then cross-fades with the old one, so the otter never blinks out while
 * a large loop loads; with reduced motion the still simply replaces it. The
 * leaving picture goes only once the new one has finished fading in: a busy
 * frame can hold the fade's start back, and a timer would not wait for it.
 */
export function OtterActor({ pose, reduced, onTouch, onShown }: OtterActorProps) {
  const src = posePicture(pose, reduced);
  const [shown, setShown] = useState<Shown[]>(() => [{ id: 0, pose, src, leaving: false }]);
  const next = useRef(1);
  const current = shown.find((s) => !s.leaving) ?? shown[shown.length - 1];
  const shownPose = current?.pose ?? pose;

  useEffect(() => {
    const now = shown.find((s) => !s.leaving);
    if (now && now.src === src && now.pose === pose) return undefined;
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
      });
    return () => {
      live = false;
    };
    // `shown` is read only to skip a change that is already on screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pose, src, reduced]);

  useEffect(() => {
    onShown?.(shownPose);
  }, [shownPose, onShown]);

  /** The picture `id` is fully in: every older one can go. */
  const settled = (id: number) => setShown((prev) => (prev.some((s) => s.leaving && s.id < id) ? prev.filter((s) => s.id >= id) : prev));
  const pictures = useRef(new Map<number, HTMLImageElement>());

  // Where no fade runs (motion switched off by the system), nothing would say
  // the new picture is in: it is, at once.
  useEffect(() => {
    if (!current || !shown.some((s) => s.leaving)) return;
    const el = pictures.current.get(current.id);
    if (!el || typeof el.getAnimations !== 'function' || el.getAnimations().length === 0) settled(current.id);
  }, [shown, current]);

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
              ref={(el) => {
                if (el) pictures.current.set(s.id, el);
                else pictures.current.delete(s.id);
              }}
              onAnimationEnd={s.leaving ? undefined : () => settled(s.id)}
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
