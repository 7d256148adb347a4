import { useEffect, useState } from 'react';

const WAKE_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'focusin'] as const;

/**
 * True once nobody has touched the window for a while, or while it is hidden.
 * The web view paints without a graphics card, so every looping decoration
 * (the floating bubble, the butterfly, the lantern's halo, the otter's loop)
 * costs a steady share of a core; a window left open all day rests them and
 * wakes them with the first touch.
 */
export function useCalm(delayMs: number): boolean {
  const [calm, setCalm] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const wake = () => {
      setCalm(false);
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => setCalm(true), delayMs);
    };
    const onVisibility = () => {
      if (document.hidden) {
        if (timer !== null) clearTimeout(timer);
        setCalm(true);
      } else wake();
    };
    for (const e of WAKE_EVENTS) window.addEventListener(e, wake, { passive: true });
    document.addEventListener('visibilitychange', onVisibility);
    wake();
    return () => {
      if (timer !== null) clearTimeout(timer);
      for (const e of WAKE_EVENTS) window.removeEventListener(e, wake);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [delayMs]);
  return calm;
}
