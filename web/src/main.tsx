import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ErrorBoundary } from './frame/ErrorBoundary';
import { SurfaceRouter } from './frame/SurfaceRouter';
import './styles/index.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ErrorBoundary>
      <SurfaceRouter />
    </ErrorBoundary>
  </StrictMode>,
);
