// The page's own frame handling fed with the program's real frames: the
// publication history table test (app_tests) writes every frame it sent over
// a changing history (appends, back-fills, revisions, undo, deletions,
// imports merged and in place of the history, deletions by scope, goals and
// reflections) and the state a build from nothing gives after each; here the
// bridge's channel applies them in order and must hold that state each time,
// with the history members it was not sent kept as the very objects it held.

import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { expect, it } from 'vitest';
import type { Snapshot } from '../src/bridge/snapshot';
import { isSnapshotFrame, SnapshotChannel, type SnapshotFrame } from '../src/bridge/snapshotChannel';

interface Step {
  readonly step: string;
  readonly frame: string;
  readonly expected: string;
}

const HISTORY = ['events', 'segments', 'goals', 'reflections'] as const;

async function recordedFrames(): Promise<Step[]> {
  const bin = process.env.VEMORA_BIN;
  if (!bin) throw new Error('VEMORA_BIN must name the vemora program to test against');
  // build/src/vemora beside build/tests/app_tests
  const tests = join(dirname(dirname(bin)), 'tests', 'app_tests');
  const folder = await mkdtemp(join(tmpdir(), 'vemora-frames-'));
  try {
    const out = join(folder, 'frames.json');
    await promisify(execFile)(tests, ['--gtest_filter=PublicationHistoryTest.PublishedSnapshotMatchesAFreshBuildAfterEveryKindOfChange'], {
      env: { ...process.env, VEMORA_FRAMES_OUT: out },
      maxBuffer: 1 << 24,
    });
    return JSON.parse(await readFile(out, 'utf8')) as Step[];
  } finally {
    await rm(folder, { recursive: true, force: true });
  }
}

it('the page holds what a fresh build gives after every kind of change to the history', async () => {
  const steps = await recordedFrames();
  expect(steps.length).toBeGreaterThan(20);
  const held: Snapshot[] = [];
  const channel = new SnapshotChannel(
    () => Promise.reject(new Error('no frame may go missing here')),
    (s) => held.push(s),
  );
  let before: Record<string, unknown> | null = null;
  for (const { step, frame: text, expected } of steps) {
    const frame = JSON.parse(text) as SnapshotFrame;
    expect(isSnapshotFrame(frame), step).toBe(true);
    channel.receive(frame);
    expect(channel.heldSeq, step).toBe(frame.seq);
    const now = channel.current as unknown as Record<string, unknown>;
    expect(now, step).toEqual(JSON.parse(expected));
    if (before && frame.snapshotFrame === 'delta') {
      // A list that changed comes whole or as its changed elements.
      const sent = (key: string) => key in frame.members || key in (frame.lists ?? {});
      for (const key of HISTORY) {
        if (!sent(key)) expect(now[key], `${step}: ${key} kept`).toBe(before[key]);
      }
      const travel = (o: Record<string, unknown>) => (o.travel as { receipts: unknown }).receipts;
      if (!sent('travel.receipts')) expect(travel(now), `${step}: receipts kept`).toBe(travel(before));
    }
    before = now;
  }
  expect(held).toHaveLength(steps.length);
});
