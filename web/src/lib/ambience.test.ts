import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  AmbiencePlayer,
  CONTEXT_SAMPLE_RATE,
  trimRange,
  type AmbienceDeps,
  type PcmBuffer,
  type SoundFile,
} from './ambience';

// A small imitation of the audio graph: it records every node, connection
// and scheduled value, and decodes "files" that are plain sample arrays.

type Ramp = { kind: string; value: number; at: number };

class FakeParam {
  value: number;
  readonly ramps: Ramp[] = [];
  constructor(value = 1) {
    this.value = value;
  }
  setValueAtTime(value: number, at: number) {
    this.ramps.push({ kind: 'set', value, at });
  }
  linearRampToValueAtTime(value: number, at: number) {
    this.ramps.push({ kind: 'linear', value, at });
  }
  exponentialRampToValueAtTime(value: number, at: number) {
    this.ramps.push({ kind: 'exp', value, at });
  }
  cancelScheduledValues() {}
}

class FakeNode {
  readonly to: unknown[] = [];
  disconnected = false;
  connect(target: unknown) {
    this.to.push(target);
  }
  disconnect() {
    this.disconnected = true;
  }
}

class FakeGain extends FakeNode {
  readonly gain = new FakeParam(1);
}

class FakeSource extends FakeNode {
  buffer: FakeBuffer | null = null;
  loop = false;
  started = false;
  stopped = false;
  start() {
    this.started = true;
  }
  stop() {
    this.stopped = true;
  }
}

class FakeOsc extends FakeNode {
  type = 'sine';
  readonly frequency = new FakeParam(440);
  startAt = -1;
  stopAt = -1;
  start(at: number) {
    this.startAt = at;
  }
  stop(at: number) {
    this.stopAt = at;
  }
}

class FakeBuffer implements PcmBuffer {
  constructor(
    readonly channels: Float32Array[],
    readonly sampleRate: number,
  ) {}
  get length() {
    return this.channels[0].length;
  }
  get numberOfChannels() {
    return this.channels.length;
  }
  getChannelData(c: number) {
    return this.channels[c];
  }
}

class FakeContext {
  state = 'running';
  currentTime = 10;
  readonly destination = { name: 'out' };
  readonly gains: FakeGain[] = [];
  readonly sources: FakeSource[] = [];
  readonly oscs: FakeOsc[] = [];
  constructor(readonly files: Map<ArrayBuffer, FakeBuffer>) {}
  createGain() {
    const g = new FakeGain();
    this.gains.push(g);
    return g;
  }
  createBufferSource() {
    const s = new FakeSource();
    this.sources.push(s);
    return s;
  }
  createOscillator() {
    const o = new FakeOsc();
    this.oscs.push(o);
    return o;
  }
  createBuffer(channels: number, length: number, rate: number) {
    return new FakeBuffer(Array.from({ length: channels }, () => new Float32Array(length)), rate);
  }
  async decodeAudioData(bytes: ArrayBuffer) {
    const buf = this.files.get(bytes);
    if (!buf) throw new Error('bad audio');
    return buf;
  }
  readonly states: string[] = [];
  async resume() {
    this.state = 'running';
    this.states.push('resume');
  }
  async suspend() {
    this.state = 'suspended';
    this.states.push('suspend');
  }
}

const RATE = 1000;

function noise(seconds: number, silentHead = 0, silentTail = 0): FakeBuffer {
  const n = Math.round(seconds * RATE);
  const data = new Float32Array(n);
  for (let i = 0; i < n; i += 1) data[i] = i < silentHead * RATE || i >= n - silentTail * RATE ? 0 : 0.3;
  return new FakeBuffer([data, data.slice()], RATE);
}

interface Rig {
  ctx: FakeContext;
  deps: AmbienceDeps;
  fetched: string[];
  /** Settles the fetch of a file: with a buffer, or with an HTTP status. */
  answer(file: SoundFile, with_: FakeBuffer | number): void;
  timers: { fn: () => void; ms: number }[];
}

