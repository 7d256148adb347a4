import { useEffect } from 'react';
import { resolveTimeOfDay } from '../lib/timeOfDay';
import { useApp } from './appContext';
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
  const { snap } = useApp();
  const fontScale = snap?.settings.access.fontScale ?? 100;
  const reducedMotion = snap?.settings.access.reducedMotion ?? false;
  const theme = snap?.settings.desktop.theme ?? null;
  const now = snap?.now ?? null;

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
    const value = resolveTimeOfDay(now ?? Date.now(), theme);
    const root = document.documentElement;
    if (root.getAttribute('data-time-of-day') !== value) root.setAttribute('data-time-of-day', value);
  }, [now, theme]);

  return null;
}
