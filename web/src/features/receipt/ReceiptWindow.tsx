// The receipt window: a little printer prints the receipt the back end put
// into its slot; the user tears it off, saves or copies it as a picture, or
// opens the ticket book.

import { useEffect, useMemo, useRef, useState } from 'react';
import { chooseDailyDecor, chooseTripDecor, chooseWeeklyDecor } from '../../lib/receipt_decor';
import { useApp } from '../../state/appContext';
import {
  DailyReceiptPaper,
  ReceiptPrinter,
  TripReceiptPaper,
  WeeklyReceiptPaper,
  canCopyImages,
  copyReceiptImage,
  saveReceiptImage,
  shellImageCopy,
} from '../../ui/receipt';
import { currentReceipt, printKey, PRINTER_LABEL, receiptFileName, TEAR_LABEL, type ShownReceipt } from './model';
import './receipt_window.css';

const PRINT_MS = 2800;
const LEAVE_MS = 480;

export function ReceiptWindow() {
  const { snap, invoke, toast } = useApp();
  const reduced = snap?.settings.access?.reducedMotion ?? false;
  const preference = snap?.settings.desktop?.receiptTheme ?? 'auto';
  const profile = snap?.settings.profile ?? null;
  const current = currentReceipt(snap?.receipt);
  const active = snap?.receipt?.active ?? false;

  // Kept so the paper stays while it is torn off after the slots emptied.
  const lastShown = useRef<ShownReceipt | null>(null);
  const [printing, setPrinting] = useState(false);
  const [lastPrintKey, setLastPrintKey] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);
  const [saving, setSaving] = useState(false);
  const [copying, setCopying] = useState(false);
  const imageClipboard = !!snap?.capabilities?.imageClipboard;
  const shellCopy = useMemo(() => shellImageCopy({ imageClipboard }, invoke), [imageClipboard, invoke]);
  const canCopy = useMemo(() => canCopyImages(shellCopy), [shellCopy]);
  const printTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const leaveTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const busy = useRef({ saving: false, copying: false, leaving: false });

  // A receipt that comes while the last one is torn off waits until the tear
  // has ended: it never shows, nor starts printing, inside the leaving paper.
  const incoming = leaving ? null : current;
  if (incoming) lastShown.current = incoming;
  const shown = incoming ?? lastShown.current;
  const key = printKey(incoming);

  useEffect(() => {
    if (!key || key === lastPrintKey) return;
    setLastPrintKey(key);
    if (printTimer.current) clearTimeout(printTimer.current);
    printTimer.current = null;
    if (reduced) {
      setPrinting(false);
      return;
    }
    setPrinting(true);
    printTimer.current = setTimeout(() => {
      printTimer.current = null;
      setPrinting(false);
    }, PRINT_MS);
  }, [key, lastPrintKey, reduced]);

  useEffect(
    () => () => {
      if (printTimer.current) clearTimeout(printTimer.current);
      if (leaveTimer.current) clearTimeout(leaveTimer.current);
    },
    [],
  );

  // The program brings the window up only over a receipt drawn here whole,
  // after the last tear has ended: the page tells it which receipt it shows
  // each time that changes, none ("") once a tear starts or the slot
  // empties, so the program always knows what a shown window would show.
  const drawnKey = active ? key : '';
  const toldKey = useRef('');
  useEffect(() => {
    if (drawnKey === toldKey.current) return;
    toldKey.current = drawnKey;
    invoke('receipt_drawn', { key: drawnKey }).catch(() => undefined);
  }, [drawnKey, invoke]);

  const isPrinting = printing || (!reduced && key !== '' && key !== lastPrintKey);

  if ((!active && !leaving) || !shown) return <div className="receipt-window is-empty" />;

  const paperEl = () => stage.current?.querySelector<HTMLElement>('.receipt-paper') ?? null;

  const dismiss = (torn: boolean) => {
    if (busy.current.leaving || !shown) return;
    busy.current.leaving = true;
    setLeaving(true);
    invoke('receipt_dismiss', { torn }).catch(() => undefined);
    leaveTimer.current = setTimeout(() => {
      leaveTimer.current = null;
      busy.current.leaving = false;
      lastShown.current = null;
      setLeaving(false);
    }, LEAVE_MS);
  };

  const save = async () => {
    if (busy.current.saving) return;
    busy.current.saving = true;
    setSaving(true);
    try {
      const { path } = await saveReceiptImage(paperEl(), invoke, { filename: receiptFileName(shown) });
      toast('已保存小票图片', 'success', {
        label: '在文件夹中显示',
        onClick: () => void invoke('receipt_reveal_image', { path }).catch(() => undefined),
      });
    } catch {
      toast('保存图片失败，请重试', 'error');
    } finally {
      busy.current.saving = false;
      setSaving(false);
    }
  };

  const copy = async () => {
    if (busy.current.copying) return;
    busy.current.copying = true;
    setCopying(true);
    try {
      if (await copyReceiptImage(paperEl(), shellCopy)) toast('已复制小票图片', 'success');
      else toast('当前环境暂不支持复制图片', 'info');
    } catch {
      toast('复制图片失败，请试试保存图片', 'error');
    } finally {
      busy.current.copying = false;
      setCopying(false);
    }
  };

  const openBook = async () => {
    try {
      await invoke('open_main');
    } catch {
      // The ticket book is a convenience; the receipt is still torn off.
    }
    invoke('receipt_dismiss', { torn: true }).catch(() => undefined);
  };

  const decor =
    shown.kind === 'weekly'
      ? chooseWeeklyDecor(shown.weekly, preference)
      : shown.kind === 'trip'
        ? chooseTripDecor(shown.trip, preference)
        : chooseDailyDecor(shown.daily, shown.kind === 'offwork', preference, profile);

  const paper =
    shown.kind === 'weekly' ? (
      <WeeklyReceiptPaper summary={shown.weekly} printing={isPrinting} themePreference={preference} />
    ) : shown.kind === 'trip' ? (
      <TripReceiptPaper receipt={shown.trip} printing={isPrinting} themePreference={preference} />
    ) : (
      <DailyReceiptPaper summary={shown.daily} printing={isPrinting} mode={shown.kind} profile={profile} themePreference={preference} />
    );

  const cls = ['receipt-window', leaving ? 'is-leaving' : '', reduced ? 'is-reduced' : ''].filter(Boolean).join(' ');
  return (
    <div className={cls} data-receipt-kind={shown.kind}>
      <div className="receipt-window-stage" ref={stage}>
        <ReceiptPrinter
          printing={isPrinting}
          compact
          label={PRINTER_LABEL[shown.kind]}
          ledColor={decor.theme.ledColor}
          themeName={decor.theme.name}
          isSurprise={decor.isSurprise}
        />
        <div className={isPrinting ? 'rc-feed is-printing' : 'rc-feed'}>{paper}</div>
      </div>
      {!isPrinting && (
        <div className="receipt-window-actions" role="group" aria-label="小票操作">
          <button type="button" className="rw-btn is-primary" onClick={() => dismiss(shown.kind !== 'yesterday')}>
            {TEAR_LABEL[shown.kind]}
          </button>
          <button type="button" className="rw-btn" onClick={() => void save()} disabled={saving}>
            {saving ? '保存中…' : '保存小票图片'}
          </button>
          {canCopy && (
            <button type="button" className="rw-btn" onClick={() => void copy()} disabled={copying}>
              {copying ? '复制中…' : '复制图片'}
            </button>
          )}
          {shown.kind === 'trip' && (
            <button type="button" className="rw-btn" onClick={() => void openBook()}>
              在小票册里看
            </button>
          )}
        </div>
      )}
    </div>
  );
}
