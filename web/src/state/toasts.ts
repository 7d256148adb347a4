export type ToastKind = 'info' | 'success' | 'error';

export interface ToastAction {
  readonly label: string;
  readonly onClick: () => void;
}

export interface Toast {
  readonly id: number;
  readonly text: string;
  readonly kind: ToastKind;
  readonly action?: ToastAction;
}

/** At most three toasts stay on screen; a new one pushes out the oldest. */
export const MAX_TOASTS = 3;
export const TOAST_MS = 4000;

export function pushToast(shown: readonly Toast[], toast: Toast): Toast[] {
  return [...shown.slice(-(MAX_TOASTS - 1)), toast];
}

export function dropToast(shown: readonly Toast[], id: number): Toast[] {
  return shown.filter((t) => t.id !== id);
}

/** The text an error toast shows for a failed command. */
export { failureText } from '../lib/failure_text';
