const FOCUSABLE = [
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  'a[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The elements of a container that Tab may reach, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !(el as HTMLButtonElement).disabled && el.getAttribute('tabindex') !== '-1',
  );
}

/** Moves the focus one step within the container, wrapping at both ends. */
export function cycleFocus(container: HTMLElement, backwards: boolean): void {
  const items = focusableIn(container);
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next: number;
  if (at < 0) next = backwards ? items.length - 1 : 0;
  else next = (at + (backwards ? -1 : 1) + items.length) % items.length;
  items[next].focus();
}
