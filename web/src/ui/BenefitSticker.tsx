import { useEffect, useState } from 'react';
import type { CareType } from '../bridge/snapshot';
import { benefitArt } from './benefit';

export interface BenefitStickerProps {
  readonly kind: CareType;
  readonly reduced?: boolean;
  readonly className?: string;
}

/**
 * The animated sticker after a confirmed care. The file is fetched afresh and
 * shown through its own object address, so each showing starts the animation
 * from its first frame instead of joining a copy the page already played.
 */
export function BenefitSticker({ kind, reduced = false, className }: BenefitStickerProps) {
  const art = benefitArt[kind];
  const [objectUrl, setObjectUrl] = useState<{ kind: CareType; url: string } | null>(null);

  useEffect(() => {
    if (reduced) return undefined;
    let live = true;
    let made: string | null = null;
    fetch(art.animated)
      .then((answer) => {
        if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
        return answer.blob();
      })
      .then((blob) => {
        if (!live) return;
        made = URL.createObjectURL(blob);
        setObjectUrl({ kind, url: made });
      })
      .catch(() => {
        // The file's own address is shown instead.
      });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
      setObjectUrl(null);
    };
  }, [kind, reduced, art.animated]);

  let src: string;
  if (reduced) src = art.poster;
  else if (objectUrl && objectUrl.kind === kind) src = objectUrl.url;
  else src = art.animated;

  return (
    <img
      className={className ? `benefit-sticker ${className}` : 'benefit-sticker'}
      src={src}
      alt=""
      aria-hidden="true"
      draggable={false}
    />
  );
}

export interface BenefitStepsProps {
  readonly kind: CareType;
  readonly className?: string;
}

/** What the care is doing for the body, one step at a time. */
export function BenefitSteps({ kind, className }: BenefitStepsProps) {
  const steps = benefitArt[kind].steps;
  const [shown, setShown] = useState(0);

  useEffect(() => {
    setShown(0);
    const timers = steps.map((step, i) => setTimeout(() => setShown((n) => Math.max(n, i + 1)), step.delay * 1000));
    return () => timers.forEach(clearTimeout);
  }, [steps]);

  return (
    <ol
      className={className ? `benefit-steps ${className}` : 'benefit-steps'}
      aria-label={`身体正在：${steps.map((s) => s.label).join('、')}`}
    >
      {steps.map((step, i) => (
        <li
          key={step.label}
          className={i < shown ? 'benefit-steps__step benefit-steps__step--shown' : 'benefit-steps__step'}
          hidden={i >= shown}
        >
          {i > 0 ? (
            <span className="benefit-steps__sep" aria-hidden="true">
              ›
            </span>
          ) : null}
          {step.label}
        </li>
      ))}
    </ol>
  );
}
