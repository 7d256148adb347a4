import { useEffect, useState } from 'react';
import { timeOfDayByMinute } from '../lib/timeOfDay';
import { useSnapSelector } from './appContext';
import type { Surface } from './surface';

const SURFACE_CLASSES: Record<Surface, string | null> = {
  main: null,
  cloud: 'cloud-surface',
  'cloud-preview': 'cloud-surface',
  receipt: 'receipt-surface',
};

// Document-wide looks that follow the settings and the clock: text size,
// reduced motion, the surface's own body class and the time of day.
export function SurfaceEffects({ surface }: { readonly surface: Surface }) {
  const fontScale = useSnapSelector((snap) => snap?.settings.access.fontScale ?? 100);
  const reducedMotion = useSnapSelector((snap) => snap?.settings.access.reducedMotion ?? false);
  // The clock moves every second; the time of day only a few times a day.
  const [timeOfDayAt] = useState(timeOfDayByMinute);
  const timeOfDay = useSnapSelector((snap) => timeOfDayAt(snap?.now ?? Date.now(), snap?.settings.desktop.theme ?? null));

  useEffect(() => {
    document.documentElement.style.setProperty('--font-scale', String(fontScale / 100));
  }, [fontScale]);

  useEffect(() => {
    document.body.classList.toggle('reduced-motion', reducedMotion);
  }, [reducedMotion]);

  useEffect(() => {
    const cls = SURFACE_CLASSES[surface];
    if (!cls) return;
    document.body.classList.add(cls);
    return () => document.body.classList.remove(cls);
  }, [surface]);

  useEffect(() => {
    const root = document.documentElement;
    if (root.getAttribute('data-time-of-day') !== timeOfDay) root.setAttribute('data-time-of-day', timeOfDay);
  }, [timeOfDay]);

  return null;
}
