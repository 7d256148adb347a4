import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { Snapshot, TripReceiptView } from '../../bridge/snapshot';
import { dayKey } from '../../lib/time';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { cycleFocus, focusableIn } from '../../ui/focusable';
import { posePicture } from '../../ui/otterPoses';
import { shellImageCopy } from '../../ui/receipt';
import { Unbroken } from '../../ui/Unbroken';
import { bookCorner, bookRibbon, chipPicture, washiTape } from './art';
import { bookPages, pageOfReceipt, sortedForBook, TURN_DONE_MS, TURN_SWITCH_MS } from './book_model';
import { copyTripImage, saveTripImage } from './image_actions';
import { fourDigits } from './model';
import { receiptKit, type ReceiptKit } from './receipt_kit';
import './ticket-book.css';

export interface TicketBookProps {
  readonly open?: boolean;
  /** The receipt to open at; the first page without one. */
  readonly receiptNo?: number | null;
  readonly onClose: () => void;
  readonly onOpenDiary?: () => void;
  readonly onOpenTravel?: () => void;
  readonly kit?: ReceiptKit;
  /** Something is laid over the book and takes the keys. */
  readonly inert?: boolean;
}

interface Leaf {
  readonly direction: 'prev' | 'next';
  readonly key: number;
  readonly label: string;
}

interface MountedProps {
  readonly receipt: TripReceiptView;
  readonly kit?: ReceiptKit;
  readonly themePreference: string | null | undefined;
  readonly saving: boolean;
  readonly copying: boolean;
  readonly canCopy: boolean;
  readonly onSave: (no: number, mount: HTMLElement | null) => void;
  readonly onCopy: (no: number, mount: HTMLElement | null) => void;
}

function MountedReceipt({ receipt, kit, themePreference, saving, copying, canCopy, onSave, onCopy }: MountedProps) {
  const mount = useRef<HTMLDivElement>(null);
  const decor = kit?.chooseTripDecor(receipt, themePreference) ?? null;
  const theme = decor?.theme;
  const Paper = kit?.TripReceiptPaper;
  const souvenir = receipt.collectible;
  return (
    <article className="ticket-mount" data-receipt-no={receipt.no}>
      <p className="ticket-mount__meta">
        <span className="ticket-mount__no">{`No. ${fourDigits(receipt.no)} · ${dayKey(receipt.endsAt)}`}</span>
        {decor && theme && (
          <span
            className="ticket-mount__theme"
            title={decor.triggerReason}
            style={{ background: theme.accentSoft, color: theme.accent, borderColor: theme.ruleColor }}
          >
            {`${decor.isSurprise ? '✨ ' : ''}${theme.name}`}
          </span>
        )}
      </p>
      {souvenir && (
        <p className="ticket-mount__chip" title={`随行标本：${souvenir.name}`}>
          <img src={chipPicture(receipt.no)} alt="" aria-hidden="true" />
          <span>{souvenir.name}</span>
        </p>
      )}
      <div className="ticket-mount__paper">
        <img className="ticket-mount__tape" src={washiTape} alt="" aria-hidden="true" />
        {/* A long receipt scrolls under its tape; the buttons below stay in view. */}
        <div className="ticket-mount__scroll">
          <div className="ticket-mount__scale" ref={mount}>
            {Paper && <Paper receipt={receipt} printing={false} themePreference={themePreference} />}
          </div>
        </div>
      </div>
      <div className="ticket-mount__actions">
        <button type="button" className="btn btn--secondary btn--small" disabled={saving} onClick={() => onSave(receipt.no, mount.current)}>
          {saving ? '保存中…' : '保存小票图片'}
        </button>
        {canCopy && (
          <button type="button" className="btn btn--secondary btn--small" disabled={copying} onClick={() => onCopy(receipt.no, mount.current)}>
            {copying ? '复制中…' : '复制图片'}
          </button>
        )}
      </div>
    </article>
  );
}

/** What the book shows of the snapshot; the clock is not part of it. */
interface BookSlice {
  readonly settings: Snapshot['settings'];
  readonly receipts: readonly TripReceiptView[] | undefined;
  readonly capabilities: Snapshot['capabilities'];
}

const noReceipts: readonly TripReceiptView[] = [];

const bookSlice = (snap: Snapshot | null): BookSlice => ({
  settings: snap!.settings,
  receipts: snap!.travel?.receipts,
  capabilities: snap!.capabilities,
});

// Snapshots keep their unchanged members, so the book draws again only when
// its receipts, the settings or the shell's abilities changed, never because
// the clock moved.
const sameBookSlice = (a: BookSlice, b: BookSlice) =>
  a.settings === b.settings && a.receipts === b.receipts && a.capabilities === b.capabilities;

