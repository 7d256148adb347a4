import { useLayoutEffect, useState, type RefObject } from 'react';
import { coverSize, type CoverFit } from './placement';

/**
 * The cover fit of the scene art for an element, kept current as the element
 * is resized. None until the element has a size.
 */
export function coverFit(element: RefObject<HTMLElement | null>): CoverFit | null {
  const [fit, setFit] = useState<CoverFit | null>(null);
  useLayoutEffect(() => {
    const node = element.current;
    if (!node) return;
    const measure = (w: number, h: number) => {
      const next = coverSize(w, h);
      // A box that collapses to nothing keeps the last good size.
      if (!next) return;
      setFit((prev) =>
        prev &&
        prev.art.width === next.art.width &&
        prev.art.height === next.art.height &&
        prev.box.width === next.box.width &&
        prev.box.height === next.box.height
          ? prev
          : next,
      );
    };
    const rect = node.getBoundingClientRect();
    measure(rect.width, rect.height);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver((entries) => {
      for (const entry of entries) measure(entry.contentRect.width, entry.contentRect.height);
    });
    observer.observe(node);
    return () => observer.disconnect();
  }, [element]);
  return fit;
}
