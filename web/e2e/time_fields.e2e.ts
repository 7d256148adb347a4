// The settings' time fields in a browser whose language is English, whose own
// time fields would read "09:00 AM": they show and take HH:MM in 24 hours.

import { describe, expect, it } from 'vitest';
import { useBrowser, startServe, testPost, until } from './serve';

if (process.env.VEMORA_TEST_BIN) process.env.VEMORA_BIN = process.env.VEMORA_TEST_BIN;

const browser = useBrowser(undefined, ['--lang=en-US']);

interface AxNode {
  readonly name?: { readonly value?: unknown };
  readonly value?: { readonly value?: unknown };
}

describe('time fields in an English browser', () => {
  it('show the working hours as HH:MM in 24 hours and take a typed time', async () => {
    const s = await startServe();
    await until('the test endpoints', async () => (await testPost(s, '/test/probe', { idleMs: 0 })) === 200);
    expect((await s.ipc('complete_onboarding')).status).toBe(200);
    const { settings } = (await s.ipc('get_snapshot')).body as { settings: Record<string, Record<string, unknown>> };
    const work = { ...settings.work, mode: 'schedule', days: [1, 2, 3, 4, 5], ranges: [{ start: '09:00', end: '18:00', crossMidnight: false }] };
    expect((await s.ipc('save_settings', { settings: { ...settings, work } })).status).toBe(200);

    const p = await browser.context.newPage();
    await p.setViewportSize({ width: 960, height: 640 });
    const errors: string[] = [];
    p.on('pageerror', (e) => errors.push(e.message));
    expect(await p.evaluate(() => navigator.language)).toBe('en-US');
    const first = p.waitForResponse((r) => r.url().includes('/ipc/get_snapshot'), { timeout: 20_000 });
    await p.goto(`${s.url}#main`);
    await first;
    expect((await s.ipc('open_main', { page: 'settings', param: 'work' })).status).toBe(200);
    const start = p.getByRole('textbox', { name: '时间段 1 开始时间' });
    const end = p.getByRole('textbox', { name: '时间段 1 结束时间' });
    await start.waitFor();
    expect(await start.inputValue()).toBe('09:00');
    expect(await end.inputValue()).toBe('18:00');
    // What the page shows to anyone, as its accessibility tree reads it: no AM or PM.
    const cdp = await p.context().newCDPSession(p);
    const { nodes } = (await cdp.send('Accessibility.getFullAXTree')) as { nodes: AxNode[] };
    const words = nodes.flatMap((n) => [n.name?.value, n.value?.value]).filter((w): w is string => typeof w === 'string');
    expect(words.filter((w) => /\b(AM|PM)\b/.test(w))).toEqual([]);

    await end.fill('1830');
    await end.blur();
    expect(await end.inputValue()).toBe('18:30');
    // A time that is not one goes back to the last good one.
    await start.fill('9 AM');
    await start.blur();
    expect(await start.inputValue()).toBe('09:00');
    const saved = p.waitForRequest((r) => r.url().includes('/ipc/save_settings'));
    await p.getByRole('button', { name: /^保存/ }).first().click();
    const body = JSON.parse((await saved).postData() ?? '{}') as { settings: { work: { ranges: { start: string; end: string }[] } } };
    expect(body.settings.work.ranges[0]).toMatchObject({ start: '09:00', end: '18:30' });
    expect(errors).toEqual([]);
  }, 120_000);
});
