// Keyboard focus inside a modal region: which elements take part in Tab
// order, and moving the focus round them.

const FOCUSABLE = [
  'button',
  'a[href]',
  'input',
  'select',
  'textarea',
  '[tabindex]',
].join(', ');

function isVisible(el: HTMLElement): boolean {
  if (el.closest('[hidden], [inert]')) return false;
  // Browsers tell real visibility; a document without layout (tests) only
  // knows the hidden and inert marks.
  const check = (el as HTMLElement & { checkVisibility?: (o?: object) => boolean }).checkVisibility;
  return typeof check === 'function' ? check.call(el, { visibilityProperty: true }) : true;
}

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => {
    if ((el as HTMLButtonElement).disabled) return false;
    if (el.getAttribute('tabindex') === '-1') return false;
    return isVisible(el);
  });
}

// Tab and Shift+Tab go round the region's elements; a focus outside it is
// brought to the first (the last with Shift).
export function cycleFocus(root: HTMLElement, backwards: boolean): void {
  const items = focusableIn(root);
  if (items.length === 0) return;
  const at = items.indexOf(document.activeElement as HTMLElement);
  let next: HTMLElement;
  if (at < 0) next = backwards ? items[items.length - 1] : items[0];
  else next = items[(at + (backwards ? -1 : 1) + items.length) % items.length];
  next.focus();
}
