// The main window's page on the home scene, against the test build with
// onboarding done: where the tests that measure or press what the page draws
// begin. The page and the program are ended by `useBrowser` after each test.

import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { expect } from 'vitest';
import type { Page } from 'playwright-core';
import { quitKeepingData, startServe, testPost, until, type Browser, type Served } from './serve';

export interface OpenedMain {
  readonly s: Served;
  readonly p: Page;
  /** Errors the page threw, to be found empty at the test's end. */
  readonly errors: string[];
}

/** The program's store file as read, to be changed by a test before a start. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type StoredDocument = Record<string, any>;

export interface MainPageOptions {
  /** Settings saved after onboarding, by section and key: `{ work: { mode: 'unlimited' } }`. */
  readonly settings?: Record<string, Record<string, unknown>>;
  /** Changes the stored document before the page opens (the program is
   * started again on it), for what only stored data brings. */
  readonly store?: (doc: StoredDocument) => void;
}

async function startedWithProbe(dataHome?: string): Promise<Served> {
  const s = await startServe(dataHome ? { dataHome } : {});
  await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
  return s;
}

/** The program past onboarding, and a page of `size` on its home scene. */
export async function openMainPage(browser: Browser, size: { width: number; height: number }, options: MainPageOptions = {}): Promise<OpenedMain> {
  let s = await startedWithProbe();
  expect((await s.ipc('complete_onboarding')).status).toBe(200);
  if (options.settings) {
    const { settings } = (await s.ipc('get_snapshot')).body as { settings: Record<string, Record<string, unknown>> };
    const next = { ...settings };
    for (const [section, values] of Object.entries(options.settings)) next[section] = { ...settings[section], ...values };
    expect((await s.ipc('save_settings', { settings: next })).status).toBe(200);
  }
  if (options.store) {
    // The first program's stop (after the test) removes the folder.
    await quitKeepingData(s);
    const file = join(s.dataHome, 'com.moravi.desktop', 'mora-vi.json');
    const doc = JSON.parse(await readFile(file, 'utf8'));
    options.store(doc);
    await writeFile(file, JSON.stringify(doc, null, 2), { mode: 0o600 });
    s = await startedWithProbe(s.dataHome);
  }
  const p = await browser.context.newPage();
  await p.setViewportSize(size);
  const errors: string[] = [];
  p.on('pageerror', (e) => errors.push(e.message));
  // The welcome bubble and the rest note stay out of the way of the test.
  await p.addInitScript(() => {
    localStorage.setItem('tova:firstSceneHint', 'dismissed');
    localStorage.setItem('tova:restPrefs', JSON.stringify({ seen: true }));
  });
  const first = p.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
  await p.goto(`${s.url}#main`);
  await first;
  await p.locator('.home-scene').waitFor();
  return { s, p, errors };
}
