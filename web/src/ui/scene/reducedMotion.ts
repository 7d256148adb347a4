import { useEffect, useState } from 'react';

const QUERY = '(prefers-reduced-motion: reduce)';

function systemReduced(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(QUERY).matches;
}

/** The system's reduced-motion preference, followed while it changes. */
export function useSystemReducedMotion(): boolean {
  const [reduced, setReduced] = useState(systemReduced);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const list = window.matchMedia(QUERY);
    const update = () => setReduced(list.matches);
    update();
    list.addEventListener('change', update);
    return () => list.removeEventListener('change', update);
  }, []);
  return reduced;
}
