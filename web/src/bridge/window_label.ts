// Every window loads the same page; the address fragment says which window
// this is. The back end opens "main", "cloud", "cloud-preview" and "receipt",
// and a fragment may carry switches after a "?" ("#cloud?silent=1").

export type WindowLabel = 'main' | 'cloud' | 'cloud-preview' | 'receipt';

const OTHER_WINDOWS: readonly WindowLabel[] = ['cloud', 'cloud-preview', 'receipt'];

// `hash` is `location.hash`: empty or "#" followed by the fragment. Anything
// that names no other window is the main window.
export function windowLabel(hash: string): WindowLabel {
  const fragment = hash.startsWith('#') ? hash.slice(1) : hash;
  const query = fragment.indexOf('?');
  const name = query < 0 ? fragment : fragment.slice(0, query);
  return OTHER_WINDOWS.find((label) => label === name) ?? 'main';
}
