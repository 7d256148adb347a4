import { useRef } from 'react';
import type { TripReceiptView } from '../../bridge/snapshot';
import type { ReceiptKit } from './receipt_kit';

export interface ReceiptOverlayProps {
  readonly kit: ReceiptKit | undefined;
  readonly receipt: TripReceiptView;
  readonly themePreference: string | null | undefined;
  readonly fontScale: number;
  readonly printing: boolean;
  readonly tearing: boolean;
  readonly saving: boolean;
  readonly copying: boolean;
  readonly canCopy: boolean;
  readonly onTear: () => void;
  readonly onSave: (mount: HTMLElement | null) => void;
  readonly onCopy: (mount: HTMLElement | null) => void;
}

/** The trip receipt printed on the page when the pet is back. */
export function ReceiptOverlay(p: ReceiptOverlayProps) {
  const mount = useRef<HTMLDivElement>(null);
  const decor = p.kit?.chooseTripDecor(p.receipt, p.themePreference);
  const Paper = p.kit?.TripReceiptPaper;
  const Printer = p.kit?.ReceiptPrinter;
  return (
    <div className="travel-overlay" role="presentation">
      <div
        className={`travel-overlay__panel${p.fontScale > 130 ? ' is-large' : ''}${p.tearing ? ' is-tearing' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label="旅行小票"
        data-printing={p.printing || undefined}
      >
        {Printer && decor && (
          <Printer
            printing={p.printing}
            ledColor={decor.theme.ledColor}
            themeName={decor.theme.name}
            isSurprise={decor.isSurprise}
          />
        )}
        <div className="travel-overlay__paper" ref={mount}>
          {Paper && <Paper receipt={p.receipt} printing={p.printing} themePreference={p.themePreference} />}
        </div>
        {p.fontScale <= 120 && <p className="travel-overlay__note">放 进 小 票 册 里</p>}
        {!p.printing && (
          <div className="travel-overlay__actions">
            <button type="button" className="btn btn--primary" onClick={p.onTear}>
              撕下，收进小票册
            </button>
            <button type="button" className="btn btn--secondary" disabled={p.saving} onClick={() => p.onSave(mount.current)}>
              {p.saving ? '保存中…' : '保存小票图片'}
            </button>
            {p.canCopy && (
              <button type="button" className="btn btn--secondary" disabled={p.copying} onClick={() => p.onCopy(mount.current)}>
                {p.copying ? '复制中…' : '复制图片'}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
