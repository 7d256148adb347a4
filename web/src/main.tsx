import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ErrorBoundary } from './app/ErrorBoundary';
import { SurfaceRouter } from './app/SurfaceRouter';
import './ui/styles/index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <SurfaceRouter />
    </ErrorBoundary>
  </StrictMode>,
);