function rig(): Rig {
  const files = new Map<ArrayBuffer, FakeBuffer>();
  const ctx = new FakeContext(files);
  const waiting = new Map<string, (r: Response) => void>();
  const fetched: string[] = [];
  const timers: { fn: () => void; ms: number }[] = [];
  const urls = Object.fromEntries(
    ['rain', 'forest', 'sea', 'fire', 'cafe', 'room', 'snow'].map((f) => [f, `/${f}.mp3`]),
  ) as Record<SoundFile, string>;
  return {
    ctx,
    fetched,
    timers,
    deps: {
      makeContext: () => ctx as unknown as AudioContext,
      urls,
      fetch: (url) =>
        new Promise((resolve) => {
          fetched.push(url);
          waiting.set(url, resolve);
        }),
      setTimeout: (fn, ms) => timers.push({ fn, ms }),
    },
    answer(file, with_) {
      const resolve = waiting.get(`/${file}.mp3`)!;
      if (typeof with_ === 'number') {
        resolve({ ok: false, status: with_, arrayBuffer: async () => new ArrayBuffer(0) } as Response);
        return;
      }
      const bytes = new ArrayBuffer(8);
      files.set(bytes, with_);
      resolve({ ok: true, status: 200, arrayBuffer: async () => bytes } as Response);
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let players: AmbiencePlayer[] = [];
function player(deps: AmbienceDeps): AmbiencePlayer {
  const p = new AmbiencePlayer(deps);
  players.push(p);
  return p;
}
afterEach(() => {
  players.forEach((p) => p.stop(0));
  players = [];
});

describe('trimRange', () => {
  it.each([
    ['0.1 s of silence at the start loses only the first 0.06 s', noise(2, 0.1), { start: 60, end: 2000 }],
    ['silence at both ends is cut up to 0.06 s each', noise(2, 0.03, 0.2), { start: 30, end: 1940 }],
    ['a sound without silence stays whole', noise(2), null],
    ['nearly silent throughout: less than 0.5 s would be left, so it stays whole', noise(0.6, 0.06, 0.06), null],
    ['a single sample stays', noise(0.001), null],
  ])('%s', (_name, buffer, expected) => {
    expect(trimRange(buffer)).toEqual(expected);
  });

  it('a frame counts as silent only when every channel is', () => {
    const b = noise(2, 0.1);
    b.channels[1][0] = 0.5; // the right channel starts at once
    expect(trimRange(b)).toBeNull();
  });
});

describe('AmbiencePlayer', () => {
  it('cafe plays its loop and the room tone at 0.22 under one master that fades in', async () => {
    const r = rig();
    const p = player(r.deps);
    p.start('cafe', { volume: 0.5 });
    expect(r.fetched).toEqual(['/cafe.mp3', '/room.mp3']);
    r.answer('cafe', noise(2, 0.1));
    r.answer('room', noise(2));
    await settle();
    await settle();
    const master = r.ctx.gains[0];
    expect(master.to).toEqual([r.ctx.destination]);
    expect(r.ctx.sources.map((s) => [s.loop, s.started])).toEqual([
      [true, true],
      [true, true],
    ]);
    // The cafe at full level feeds the master directly; only the room tone
    // has a gain of its own.
    expect(r.ctx.gains.slice(1).map((g) => [g.gain.value, g.to])).toEqual([[0.22, [master]]]);
    expect(r.ctx.sources.map((s) => s.to)).toEqual([[master], [r.ctx.gains[1]]]);
    // The cafe file was trimmed: its buffer is the copy without the first 0.06 s.
    expect(r.ctx.sources[0].buffer!.length).toBe(1940);
    expect(master.gain.ramps.at(-1)).toEqual({ kind: 'linear', value: 0.5 * 0.32, at: 10 + 1.2 });
  });

  it.each(['rain', 'forest', 'sea', 'fire', 'snow'] as const)(
    '%s is one looping source straight into the master: no gain node that changes no sample',
    async (kind) => {
      const r = rig();
      const p = player(r.deps);
      p.start(kind);
      r.answer(kind, noise(2));
      await settle();
      await settle();
      expect(r.ctx.gains).toHaveLength(1);
      expect(r.ctx.sources.map((s) => [s.loop, s.started, s.to])).toEqual([[true, true, [r.ctx.gains[0]]]]);
      p.stop(0);
      r.timers.at(-1)!.fn();
      expect([r.ctx.sources[0].stopped, r.ctx.sources[0].disconnected, r.ctx.gains[0].disconnected]).toEqual([
        true,
        true,
        true,
      ]);
    },
  );

  it('the same kind again only changes the level; stop(0) still ramps over 0.02 s', async () => {
    const r = rig();
    const p = player(r.deps);
    p.start('rain', { volume: 0.5 });
    r.answer('rain', noise(2));
    await settle();
    await settle();
    p.start('rain', { volume: 1 });
    expect(r.ctx.sources).toHaveLength(1);
    expect(r.ctx.gains[0].gain.ramps.at(-1)).toEqual({ kind: 'linear', value: 0.32, at: 10 + 0.45 });
    p.stop(0);
    expect(r.ctx.gains[0].gain.ramps.at(-1)).toEqual({ kind: 'linear', value: 0, at: 10 + 0.02 });
    expect(r.timers.at(-1)!.ms).toBeCloseTo(100);
    r.timers.at(-1)!.fn();
    expect(r.ctx.sources[0].stopped).toBe(true);
    expect(r.ctx.gains[0].disconnected).toBe(true);
    expect(p.isPlaying).toBe(false);
  });

  it('a second player fades the first out over 400 ms', async () => {
    const r = rig();
    const first = player(r.deps);
    first.start('forest');
    r.answer('forest', noise(2));
    await settle();
    await settle();
    const second = player(r.deps);
    second.start('fire');
    expect(first.isPlaying).toBe(false);
    expect(r.ctx.gains[0].gain.ramps.at(-1)).toEqual({ kind: 'linear', value: 0, at: 10 + 0.4 });
    expect(second.isPlaying).toBe(true);
  });

  it('a load that ends after stop is dropped', async () => {
    const r = rig();
    const p = player(r.deps);
    p.start('sea');
    p.stop();
    r.answer('sea', noise(2));
    await settle();
    await settle();
    expect(r.ctx.sources).toHaveLength(0);
    expect(p.isPlaying).toBe(false);
  });

  it('a failed fetch of every layer reports "音频加载失败：{status}", and a later start tries again', async () => {
    const r = rig();
    const p = player(r.deps);
    const onUnavailable = vi.fn();
    p.start('snow', { onUnavailable });
    r.answer('snow', 404);
    await settle();
    await settle();
    expect(onUnavailable).toHaveBeenCalledWith('音频加载失败：404');
    expect(p.isPlaying).toBe(false);
    expect(r.ctx.gains[0].disconnected).toBe(true);
    p.start('snow');
    expect(r.fetched).toEqual(['/snow.mp3', '/snow.mp3']);
  });

  it('the cafe plays the layer that loaded when the other fails', async () => {
    const r = rig();
    const p = player(r.deps);
    const onUnavailable = vi.fn();
    p.start('cafe', { onUnavailable });
    r.answer('cafe', noise(2));
    r.answer('room', 500);
    await settle();
    await settle();
    expect(r.ctx.sources).toHaveLength(1);
    expect(onUnavailable).not.toHaveBeenCalled();
  });

  it('without audio in the web view the caller hears of it at once', () => {
    const p = player({ makeContext: () => null });
    const onUnavailable = vi.fn();
    p.start('rain', { onUnavailable });
    expect(onUnavailable).toHaveBeenCalledTimes(1);
    expect(p.isPlaying).toBe(false);
  });

  it('the wake chime: two notes with their octaves, straight to the output', () => {
    const r = rig();
    const p = player(r.deps);
    p.playWakeChime();
    expect(r.ctx.oscs.map((o) => [o.frequency.value, +o.startAt.toFixed(2), +o.stopAt.toFixed(2)])).toEqual([
      [392, 10.06, 12.01],
      [784, 10.06, 12.01],
      [493.88, 10.74, 13.09],
      [987.77, 10.74, 13.09],
    ]);
    const noteGains = r.ctx.gains.filter((g) => g.to[0] === r.ctx.destination);
    expect(noteGains.map((g) => g.gain.ramps.map((x) => [x.kind, x.value, +x.at.toFixed(2)]))).toEqual([
      [
        ['set', 0.0001, 10.06],
        ['linear', 0.055, 10.2],
        ['exp', 0.0001, 11.96],
      ],
      [
        ['set', 0.0001, 10.74],
        ['linear', 0.048, 10.88],
        ['exp', 0.0001, 13.04],
      ],
    ]);
    expect(r.ctx.gains.filter((g) => g.gain.value === 0.18)).toHaveLength(2);
    expect(r.timers.map((t) => Math.round(t.ms))).toEqual([2160, 3240]);
    p.setMuted(true);
    p.playWakeChime();
    expect(r.ctx.oscs).toHaveLength(4);
  });
});

describe('the audio context rests while nothing can be heard', () => {
  /** Runs the timers set so far (and only those), as their time comes. */
  const runTimers = (r: Rig) => r.timers.splice(0).forEach((t) => t.fn());

  async function sounding(r: Rig, p: AmbiencePlayer, options = {}) {
    p.start('rain', options);
    r.answer('rain', noise(2));
    await settle();
    await settle();
  }

  it('is suspended once a stop has faded, stays running when a start came first, and wakes for the next start', async () => {
    const r = rig();
    const p = player(r.deps);
    await sounding(r, p);
    expect(r.ctx.state).toBe('running');
    p.stop(600);
    // Still fading: the fade must be heard to its end.
    expect(r.ctx.states).toEqual([]);
    runTimers(r);
    expect(r.ctx.states).toEqual(['suspend']);
    p.start('sea');
    expect(r.ctx.states).toEqual(['suspend', 'resume']);
    // A stop and a start before the first fade's end: the old fade's clean-up
    // must not silence the new sound.
    p.stop(600);
    p.start('forest');
    runTimers(r);
    expect(r.ctx.state).toBe('running');
    expect(r.ctx.states).toEqual(['suspend', 'resume']);
  });

  it('is suspended after a mute has ramped down and resumed by the unmute; a muted start never keeps it running', async () => {
    const r = rig();
    const p = player(r.deps);
    await sounding(r, p);
    p.setMuted(true);
    expect(r.ctx.state).toBe('running');
    runTimers(r);
    expect(r.ctx.state).toBe('suspended');
    p.setMuted(false);
    expect(r.ctx.state).toBe('running');
    expect(r.ctx.gains[0].gain.ramps.at(-1)).toEqual({ kind: 'linear', value: 0.55 * 0.32, at: 10 + 0.25 });
    // Muted again and unmuted before the ramp's end: it keeps running.
    p.setMuted(true);
    p.setMuted(false);
    runTimers(r);
    expect(r.ctx.state).toBe('running');

    const q = rig();
    const muted = player(q.deps);
    await sounding(q, muted, { muted: true });
    expect(muted.isPlaying).toBe(true);
    expect(q.ctx.state).toBe('suspended');
  });

  it('lets the wake chime ring out before resting', () => {
    const r = rig();
    const p = player(r.deps);
    r.ctx.state = 'suspended';
    p.playWakeChime();
    expect(r.ctx.state).toBe('running');
    // The first note's clean-up: the second still rings.
    r.timers.shift()!.fn();
    expect(r.ctx.state).toBe('running');
    r.timers.shift()!.fn();
    expect(r.ctx.state).toBe('suspended');
  });

  it('runs at the sound files\' 32 kHz, or at the engine\'s own rate when it refuses that', () => {
    const made: unknown[] = [];
    const original = (globalThis as { AudioContext?: unknown }).AudioContext;
    let refuse = false;
    class Ctx {
      state = 'running';
      constructor(options?: unknown) {
        if (options && refuse) throw new Error('NotSupportedError');
        made.push(options);
      }
    }
    (globalThis as { AudioContext?: unknown }).AudioContext = Ctx;
    try {
      const onUnavailable = vi.fn();
      player({}).start('rain', { onUnavailable });
      refuse = true;
      player({}).start('rain', { onUnavailable });
    } finally {
      (globalThis as { AudioContext?: unknown }).AudioContext = original;
    }
    expect(made).toEqual([{ sampleRate: CONTEXT_SAMPLE_RATE }, undefined]);
    expect(CONTEXT_SAMPLE_RATE).toBe(32000);
  });
});
