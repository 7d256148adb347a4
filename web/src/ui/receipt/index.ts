// The receipt papers, their shared parts and the picture export.
import './receipt.css';

export { DailyReceiptPaper, TripReceiptPaper, WeeklyReceiptPaper, themeStyle } from './ReceiptPapers';
export type { DailyReceiptPaperProps, TripReceiptPaperProps, WeeklyReceiptPaperProps } from './ReceiptPapers';
export { ReceiptMotif, ReceiptPrinter, ReceiptRule, ReceiptStamp, type ReceiptPrinterProps } from './ReceiptParts';
export { canCopyImages, copyReceiptImage, renderReceiptCanvas, saveReceiptImage, shellImageCopy, type ShellImageCopy } from './receipt_image';
