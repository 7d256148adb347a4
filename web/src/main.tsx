import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { windowLabel } from './window_label';
import './index.css';

// A stand-in until the window surfaces exist: it shows which window loaded it.
const label = windowLabel(location.hash);

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="placeholder" data-window={label}>
      <div>
        <h1>Vemora</h1>
        <p>{label}</p>
      </div>
    </main>
  </StrictMode>,
);