/** The travel ticket album: every trip receipt, two to a spread. */
export function TicketBook({ open = true, receiptNo = null, onClose, onOpenDiary, onOpenTravel, kit = receiptKit, inert = false }: TicketBookProps) {
  const snap = useSnapSelector(bookSlice, sameBookSlice);
  const { invoke, toast } = useAppControls();
  const nickname = snap.settings.nickname;
  const preference = snap.settings.desktop?.receiptTheme;
  const reduced = !!snap.settings.access?.reducedMotion;
  const receipts = useMemo(() => sortedForBook(snap.receipts ?? noReceipts), [snap.receipts]);
  const pages = bookPages(receipts.length);
  const atlas = useMemo(
    () => kit?.receiptThemeCollection(receipts, preference) ?? { counts: {}, unlockedCount: 0, totalCount: kit?.themes.length ?? 0 },
    [kit, receipts, preference],
  );
  const themes = kit?.themes ?? [];

  const [page, setPage] = useState(() => (open ? pageOfReceipt(receipts, receiptNo) : 0));
  const [leaf, setLeaf] = useState<Leaf | null>(null);
  const [savingNo, setSavingNo] = useState<number | null>(null);
  const [copyingNo, setCopyingNo] = useState<number | null>(null);
  const [atlasOpen, setAtlasOpen] = useState(false);
  const imageClipboard = !!snap.capabilities?.imageClipboard;
  const shellCopy = useMemo(() => shellImageCopy({ imageClipboard }, invoke), [imageClipboard, invoke]);
  const canCopy = useMemo(() => {
    try {
      return kit?.canCopyImages(shellCopy) ?? false;
    } catch {
      return false;
    }
  }, [kit, shellCopy]);
  const turnTimers = useRef<number[]>([]);
  const leafKey = useRef(0);
  const wasOpen = useRef(open);

  const clearTurn = useCallback(() => {
    turnTimers.current.forEach((t) => window.clearTimeout(t));
    turnTimers.current = [];
  }, []);
  useEffect(() => clearTurn, [clearTurn]);

  useEffect(() => {
    if (open && !wasOpen.current) {
      clearTurn();
      setLeaf(null);
      setPage(pageOfReceipt(receipts, receiptNo));
    }
    wasOpen.current = open;
    // Only the opening itself picks the page.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const shownPage = Math.min(page, pages - 1);

  const turn = useCallback(
    (delta: -1 | 1) => {
      const target = shownPage + delta;
      if (target < 0 || target > pages - 1) return;
      clearTurn();
      if (reduced) {
        setLeaf(null);
        setPage(target);
        return;
      }
      leafKey.current += 1;
      setLeaf({ direction: delta < 0 ? 'prev' : 'next', key: leafKey.current, label: `第 ${target + 1} / ${pages} 页` });
      turnTimers.current.push(
        window.setTimeout(() => setPage(target), TURN_SWITCH_MS),
        window.setTimeout(() => setLeaf(null), TURN_DONE_MS),
      );
    },
    [shownPage, pages, reduced, clearTurn],
  );

  // The book takes the focus while it lies open, and gives it back to what
  // opened it once it closes. The opener is taken in the commit itself, before
  // the page behind turns inert and the browser drops its focus; it is given
  // back after the commit that closes the book, once the page behind is live.
  const bookRef = useRef<HTMLElement>(null);
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!open) return;
    opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const book = bookRef.current;
    if (book && !book.contains(document.activeElement)) focusableIn(book)[0]?.focus();
  }, [open]);
  useEffect(() => {
    if (!open) return undefined;
    return () => {
      const back = opener.current;
      if (back && back.isConnected && !back.closest('[inert]')) back.focus();
    };
  }, [open]);

  // Taken before the page behind sees them, so Escape closes only the book and
  // Tab walks only the book's own controls, never the scene behind it.
  useEffect(() => {
    if (!open || inert) return undefined;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Tab') {
        if (bookRef.current) cycleFocus(bookRef.current, e.shiftKey);
      } else if (e.key === 'Escape') onClose();
      else if (e.key === 'ArrowLeft') turn(-1);
      else if (e.key === 'ArrowRight') turn(1);
      else return;
      e.preventDefault();
      e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open, inert, onClose, turn]);

  if (!open) return null;

  const save = async (no: number, mount: HTMLElement | null) => {
    if (!kit || savingNo !== null) return;
    setSavingNo(no);
    await saveTripImage(kit, mount, no, invoke, toast);
    setSavingNo(null);
  };
  const copy = async (mount: HTMLElement | null, no: number) => {
    if (!kit || !canCopy || copyingNo !== null) return;
    setCopyingNo(no);
    await copyTripImage(kit, mount, shellCopy, toast);
    setCopyingNo(null);
  };

  const left = receipts[shownPage * 2];
  const right = receipts[shownPage * 2 + 1];
  const mounted = (r: TripReceiptView) => (
    <MountedReceipt
      key={r.no}
      receipt={r}
      kit={kit}
      themePreference={preference}
      saving={savingNo === r.no}
      copying={copyingNo === r.no}
      canCopy={canCopy}
      onSave={(no, m) => void save(no, m)}
      onCopy={(no, m) => void copy(m, no)}
    />
  );

  return (
    <div className="ticket-book-layer" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <section ref={bookRef} className={`ticket-book${reduced ? ' is-still' : ''}`} role="dialog" aria-modal="true" aria-label="旅行票册">
        <img className="ticket-book__corner is-tl" src={bookCorner} alt="" aria-hidden="true" />
        <img className="ticket-book__corner is-br" src={bookCorner} alt="" aria-hidden="true" />
        <header className="ticket-book__cover">
          <div className="ticket-book__title">
            <p className="ticket-book__kicker">TRAVEL TICKET ALBUM</p>
            <h2>{`${nickname}的旅行票册`}</h2>
          </div>
          <span className="ticket-book__badge">
            <Unbroken text={`共贴了 ${receipts.length} 张完整小票`} />
          </span>
          <button type="button" className="ticket-book__atlas-btn" aria-expanded={atlasOpen} onClick={() => setAtlasOpen((o) => !o)}>
            {`主题图鉴 ${atlas.unlockedCount} / ${atlas.totalCount}`}
          </button>
          <span className="ticket-book__spacer" />
          {onOpenDiary && (
            <button type="button" className="btn btn--ghost btn--small" onClick={onOpenDiary}>
              翻回《日记本》
            </button>
          )}
          <button type="button" className="ticket-book__close" aria-label="合上旅行票册" onClick={onClose}>
            ×
          </button>
        </header>

        {atlasOpen && (
          <section className="ticket-atlas" role="region" aria-label="小票主题图鉴">
            <p className="ticket-atlas__head">
              <strong>
                <Unbroken text={`小票主题图鉴（已遇见 ${atlas.unlockedCount} / ${atlas.totalCount} 种）`} />
              </strong>
              <span>不同地点、天气、时段与纪念彩蛋会自动触发专属纸面与印章</span>
            </p>
            <ul className="ticket-atlas__grid">
              {themes.map((t) => {
                const n = atlas.counts[t.id] ?? 0;
                return (
                  <li key={t.id} className={`ticket-atlas__card${n === 0 ? ' is-locked' : ''}`} title={t.triggerHint}>
                    <span
                      className="ticket-atlas__swatch"
                      style={{ background: `linear-gradient(180deg, ${t.paperTop}, ${t.paperBottom})`, borderColor: t.accent }}
                    >
                      <span style={{ background: t.accent }} />
                    </span>
                    <strong>{t.name}</strong>
                    <span>
                      <Unbroken text={n > 0 ? `已收藏 ${n} 张` : `待遇见 · ${t.triggerHint}`} />
                    </span>
                  </li>
                );
              })}
            </ul>
          </section>
        )}

        <div className="ticket-spread" data-page={shownPage}>
          {/* The ribbon hangs down the gutter, clear of the cover's words. */}
          <img className="ticket-book__ribbon" src={bookRibbon} alt="" aria-hidden="true" />
          <div className="ticket-page is-left">
            {left ? (
              mounted(left)
            ) : (
              <div className="ticket-page__blank">
                <p className="ticket-page__no">No. 0001</p>
                <p>第一张完整展开的小票，会用纸胶带整整齐齐贴在这一页。</p>
              </div>
            )}
            <footer className="ticket-page__foot">
              {shownPage > 0 ? (
                <button type="button" className="ticket-turn" aria-label="翻到上一页票册" onClick={() => turn(-1)}>
                  {`上一页（第 ${shownPage} 页）`}
                </button>
              ) : (
                <span>
                  <Unbroken text={`第 1 / ${pages} 页（扉页）`} />
                </span>
              )}
            </footer>
          </div>
          <div className="ticket-gutter" aria-hidden="true" />
          <div className="ticket-page is-right">
            {right ? (
              mounted(right)
            ) : (
              <div className="ticket-page__blank is-companion">
                <img src={posePicture('pack', reduced)} alt="" aria-hidden="true" />
                <p>
                  {receipts.length === 0
                    ? '“小挎包已经收拾好啦！去木桥边让我出门走一圈，回来就把小票贴进这本票册里～”'
                    : '“这一页右半边先空着，等我下次顺着木桥替你逛完回来，再贴一张新风景上来～”'}
                </p>
                {onOpenTravel && (
                  <button type="button" className="btn btn--primary btn--small" onClick={onOpenTravel}>
                    去木桥边让它出门
                  </button>
                )}
              </div>
            )}
            <footer className="ticket-page__foot">
              {shownPage < pages - 1 ? (
                <button type="button" className="ticket-turn" aria-label="翻到下一页票册" onClick={() => turn(1)}>
                  {`下一页（第 ${shownPage + 2} 页）`}
                </button>
              ) : (
                <span>
                  <Unbroken text={`已是最后一页 · 共 ${receipts.length} 张小票`} />
                </span>
              )}
            </footer>
          </div>
          {leaf && (
            <div key={leaf.key} className={`ticket-leaf is-${leaf.direction}`} data-testid="ticket-leaf" aria-hidden="true">
              <span>{leaf.label}</span>
            </div>
          )}
        </div>
      </section>
    </div>
  );
}
