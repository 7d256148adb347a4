// @vitest-environment jsdom
// The home scene with the real ticket book, as the main window puts them
// together: the book is modal like the diary, so Tab stays inside it, the
// scene behind is inert while it is open, and focus goes back to its opener.
// A route to another page closes it.

import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import fixed from '../bridge/mockSnapshot.json';
import type { Snapshot } from '../bridge/snapshot';
import { makeTestBridge } from '../bridge/testBridge';
import { useAppControls, type AppControls } from '../state/appContext';
import { AppProvider } from '../state/AppProvider';
import { HomeScene } from '../features/home/HomeScene';
import { useHomeTestEnv } from '../features/home/test_env';
import { TicketBook } from '../features/travel/TicketBook';

const NOW = new Date(2025, 2, 12, 10, 0, 0).getTime();

function homeSnap(): Snapshot {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  const s = structuredClone(fixed) as any;
  s.now = NOW;
  s.travel = { ...s.travel, active: null };
  s.away = null;
  s.guide = null;
  return s as Snapshot;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

let controls: AppControls;
function Controls() {
  controls = useAppControls();
  return null;
}

async function mount(snap: Snapshot) {
  const bridge = makeTestBridge({ get_snapshot: snap, update_peek: null, take_pending_route: null, get_local_weather: null });
  render(
    <AppProvider surface="main" bridgeSource={() => Promise.resolve(bridge)}>
      <HomeScene param={null} parts={{ TicketBook }} />
      <Controls />
    </AppProvider>,
  );
  await settle();
}

useHomeTestEnv(NOW);

describe('the ticket book over the home scene', () => {
  it('the ticket book keeps Tab inside itself while the scene behind is inert, and gives focus back when it closes', async () => {
    await mount(homeSnap());
    const opener = screen.getByRole('button', { name: '票册' });
    opener.focus();
    fireEvent.click(opener);
    await settle();
    const book = screen.getByRole('dialog', { name: '旅行票册' });
    expect(document.querySelector('.home-scene__behind')!.hasAttribute('inert')).toBe(true);
    const seen = new Set<Element>();
    for (let i = 0; i < 25; i++) {
      fireEvent.keyDown(document.activeElement ?? window, { key: 'Tab', shiftKey: i >= 20 });
      expect(book.contains(document.activeElement)).toBe(true);
      seen.add(document.activeElement!);
    }
    // Every control of the book is reached, none of the scene's.
    expect(seen.size).toBe(book.querySelectorAll('button').length);
    fireEvent.click(within(book).getByRole('button', { name: '合上旅行票册' }));
    await settle();
    expect(document.querySelector('.home-scene__behind')!.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  // The scene stays mounted, inert, under another page's sheet: what lies over
  // it would be drawn over the sheet, with clicks passing to the sheet.
  it('a route to another page closes the ticket book and the tour over the scene', async () => {
    localStorage.removeItem('tova:firstSceneHint');
    await mount(homeSnap());
    fireEvent.click(screen.getByRole('button', { name: '票册' }));
    await settle();
    expect(screen.getByRole('dialog', { name: '旅行票册' })).toBeTruthy();
    act(() => controls.go('settings'));
    await settle();
    expect(screen.queryByRole('dialog', { name: '旅行票册' })).toBeNull();
    act(() => controls.go('life'));
    await settle();
    expect(screen.queryByRole('dialog', { name: '旅行票册' })).toBeNull();
    expect(document.querySelector('.home-scene__behind')!.hasAttribute('inert')).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: '4 步认识小家 →' }));
    expect(screen.getByRole('dialog', { name: '小家新手导览' })).toBeTruthy();
    act(() => controls.go('travel'));
    await settle();
    expect(screen.queryByRole('dialog', { name: '小家新手导览' })).toBeNull();
  });

});
