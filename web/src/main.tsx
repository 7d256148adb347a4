import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ErrorBoundary } from './app/ErrorBoundary';
import { quietLoops } from './app/quietLoops';
import { SurfaceRouter } from './app/SurfaceRouter';
import './ui/styles/index.css';

const root = document.getElementById('root')!;
// The root and the body, where dialogs open as portals: React listens on both.
quietLoops(root);
quietLoops(document.body);

createRoot(root).render(
  <StrictMode>
    <ErrorBoundary>
      <SurfaceRouter />
    </ErrorBoundary>
  </StrictMode>,
);
