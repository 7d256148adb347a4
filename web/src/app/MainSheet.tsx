import { useEffect, useRef } from 'react';
import { useAppControls, useSnapSelector } from '../state/appContext';
import { Icon } from '../ui';
import { cycleFocus } from './focus';
import { pages } from './pages';

/** The focus moves to the back button this long after the sheet opens or its page changes. */
export const SHEET_FOCUS_DELAY_MS = 20;

function SheetPage({ page, param }: { readonly page: string; readonly param?: string | null }) {
  if (page === 'away') return <pages.away />;
  if (page === 'settings') return <pages.settings section={param || 'overview'} />;
  return <pages.home param={param} />;
}

// The modal sheet over the home scene for every page but "life".
export function MainSheet({ page, param }: { readonly page: string; readonly param?: string | null }) {
  const nickname = useSnapSelector((snap) => snap?.settings.nickname ?? '');
  const { go } = useAppControls();
  const sheetRef = useRef<HTMLElement>(null);
  const backRef = useRef<HTMLButtonElement>(null);
  const goRef = useRef(go);
  goRef.current = go;

  useEffect(() => {
    const timer = setTimeout(() => {
      const sheet = sheetRef.current;
      if (sheet && !sheet.contains(document.activeElement)) backRef.current?.focus();
    }, SHEET_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [page]);

  useEffect(() => {
    // Listening on the document, after every element below: a card or a
    // dialog that handles Escape itself stops the key (or marks it handled)
    // and the sheet stays open.
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.isComposing) return;
      const sheet = sheetRef.current;
      if (!sheet) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        goRef.current('life');
      } else if (event.key === 'Tab') {
        event.preventDefault();
        cycleFocus(sheet, event.shiftKey);
      }
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const title = page === 'away' ? `${nickname} · 离开记录` : `${nickname} · 日记与设置`;
  return (
    <div className="sheet-layer">
      <section ref={sheetRef} className="sheet" role="dialog" aria-modal="true" aria-label="小册或管理工具">
        <header className="sheet-bar">
          <button ref={backRef} type="button" className="sheet-back" onClick={() => go('life')}>
            <Icon name="chevron-left" />
            返回小家
          </button>
          <h2 className="sheet-title">{title}</h2>
        </header>
        <div className="sheet-body">
          <SheetPage page={page} param={param} />
        </div>
      </section>
    </div>
  );
}
