// @vitest-environment jsdom
// React listens at its root and at each portal's container for every event
// it knows. The containers the page mounts on must never listen for an
// animation's loop (that would wake the page at every loop of every
// decoration), while every event the interface uses still reaches it.
import { act, useState } from 'react';
import { createPortal } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { QUIET_EVENTS, quietLoops } from './quietLoops';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Decorated({ onEnd, onClick }: { readonly onEnd: () => void; readonly onClick: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <span className="loop" onAnimationEnd={onEnd} />
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      {open &&
        createPortal(
          <button type="button" className="in-portal" onClick={onClick}>
            inside
          </button>,
          document.body,
        )}
    </>
  );
}

describe('quietLoops', () => {
  const added = vi.spyOn(EventTarget.prototype, 'addEventListener');
  afterEach(() => {
    added.mockClear();
    document.body.innerHTML = '';
  });

  it('keeps the root and the portals from listening for loops, and every other event working', async () => {
    const container = document.createElement('div');
    document.body.append(container);
    quietLoops(container);
    quietLoops(document.body);
    const onEnd = vi.fn();
    const onClick = vi.fn();
    const root = createRoot(container);
    await act(async () => root.render(<Decorated onEnd={onEnd} onClick={onClick} />));
    await act(async () => container.querySelector('button')!.click());
    const portal = document.body.querySelector<HTMLButtonElement>('.in-portal')!;
    await act(async () => portal.click());

    const types = added.mock.calls.map(([type]) => type);
    // React did listen, on the root and on the portal's container...
    expect(types).toContain('animationend');
    expect(types).toContain('click');
    // ...but never for a loop.
    for (const type of QUIET_EVENTS) expect(types).not.toContain(type);

    const loop = container.querySelector('.loop')!;
    loop.dispatchEvent(new Event('animationend', { bubbles: true }));
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(onClick).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
  });

  it('leaves other targets as they are', () => {
    const other = document.createElement('div');
    const heard = vi.fn();
    other.addEventListener('animationiteration', heard);
    other.dispatchEvent(new Event('animationiteration'));
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

// A handler for a loop would never be called: the interface must not rely on one.
it('no component listens for an animation loop', () => {
  const src = join(__dirname, '..');
  const offenders: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && /onAnimationIteration|['"]animationiteration['"]/.test(readFileSync(path, 'utf8')) && !path.endsWith('quietLoops.ts'))
        offenders.push(path);
    }
  };
  walk(src);
  expect(offenders).toEqual([]);
});
