import { useEffect, useRef, useState } from 'react';

export interface LoopVideoProps {
  readonly source: string;
  readonly poster: string;
  readonly playing?: boolean;
  readonly className?: string;
}

/**
 * A silent looping film laid over its own still. It rests while the page is
 * hidden, and a film that cannot load simply goes away, leaving the still.
 */
export function LoopVideo({ source, poster, playing = true, className }: LoopVideoProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const broken = failed === source;

  useEffect(() => {
    const video = ref.current;
    if (!video || broken) return;
    // React sets muted only as a property after the first render; autoplay
    // rules look at it before the first play.
    video.muted = true;
    const play = () => {
      const started = video.play();
      if (started && typeof started.catch === 'function') started.catch(() => {});
    };
    if (!playing) {
      video.pause();
      return;
    }
    if (!document.hidden) play();
    const onVisibility = () => {
      if (document.hidden) video.pause();
      else play();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [playing, source, broken]);

  if (broken) return null;
  return (
    <video
      ref={ref}
      className={className}
      src={source}
      poster={poster}
      muted
      loop
      playsInline
      preload="auto"
      disablePictureInPicture
      aria-hidden="true"
      tabIndex={-1}
      onError={() => setFailed(source)}
    />
  );
}
