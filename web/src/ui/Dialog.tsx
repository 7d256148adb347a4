import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from './Button';
import { cycleFocus, focusableIn } from './focusable';
import { Icon } from './Icon';

export interface DialogAction {
  readonly label: string;
  readonly onClick: () => void;
  readonly disabled?: boolean;
}

export interface DialogPrimaryAction extends DialogAction {
  readonly danger?: boolean;
}

export interface DialogProps {
  readonly title: string;
  readonly children?: ReactNode;
  readonly primary?: DialogPrimaryAction;
  readonly secondary?: DialogAction;
  readonly tertiary?: DialogAction;
  readonly onClose: () => void;
  readonly illustration?: ReactNode;
}

// Open dialogs, newest last: only the newest takes the keys, so a dialog
// opened from another closes alone on Escape.
const openDialogs: HTMLElement[] = [];

/** A modal dialog over a dimming overlay. */
export function Dialog({ title, children, primary, secondary, tertiary, onClose, illustration }: DialogProps) {
  const titleId = useId();
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    const panel = panelRef.current;
    if (!panel) return undefined;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs.push(panel);
    focusableIn(panel)[0]?.focus();

    // Taken in the capture phase on the window, so the dialog sees the key
    // before any page or sheet behind it does.
    const onKey = (event: KeyboardEvent) => {
      if (openDialogs[openDialogs.length - 1] !== panel) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        event.stopImmediatePropagation();
        onCloseRef.current();
      } else if (event.key === 'Tab') {
        event.preventDefault();
        event.stopPropagation();
        cycleFocus(panel, event.shiftKey);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      const at = openDialogs.indexOf(panel);
      if (at >= 0) openDialogs.splice(at, 1);
      if (opener && opener.isConnected) opener.focus();
    };
  }, []);

  return createPortal(
    <div
      className="dialog-overlay"
      onMouseDown={(event) => {
        // Only a press on the overlay itself: a drag that starts inside the
        // dialog and ends outside must not close it.
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={panelRef} className="dialog" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <div className="dialog__head">
          <h2 className="dialog__title" id={titleId}>
            {title}
          </h2>
          <button type="button" className="dialog__close" aria-label="关闭" onClick={onClose}>
            <Icon name="close" size={18} />
          </button>
        </div>
        <div className="dialog__body">
          {illustration ? <div className="dialog__illustration">{illustration}</div> : null}
          {children}
        </div>
        {primary || secondary || tertiary ? (
          <div className="dialog__foot">
            {primary ? (
              <Button
                kind={primary.danger ? 'danger' : 'primary'}
                block
                disabled={primary.disabled}
                onClick={primary.onClick}
              >
                {primary.label}
              </Button>
            ) : null}
            {secondary ? (
              <Button kind="ghost" block disabled={secondary.disabled} onClick={secondary.onClick}>
                {secondary.label}
              </Button>
            ) : null}
            {tertiary ? (
              <Button kind="ghost" block disabled={tertiary.disabled} onClick={tertiary.onClick}>
                {tertiary.label}
              </Button>
            ) : null}
          </div>
        ) : null}
      </div>
    </div>,
    document.body,
  );
}
