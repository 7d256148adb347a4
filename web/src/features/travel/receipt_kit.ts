// What the travel page and the ticket book use of the receipt papers: the
// papers, their picture export and the choice of paper theme, gathered in one
// kit so the pages' tests can hand in plain stand-ins.

import type { ComponentType } from 'react';
import type { TripReceiptView } from '../../bridge/snapshot';
import type { CommandArgs, CommandName } from '../../bridge/commands';
import { chooseTripDecor, receiptThemeCollection } from '../../lib/receipt_decor';
import { receiptThemes } from '../../lib/receipt_themes';
import { canCopyImages, copyReceiptImage, ReceiptPrinter, saveReceiptImage, TripReceiptPaper, type ShellImageCopy } from '../../ui/receipt';

export type { ShellImageCopy };

export interface TripPaperProps {
  readonly receipt: TripReceiptView;
  readonly printing: boolean;
  readonly themePreference?: string | null;
}

export interface PrinterProps {
  readonly printing: boolean;
  readonly compact?: boolean;
  readonly label?: string;
  readonly ledColor: string;
  readonly themeName: string;
  readonly isSurprise: boolean;
}

/** What the book and the overlay read of a paper theme. */
export interface PaperTheme {
  readonly id: string;
  readonly name: string;
  readonly triggerHint: string;
  readonly paperTop: string;
  readonly paperBottom: string;
  readonly accent: string;
  readonly accentSoft: string;
  readonly ruleColor: string;
  readonly ledColor: string;
}

/** The theme a receipt is printed in, and why. */
export interface PaperDecor {
  readonly theme: PaperTheme;
  readonly triggerReason: string;
  readonly isSurprise: boolean;
}

export interface ThemeCollection {
  readonly counts: Readonly<Partial<Record<string, number>>>;
  readonly unlockedCount: number;
  readonly totalCount: number;
}

export type InvokeFn = (cmd: CommandName, args?: CommandArgs) => Promise<unknown>;

export interface ReceiptKit {
  readonly TripReceiptPaper: ComponentType<TripPaperProps>;
  readonly ReceiptPrinter: ComponentType<PrinterProps>;
  saveReceiptImage(paper: HTMLElement | null, invoke: InvokeFn, options: { filename: string }): Promise<{ path: unknown }>;
  /** `shell` is the desktop shell's picture clipboard, when it has one. */
  copyReceiptImage(paper: HTMLElement | null, shell?: ShellImageCopy | null): Promise<boolean>;
  canCopyImages(shell?: ShellImageCopy | null): boolean;
  /** Every paper theme, in the order the atlas shows them. */
  readonly themes: readonly PaperTheme[];
  chooseTripDecor(receipt: TripReceiptView, preference?: string | null): PaperDecor;
  receiptThemeCollection(receipts: readonly TripReceiptView[], preference?: string | null): ThemeCollection;
}

/** The paper element inside a mount: the paper itself is marked "receipt-paper". */
export function paperIn(mount: HTMLElement | null): HTMLElement | null {
  if (!mount) return null;
  return mount.querySelector<HTMLElement>('.receipt-paper') ?? mount.querySelector<HTMLElement>('[data-receipt-theme]');
}

/** The real papers and export. */
export const receiptKit: ReceiptKit = {
  TripReceiptPaper,
  ReceiptPrinter,
  saveReceiptImage: (paper, invoke, { filename }) => saveReceiptImage(paper, invoke, { filename }),
  copyReceiptImage,
  canCopyImages,
  themes: receiptThemes,
  chooseTripDecor,
  receiptThemeCollection,
};
