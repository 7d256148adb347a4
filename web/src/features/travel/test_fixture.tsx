// A snapshot, a mount and a stand-in receipt kit for the travel page's and
// the ticket book's component tests.

import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import fixed from '../../bridge/mockSnapshot.json';
import type { Snapshot, TripReceiptView } from '../../bridge/snapshot';
import { makeTestBridge, type TestBridge } from '../../bridge/testBridge';
import { AppProvider } from '../../state/AppProvider';
import { useApp } from '../../state/appContext';
import type { PaperTheme, ReceiptKit } from './receipt_kit';

export const NOW = new Date(2025, 2, 12, 10, 0, 0).getTime();

export function tripReceipt(no: number, patch: Partial<TripReceiptView> = {}): TripReceiptView {
  const base = (fixed as unknown as Snapshot).travel.receipts[0];
  return { ...base, no, tripId: `trip_${no}`, tornAt: 1, place: { ...base.place, name: `地点${no}` }, ...patch };
}

export interface TravelPatch {
  readonly travel?: Record<string, unknown>;
  readonly settings?: Record<string, unknown>;
  readonly access?: Record<string, unknown>;
  readonly receipt?: Record<string, unknown>;
  readonly capabilities?: Record<string, unknown>;
  readonly now?: number;
}

/** The development snapshot at NOW, with no trip running and every receipt torn unless patched. */
export function travelSnap(patch: TravelPatch = {}): Snapshot {
  const s = structuredClone(fixed) as unknown as Record<string, any>;
  s.now = patch.now ?? NOW;
  s.travel = { ...s.travel, active: null, introSeen: true, receipts: [tripReceipt(2), tripReceipt(1)], ...patch.travel };
  s.settings = {
    ...s.settings,
    userCity: null,
    ...patch.settings,
    access: { ...s.settings.access, reducedMotion: false, fontScale: 100, ...patch.access },
  };
  s.receipt = { ...s.receipt, active: false, receipt: null, ...patch.receipt };
  s.capabilities = { ...s.capabilities, ...patch.capabilities };
  return s as Snapshot;
}

export function activeTrip(startedAt: number, endsAt: number, patch: Record<string, unknown> = {}) {
  const base = (fixed as unknown as Snapshot).travel.active!;
  return { ...base, id: 'trip_9', status: 'away', startedAt, endsAt, ...patch };
}

export async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function Gate({ children }: { readonly children: ReactNode }) {
  const { snap } = useApp();
  return snap ? <>{children}</> : null;
}

export async function mount(ui: ReactNode, snap: Snapshot, answers: Record<string, unknown> = {}): Promise<TestBridge> {
  const bridge = makeTestBridge({ get_snapshot: snap, take_pending_route: null, update_peek: null, ...answers });
  render(
    <AppProvider surface="main" initialPage="travel" bridgeSource={() => Promise.resolve(bridge)}>
      <Gate>{ui}</Gate>
    </AppProvider>,
  );
  await settle();
  return bridge;
}

export const sent = (bridge: TestBridge, cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

const themes: PaperTheme[] = ['linen', 'gilded', 'rainy'].map((id, i) => ({
  id,
  name: `纸${i}`,
  triggerHint: `提示${i}`,
  paperTop: '#fff',
  paperBottom: '#eee',
  accent: '#333',
  accentSoft: '#ddd',
  ruleColor: '#ccc',
  ledColor: '#0f0',
}));

/** Papers drawn as their place name; the theme is linen, gilded for number 1. */
export function fakeKit(copyable = true): ReceiptKit & { saveReceiptImage: ReturnType<typeof vi.fn>; copyReceiptImage: ReturnType<typeof vi.fn> } {
  const decor = (r: TripReceiptView) => ({ theme: themes[r.no === 1 ? 1 : 0], triggerReason: `理由${r.no}`, isSurprise: r.no === 1 });
  return {
    TripReceiptPaper: ({ receipt, printing }) => (
      <div className="receipt-paper" data-receipt-theme="linen" data-printing={printing || undefined}>
        {receipt.place.name}
      </div>
    ),
    ReceiptPrinter: ({ printing, themeName }) => <div data-testid="printer">{`${printing ? '打印中…' : '小票打印'} ${themeName}`}</div>,
    saveReceiptImage: vi.fn(async () => ({ path: '/pics/vemora-trip.png' })),
    // The shell's clipboard, when handed in, is where the picture goes.
    copyReceiptImage: vi.fn(async (_paper: HTMLElement | null, shell?: ((png: string) => Promise<unknown>) | null) => {
      if (shell) await shell('data:image/png;base64,iVBORw0KGgo=');
      return true;
    }),
    canCopyImages: (shell) => copyable || !!shell,
    themes,
    chooseTripDecor: decor,
    receiptThemeCollection: (receipts) => {
      const counts: Record<string, number> = {};
      for (const r of receipts) counts[decor(r).theme.id] = (counts[decor(r).theme.id] ?? 0) + 1;
      return { counts, unlockedCount: Object.keys(counts).length, totalCount: themes.length };
    },
  };
}
