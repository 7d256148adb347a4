import { useEffect, useRef, useState, type CSSProperties } from 'react';

export interface LoopVideoProps {
  readonly source: string;
  /** The still shown until the first frame; a film over part of its picture has none. */
  readonly poster?: string;
  readonly playing?: boolean;
  readonly className?: string;
  readonly style?: CSSProperties;
}

/**
 * A silent looping film laid over its own still. It rests while the page is
 * hidden, and a film that cannot load simply goes away, leaving the still.
 *
 * The film is fetched whole and played from a blob address: the desktop web
 * view's media player opens only http, https, file, data and blob addresses,
 * never the app's own scheme the pages are served from, so a film given its
 * asset address directly never played there.
 */
export function LoopVideo({ source, poster, playing = true, className, style }: LoopVideoProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [film, setFilm] = useState<{ source: string; url: string } | null>(null);
  const broken = failed === source;
  const url = film?.source === source ? film.url : null;

  useEffect(() => {
    let live = true;
    let made: string | null = null;
    fetch(source)
      .then((res) => {
        if (!res.ok) throw new Error(`film ${res.status}`);
        return res.blob();
      })
      .then((blob) => {
        if (!live) return;
        made = URL.createObjectURL(blob);
        setFilm({ source, url: made });
      })
      .catch(() => {
        if (live) setFailed(source);
      });
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [source]);

  useEffect(() => {
    const video = ref.current;
    if (!video || broken || !url) return;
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
  }, [playing, url, broken]);

  if (broken || !url) return null;
  return (
    <video
      ref={ref}
      className={className}
      style={style}
      src={url}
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
