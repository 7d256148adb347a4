// Away answers and corrections of the care history against the test build
// of the program, reading the store file after each change.

import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser, startServe, type Served } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser();
let served: Served | null = null;
let page: Page | null = null;


interface StoredEvent {
  readonly id: string;
  readonly types: string[];
  readonly confirmedByUser: boolean;
  readonly confirmation: string | null;
  readonly startTime: number;
  readonly endTime: number;
  readonly amountMl: number | null;
  readonly note: string | null;
  readonly backfill: boolean;
  readonly revisions: unknown[];
}

interface Stored {
  readonly events: StoredEvent[];
  readonly ledger: { readonly sourceEventId: string }[];
  readonly away: { readonly inferredEventId: string | null; readonly asked: boolean } | null;
}

interface Snap {
  readonly away: { readonly inferredEventId: string | null; readonly asked: boolean } | null;
  readonly undo: { readonly eventId: string } | null;
}

function origin(s: Served): string {
  return `http://127.0.0.1:${s.port}`;
}

async function testPost(s: Served, path: string, body: unknown): Promise<number> {
  const res = await fetch(`${origin(s)}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Tova-Token': s.token },
    body: JSON.stringify(body),
  });
  await res.text();
  return res.status;
}

async function stored(s: Served): Promise<Stored> {
  return JSON.parse(await readFile(join(s.dataHome, 'com.moravi.desktop', 'mora-vi.json'), 'utf8')) as Stored;
}

async function snapshot(s: Served): Promise<Snap> {
  const { status, body } = await s.ipc('get_snapshot');
  expect(status).toBe(200);
  return body as Snap;
}

async function ok(s: Served, cmd: Parameters<Served['ipc']>[0], args?: Record<string, unknown>): Promise<Snap> {
  const { status, body } = await s.ipc(cmd, args);
  expect(status, JSON.stringify(body)).toBe(200);
  return body as Snap;
}

async function until<T>(what: string, probe: () => Promise<T | null | false>, timeoutMs = 20_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function openSurface(target: Page, s: Served, hash: string): Promise<void> {
  const first = target.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
  await target.goto(`${s.url}${hash}`);
  await first;
}

async function started(): Promise<Served> {
  const s = await startServe();
  await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
  await ok(s, 'complete_onboarding');
  return s;
}

describe('away answers and record corrections against vemora-test --serve', () => {
  it('asks about a 12-minute absence in the bubble, records water, and undo brings the question back', async () => {
    served = await started();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 360, height: 260 });
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await openSurface(page, served, '#cloud');
    await page.locator('.cloud-window[data-preview="0"]').waitFor({ state: 'attached' });

    // The screen is locked for twelve minutes of scripted time, then the
    // user is back at the keyboard.
    expect(await testPost(served, '/test/clock', { advanceMs: 60_000 })).toBe(200);
    expect(await testPost(served, '/test/probe', { sessionLocked: true })).toBe(200);
    expect(await testPost(served, '/test/clock', { advanceMs: 12 * 60_000 })).toBe(200);
    expect(await testPost(served, '/test/probe', { sessionLocked: false, idleMs: 0 })).toBe(200);
    expect(await testPost(served, '/test/clock', { advanceMs: 2_000 })).toBe(200);

    const asked = await snapshot(served);
    expect(asked.away?.asked).toBe(true);
    const eventId = asked.away!.inferredEventId!;
    expect(eventId).toBeTruthy();

    const water = page.getByRole('button', { name: '💧 喝了水' });
    await water.waitFor();
    await water.click();
    await until('the answer to be stored', async () => (await stored(served!)).away === null);

    const answered = (await stored(served)).events.find((e) => e.id === eventId);
    expect(answered?.confirmation).toBe('away');
    expect(answered?.types).toEqual(['water']);
    expect(answered?.confirmedByUser).toBe(true);

    const undone = await ok(served, 'undo_last', { eventId });
    expect(undone.away?.inferredEventId).toBe(eventId);
    expect(undone.away?.asked).toBe(true);
    const back = await stored(served);
    const restored = back.events.find((e) => e.id === eventId);
    expect(restored?.confirmedByUser).toBe(false);
    expect(restored?.types).toEqual([]);
    expect(back.ledger.filter((l) => l.sourceEventId.startsWith(`${eventId}:`))).toEqual([]);
    expect(errors).toEqual([]);
  }, 120_000);

  it('back-fills, revises and deletes a record through /ipc', async () => {
    served = await started();
    const at = Date.now() - 3_600_000;
    const created = await served.ipc('create_backfill', {
      types: ['water'],
      startTime: at,
      endTime: at,
      amountMl: 250,
      operationId: 'op-e2e',
    });
    expect(created.status).toBe(200);
    let file = await stored(served);
    expect(file.events).toHaveLength(1);
    const id = file.events[0].id;
    expect(id).toMatch(/^evt_back_\d+_0\.[0-9a-z]{8}$/);
    expect(file.events[0].confirmation).toBe('backfill');
    expect(file.events[0].backfill).toBe(true);

    // The same operation again records nothing.
    await ok(served, 'create_backfill', { types: ['water'], startTime: at, endTime: at, operationId: 'op-e2e' });
    expect((await stored(served)).events).toHaveLength(1);

    await ok(served, 'revise_event', { id, types: ['water', 'movement'], startTime: at, endTime: at + 60_000, amountMl: 300 });
    file = await stored(served);
    expect(file.events[0].types).toEqual(['water', 'movement']);
    expect(file.events[0].amountMl).toBe(300);
    expect(file.events[0].revisions).toHaveLength(1);

    const refused = await served.ipc('revise_event', { id, types: ['water'], startTime: at, endTime: at, amountMl: 2001 });
    expect(refused).toEqual({ status: 422, body: '单次水量需在 1—2000 毫升之间' });

    await ok(served, 'delete_event', { id });
    file = await stored(served);
    expect(file.events).toEqual([]);
    expect(file.ledger).toEqual([]);
    expect(await served.ipc('delete_event', { id })).toEqual({ status: 422, body: '找不到这条记录' });
  }, 60_000);
});
