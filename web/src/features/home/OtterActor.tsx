import { useEffect, useRef, useState } from 'react';
import { poseSources, type PoseSources } from '../../ui/otterPoses';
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
  readonly sources: PoseSources;
  readonly leaving: boolean;
}

/**
 * Lets a picture go of its decoded frames now. An img taken off the page
 * keeps its picture (a loop: 16 frames of 512 x 512) until the script engine
 * collects the element, which on a page left alone may be minutes away.
 */
function release(img: HTMLImageElement): void {
  img.removeAttribute('srcset');
  img.removeAttribute('src');
}

/**
 * The otter on its mat. A new pose's picture is decoded before it is shown
 * and then cross-fades with the old one, so the otter never blinks out while
 * a large loop loads; with reduced motion the still simply replaces it. The
 * leaving picture goes only once the new one has finished fading in: a busy
 * frame can hold the fade's start back, and a timer would not wait for it.
 */
export function OtterActor({ pose, reduced, onTouch, onShown }: OtterActorProps) {
  const sources = poseSources(pose, reduced);
  const src = sources.src;
  const [shown, setShown] = useState<Shown[]>(() => [{ id: 0, pose, src, sources, leaving: false }]);
  const next = useRef(1);
  const current = shown.find((s) => !s.leaving) ?? shown[shown.length - 1];
  const shownPose = current?.pose ?? pose;

  useEffect(() => {
    const now = shown.find((s) => !s.leaving);
    if (now && now.src === src && now.pose === pose) return undefined;
    if (reduced) {
      setShown([{ id: next.current++, pose, src, sources, leaving: false }]);
      return undefined;
    }
    let live = true;
    const img = new Image();
    // Chosen as the shown img will choose, so it decodes the same picture.
    if (sources.srcSet) {
      img.sizes = sources.sizes ?? '';
      img.srcset = sources.srcSet;
    }
    img.src = src;
    const ready = typeof img.decode === 'function' ? img.decode() : Promise.resolve();
    // A picture that fails to load is swapped in all the same.
    ready
      .catch(() => undefined)
      .then(() => {
        if (!live) return;
        const id = next.current++;
        setShown((prev) => [...prev.map((s) => ({ ...s, leaving: true })), { id, pose, src, sources, leaving: false }]);
      });
    return () => {
      live = false;
      // By now the shown img holds the picture if it is still wanted.
      release(img);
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

  // A picture that has left the stage lets go of its frames at once. (When
  // the whole otter goes, its pictures go with the page; letting them go on
  // unmount would also blank them in development's trial unmount.)
  useEffect(() => {
    const kept = new Set(shown.map((s) => s.id));
    for (const [id, el] of pictures.current) {
      if (kept.has(id)) continue;
      release(el);
      pictures.current.delete(id);
    }
  }, [shown]);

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
              // The choice of sizes comes before the picture, so only the chosen one loads.
              sizes={s.sources.sizes}
              srcSet={s.sources.srcSet}
              src={s.src}
              alt=""
              draggable={false}
              data-pose={s.pose}
              style={{ transform: t.transform, transformOrigin: t.transformOrigin }}
              ref={(el) => {
                // Kept until the picture has left `shown` (above): React
                // clears a ref on every new render, not only when it goes.
                if (el) pictures.current.set(s.id, el);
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
