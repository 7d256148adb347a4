import { useEffect, useState } from 'react';
import type { Snapshot } from '../../bridge/snapshot';
import { useSnapSelector } from '../../state/appContext';
import { ReceiptPrinter, TripReceiptPaper } from '../../ui/receipt';
import { chipPicture, washiTape } from './art';
import { sortedForBook } from './book_model';
import './ticket-book.css';

/** How long after the main window comes up the papers are laid out unseen. */
export const WARMUP_AFTER_MS = 1500;

// Once per page: the fonts and pictures it looked up stay with the page.
let warmed = false;

const receiptsOf = (snap: Snapshot | null) => snap?.travel?.receipts;
const preferenceOf = (snap: Snapshot | null) => snap?.settings.desktop?.receiptTheme;

/**
 * The trip receipts' type, looked up before the first paper is shown. A
 * paper sets a dozen sizes of a sans and a serif face (scaled again in the
 * ticket book), which the home scene never uses; the first paper drawn pays
 * for finding each face and size and for fetching the book's tape, tens of
 * milliseconds in Chromium, inside the tap that opened it. So once the
 * window has come up and is idle, the papers the ticket book and the travel
 * page open with are laid out once out of sight, and taken away a frame
 * later. Nothing is done without receipts, while a paper is already shown, or
 * where the browser has no idle callbacks.
 */
export function ReceiptWarmup() {
  const receipts = useSnapSelector(receiptsOf);
  const preference = useSnapSelector(preferenceOf);
  const [drawing, setDrawing] = useState(false);
  const wanted = !warmed && !!receipts && receipts.length > 0 && typeof window.requestIdleCallback === 'function';

  useEffect(() => {
    if (!wanted || drawing) return undefined;
    let idle: number | null = null;
    const timer = window.setTimeout(() => {
      idle = window.requestIdleCallback(
        () => {
          // A paper already on screen has looked its type up itself.
          if (document.querySelector('.receipt-paper')) warmed = true;
          else setDrawing(true);
        },
        { timeout: 3000 },
      );
    }, WARMUP_AFTER_MS);
    return () => {
      window.clearTimeout(timer);
      if (idle !== null) window.cancelIdleCallback(idle);
    };
  }, [wanted, drawing]);

  useEffect(() => {
    if (!drawing) return undefined;
    // Laid out (and painted, unseen) in the next frame; gone after it.
    let second = 0;
    const first = window.requestAnimationFrame(() => {
      second = window.requestAnimationFrame(() => {
        warmed = true;
        setDrawing(false);
      });
    });
    return () => {
      window.cancelAnimationFrame(first);
      window.cancelAnimationFrame(second);
    };
  }, [drawing]);

  if (!drawing || !receipts) return null;
  // The ticket book's first spread.
  const newest = sortedForBook(receipts).slice(0, 2);
  return (
    <div className="receipt-warmup" aria-hidden="true" inert>
      {newest.map((r) => (
        <div key={r.no} className="receipt-warmup__mount">
          <img src={chipPicture(r.no)} alt="" />
          <img src={washiTape} alt="" />
          <div className="ticket-mount__scale">
            <TripReceiptPaper receipt={r} printing={false} themePreference={preference} />
          </div>
        </div>
      ))}
      {newest[0] && (
        <div className="receipt-warmup__overlay">
          <ReceiptPrinter printing={false} ledColor="transparent" themeName="" isSurprise={false} />
          <TripReceiptPaper receipt={newest[0]} printing={false} themePreference={preference} />
        </div>
      )}
    </div>
  );
}
