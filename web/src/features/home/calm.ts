import { useEffect, useLayoutEffect, useState, useSyncExternalStore, type RefObject } from 'react';

const WAKE_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel', 'focusin'] as const;

/** Whether the window has been left alone, for the parts that follow it. */
export interface CalmWatch {
  readonly get: () => boolean;
  readonly subscribe: (listener: () => void) => () => void;
}

/**
 * True once nobody has touched the window for a while, or while it is hidden.
 * The web view paints without a graphics card, so every looping decoration
 * (the floating bubble, the butterfly, the lantern's halo, the otter's loop)
 * costs a steady share of a core; a window left open all day rests them and
 * wakes them with the first touch.
 *
 * The watch itself never draws the part that holds it: the scene is large
 * (an open diary lists the whole history), so only the parts that show the
 * rest follow it, through `useCalm` and `useCalmClass`.
 */
export function useCalmWatch(delayMs: number): CalmWatch {
  const [watch] = useState(() => {
    let calm = false;
    const listeners = new Set<() => void>();
    const set = (next: boolean) => {
      if (next === calm) return;
      calm = next;
      listeners.forEach((l) => l());
    };
    return {
      get: () => calm,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      set,
    };
  });
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const wake = () => {
      watch.set(false);
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => watch.set(true), delayMs);
    };
    const onVisibility = () => {
      if (document.hidden) {
        if (timer !== null) clearTimeout(timer);
        watch.set(true);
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
  }, [watch, delayMs]);
  return watch;
}

/** The watch's answer, drawing the calling part again when it changes. */
export function useCalm(watch: CalmWatch): boolean {
  return useSyncExternalStore(watch.subscribe, watch.get);
}

/**
 * Puts `className` on the element while the window rests, without drawing
 * the part that renders it. Set again after every drawing of that part,
 * since React writes the element's whole class list when it changes.
 */
export function useCalmClass(watch: CalmWatch, ref: RefObject<HTMLElement | null>, className: string): void {
  useLayoutEffect(() => {
    ref.current?.classList.toggle(className, watch.get());
  });
  useEffect(() => {
    const apply = () => ref.current?.classList.toggle(className, watch.get());
    apply();
    return watch.subscribe(apply);
  }, [watch, ref, className]);
}
