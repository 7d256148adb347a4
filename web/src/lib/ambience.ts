// The looping nature sounds under the home scene and the rest nook, and the
// soft two-note chime that ends an eye rest. Sounds are decoded once per page
// into buffers and looped by the audio graph itself (a media element leaves a
// gap at its loop point); the few milliseconds of silence an MP3 carries at
// each end are cut so the loop joins cleanly. Only one player of the page
// sounds at a time.
//
// An audio context that runs hands a small block of samples to the sound
// output hundreds of times a second, silent or not, and each hand-over wakes
// two of the web view's threads: so the context runs at the sound files' own
// rate (fewer blocks a second than the usual 44.1 kHz, nothing lost) and is
// suspended whenever nothing of this player can be heard (stopped, muted, and
// no chime ringing), to be resumed by the next sound.

import cafeMp3 from '../assets/sounds/cafe.mp3';
import fireMp3 from '../assets/sounds/fire.mp3';
import forestMp3 from '../assets/sounds/forest.mp3';
import rainMp3 from '../assets/sounds/rain.mp3';
import roomMp3 from '../assets/sounds/room.mp3';
import seaMp3 from '../assets/sounds/sea.mp3';
import snowMp3 from '../assets/sounds/snow.mp3';

export type AmbienceKind = 'rain' | 'forest' | 'sea' | 'fire' | 'cafe' | 'snow';

export const soundFiles = {
  rain: rainMp3,
  forest: forestMp3,
  sea: seaMp3,
  fire: fireMp3,
  cafe: cafeMp3,
  room: roomMp3,
  snow: snowMp3,
} as const;

export type SoundFile = keyof typeof soundFiles;

export interface SoundLayer {
  readonly file: SoundFile;
  readonly gain: number;
}

/** What each ambience is made of; the cafe has the room's tone laid under it. */
export const soundTable: Readonly<Record<AmbienceKind, readonly SoundLayer[]>> = {
  rain: [{ file: 'rain', gain: 1 }],
  forest: [{ file: 'forest', gain: 1 }],
  sea: [{ file: 'sea', gain: 1 }],
  fire: [{ file: 'fire', gain: 1 }],
  cafe: [
    { file: 'cafe', gain: 1 },
    { file: 'room', gain: 0.22 },
  ],
  snow: [{ file: 'snow', gain: 1 }],
};

export const FADE_IN_S = 1.2;
export const DEFAULT_FADE_OUT_MS = 600;
/** The master level at full volume: ambience sits well under speech and chimes. */
export const MASTER_SCALE = 0.32;
export const SILENCE_LEVEL = 1 / 512;
export const SILENCE_WINDOW_S = 0.06;
export const MIN_TRIMMED_S = 0.5;
/** How long another player's sound takes to fade when this one starts. */
export const HANDOVER_FADE_MS = 400;
/**
 * The rate the audio context runs at: that of the sound files. The chime's
 * notes and their octaves lie far below its upper limit of 16 kHz.
 */
export const CONTEXT_SAMPLE_RATE = 32_000;
/** How long a mute takes to reach silence. */
const MUTE_RAMP_S = 0.25;
/** Time given to a ramp's end before the context is let rest. */
const SETTLE_MS = 80;

/** The part of a buffer the trimming needs, so tests can hand in plain arrays. */
export interface PcmBuffer {
  readonly sampleRate: number;
  readonly length: number;
  readonly numberOfChannels: number;
  getChannelData(channel: number): Float32Array;
}

/**
 * Cuts the silent frames at each end, at most 0.06 s from either. Nothing is
 * cut from a buffer under two samples, and a buffer that would be left
 * shorter than half a second is kept whole (it is silence, not a gap).
 * Returns the frame range to keep, or null to keep the buffer as it is.
 */
export function trimRange(buffer: PcmBuffer): { start: number; end: number } | null {
  const n = buffer.length;
  if (n < 2) return null;
  const window = Math.floor(buffer.sampleRate * SILENCE_WINDOW_S);
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
  const silent = (i: number) => channels.every((data) => Math.abs(data[i]) <= SILENCE_LEVEL);
  let start = 0;
  while (start < window && start < n && silent(start)) start += 1;
  let end = n;
  while (n - end < window && end > start && silent(end - 1)) end -= 1;
  if (start === 0 && end === n) return null;
  if (end - start < buffer.sampleRate * MIN_TRIMMED_S) return null;
  return { start, end };
}

/** A copy of the buffer without its silent ends (the buffer itself when nothing is cut). */
export function trimSilence(ctx: BaseAudioContext, buffer: AudioBuffer): AudioBuffer {
  const range = trimRange(buffer);
  if (!range) return buffer;
  const out = ctx.createBuffer(buffer.numberOfChannels, range.end - range.start, buffer.sampleRate);
  for (let c = 0; c < buffer.numberOfChannels; c += 1) {
    out.getChannelData(c).set(buffer.getChannelData(c).subarray(range.start, range.end));
  }
  return out;
}

export interface StartOptions {
  readonly volume?: number;
  readonly muted?: boolean;
  /** Called when the sound cannot play: no audio in the web view, or no layer loaded. */
  readonly onUnavailable?: (reason: string) => void;
}

export interface AmbienceDeps {
  /** Makes the audio context; null when the web view has no audio. */
  readonly makeContext?: () => AudioContext | null;
  readonly fetch?: (url: string) => Promise<Response>;
  readonly urls?: Readonly<Record<SoundFile, string>>;
  readonly setTimeout?: (fn: () => void, ms: number) => unknown;
}

function defaultContext(): AudioContext | null {
  const w = globalThis as { AudioContext?: typeof AudioContext; webkitAudioContext?: typeof AudioContext };
  const Ctor = w.AudioContext ?? w.webkitAudioContext;
  if (!Ctor) return null;
  try {
    return new Ctor({ sampleRate: CONTEXT_SAMPLE_RATE });
  } catch {
    // An engine that cannot run at that rate runs at its own.
    return new Ctor();
  }
}

function hasAudio(): boolean {
  const w = globalThis as { AudioContext?: unknown; webkitAudioContext?: unknown };
  return w.AudioContext !== undefined || w.webkitAudioContext !== undefined;
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '音频不可用';
}

/** The player whose sound is heard now, shared by every player of the page. */
let sounding: AmbiencePlayer | null = null;

export class AmbiencePlayer {
  private ctx: AudioContext | null = null;
  private master: GainNode | null = null;
  /** The playing layers; a layer at full level feeds the master without a gain of its own. */
  private sources: { source: AudioBufferSourceNode; gain: GainNode | null }[] = [];
  private readonly cache = new Map<SoundFile, AudioBuffer>();
  private readonly decoding = new Map<SoundFile, Promise<AudioBuffer>>();
  private muted = false;
  private volume = 0.55;
  private playing = false;
  private kind: AmbienceKind | null = null;
  private token = 0;
  /** Chime notes still ringing. */
  private ringing = 0;
  /** Whether this player suspended its context (a suspension may still be under way). */
  private resting = false;
  private onUnavailable: ((reason: string) => void) | undefined;
  private readonly deps: AmbienceDeps;

  constructor(deps: AmbienceDeps = {}) {
    this.deps = deps;
  }

  get isPlaying(): boolean {
    return this.playing;
  }

  get isMuted(): boolean {
    return this.muted;
  }

  get currentKind(): AmbienceKind | null {
    return this.kind;
  }

  private supported(): boolean {
    return this.deps.makeContext !== undefined || hasAudio();
  }

  private context(): AudioContext | null {
    if (!this.ctx) this.ctx = (this.deps.makeContext ?? defaultContext)();
    return this.ctx;
  }

  private later(fn: () => void, ms: number): void {
    (this.deps.setTimeout ?? setTimeout)(fn, ms);
  }

  private level(): number {
    return this.volume * MASTER_SCALE;
  }

  private unavailable(reason: string): void {
    this.onUnavailable?.(reason);
  }

  /** Lets the context run again before anything is to be heard. */
  private wake(ctx: AudioContext): void {
    if (!this.resting && ctx.state !== 'suspended') return;
    this.resting = false;
    try {
      void Promise.resolve(ctx.resume()).catch(() => undefined);
    } catch {
      // the sound stays unheard; nothing else depends on it
    }
  }

  /** Suspends the context when nothing of this player can be heard any more. */
  private rest(): void {
    const ctx = this.ctx;
    if (!ctx || this.resting || this.ringing > 0) return;
    if (this.playing && !this.muted) return;
    if (ctx.state !== 'running' || typeof ctx.suspend !== 'function') return;
    this.resting = true;
    try {
      void Promise.resolve(ctx.suspend()).catch(() => undefined);
    } catch {
      this.resting = false;
    }
  }

  start(kind: AmbienceKind, options: StartOptions = {}): void {
    if (options.onUnavailable) this.onUnavailable = options.onUnavailable;
    if (this.playing && this.kind === kind) {
      if (options.volume !== undefined) this.setVolume(options.volume);
      if (options.muted !== undefined) this.setMuted(options.muted);
      return;
    }
    if (sounding && sounding !== this) sounding.stop(HANDOVER_FADE_MS);
    this.halt(0, false);
    sounding = this;
    if (!this.supported()) {
      this.playing = false;
      this.unavailable('音频不可用');
      return;
    }
    try {
      const ctx = this.context();
      if (!ctx) throw new Error('音频不可用');
      if (options.volume !== undefined) this.volume = Math.min(1, Math.max(0, options.volume));
      if (options.muted !== undefined) this.muted = options.muted;
      this.wake(ctx);
      const master = ctx.createGain();
      master.gain.value = 0;
      master.connect(ctx.destination);
      this.master = master;
      this.kind = kind;
      this.playing = true;
      this.token += 1;
      void this.load(kind, this.token, ctx, master);
    } catch (error) {
      this.playing = false;
      this.kind = null;
      this.unavailable(errorText(error));
    }
  }

  private async load(kind: AmbienceKind, token: number, ctx: AudioContext, master: GainNode): Promise<void> {
    const layers = soundTable[kind];
    const results = await Promise.allSettled(layers.map((layer) => this.decode(ctx, layer.file)));
    if (token !== this.token) return;
    results.forEach((result, i) => {
      if (result.status !== 'fulfilled') return;
      const source = ctx.createBufferSource();
      source.buffer = result.value;
      source.loop = true;
      // Every node of a running graph is worked through for each block of
      // samples, and a gain of 1 changes no sample: such a layer goes
      // straight to the master.
      let gain: GainNode | null = null;
      if (layers[i].gain === 1) {
        source.connect(master);
      } else {
        gain = ctx.createGain();
        gain.gain.value = layers[i].gain;
        source.connect(gain);
        gain.connect(master);
      }
      source.start();
      this.sources.push({ source, gain });
    });
    if (this.sources.length === 0) {
      const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
      this.playing = false;
      this.kind = null;
      this.master = null;
      try {
        master.disconnect();
      } catch {
        // already apart
      }
      this.unavailable(failure ? errorText(failure.reason) : '音频不可用');
      this.rest();
      return;
    }
    const t = ctx.currentTime;
    master.gain.cancelScheduledValues(t);
    master.gain.setValueAtTime(0, t);
    master.gain.linearRampToValueAtTime(this.muted ? 0 : this.level(), t + FADE_IN_S);
    // Started muted: nothing to hear until it is unmuted.
    this.rest();
  }

  stop(fadeMs: number = DEFAULT_FADE_OUT_MS): void {
    this.halt(fadeMs, true);
  }

  /** Stops the sound; `rest` lets the context rest at once when nothing was sounding. */
  private halt(fadeMs: number, rest: boolean): void {
    if (sounding === this) sounding = null;
    this.playing = false;
    this.kind = null;
    this.token += 1;
    const ctx = this.ctx;
    const master = this.master;
    if (!ctx || !master) {
      if (rest) this.rest();
      return;
    }
    const fade = Math.max(0.02, fadeMs / 1000);
    const sources = this.sources;
    this.sources = [];
    this.master = null;
    try {
      const t = ctx.currentTime;
      master.gain.cancelScheduledValues(t);
      master.gain.setValueAtTime(master.gain.value, t);
      master.gain.linearRampToValueAtTime(0, t + fade);
    } catch {
      // the sound ends below either way
    }
    this.later(() => {
      for (const { source, gain } of sources) {
        try {
          source.stop();
        } catch {
          // never started or already stopped
        }
        try {
          source.disconnect();
          gain?.disconnect();
        } catch {
          // already apart
        }
      }
      try {
        master.disconnect();
      } catch {
        // already apart
      }
      this.rest();
    }, fade * 1000 + SETTLE_MS);
  }

  private ramp(target: number, seconds: number): void {
    const ctx = this.ctx;
    const master = this.master;
    if (!ctx || !master) return;
    const t = ctx.currentTime;
    master.gain.cancelScheduledValues(t);
    master.gain.setValueAtTime(master.gain.value, t);
    master.gain.linearRampToValueAtTime(target, t + seconds);
  }

  setMuted(muted: boolean): void {
    this.muted = muted;
    if (!this.playing) return;
    if (!muted && this.ctx) this.wake(this.ctx);
    this.ramp(muted ? 0 : this.level(), MUTE_RAMP_S);
    if (muted) this.later(() => this.rest(), MUTE_RAMP_S * 1000 + SETTLE_MS);
  }

  setVolume(volume: number, rampSeconds = 0.45): void {
    this.volume = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 0));
    if (this.playing && !this.muted) this.ramp(this.level(), Math.max(0.05, rampSeconds));
  }

  /** Two soft notes, a fifth's neighbour apart, that say an eye rest is over. */
  playWakeChime(): void {
    if (this.muted || !this.supported()) return;
    let ctx: AudioContext | null;
    try {
      ctx = this.context();
    } catch {
      return;
    }
    if (!ctx) return;
    this.wake(ctx);
    const t0 = ctx.currentTime + 0.06;
    for (const note of wakeChimeNotes) {
      this.ringing += 1;
      const start = t0 + note.offset;
      const gain = ctx.createGain();
      gain.gain.setValueAtTime(0.0001, start);
      gain.gain.linearRampToValueAtTime(note.peak, start + 0.14);
      gain.gain.exponentialRampToValueAtTime(0.0001, start + note.length);
      gain.connect(ctx.destination);
      const base = ctx.createOscillator();
      base.type = 'sine';
      base.frequency.value = note.freq;
      base.connect(gain);
      const harmonic = ctx.createOscillator();
      harmonic.type = 'sine';
      harmonic.frequency.value = note.harmonic;
      const harmonicGain = ctx.createGain();
      harmonicGain.gain.value = 0.18;
      harmonic.connect(harmonicGain);
      harmonicGain.connect(gain);
      base.start(start);
      harmonic.start(start);
      base.stop(start + note.length + 0.05);
      harmonic.stop(start + note.length + 0.05);
      this.later(
        () => {
          for (const node of [base, harmonic, harmonicGain, gain]) {
            try {
              node.disconnect();
            } catch {
              // already apart
            }
          }
          this.ringing -= 1;
          this.rest();
        },
        (0.06 + note.offset + note.length + 0.2) * 1000,
      );
    }
  }

  private decode(ctx: AudioContext, file: SoundFile): Promise<AudioBuffer> {
    const cached = this.cache.get(file);
    if (cached) return Promise.resolve(cached);
    const running = this.decoding.get(file);
    if (running) return running;
    const url = (this.deps.urls ?? soundFiles)[file];
    const doFetch = this.deps.fetch ?? ((u: string) => fetch(u));
    const job = (async () => {
      try {
        const res = await doFetch(url);
        if (!res.ok) throw new Error(`音频加载失败：${res.status}`);
        const bytes = await res.arrayBuffer();
        const decoded = await ctx.decodeAudioData(bytes);
        const trimmed = trimSilence(ctx, decoded);
        this.cache.set(file, trimmed);
        return trimmed;
      } finally {
        this.decoding.delete(file);
      }
    })();
    this.decoding.set(file, job);
    return job;
  }
}

/** The two notes of the wake chime: G4 then B4, each with its octave. */
export const wakeChimeNotes = [
  { freq: 392, harmonic: 784, offset: 0, peak: 0.055, length: 1.9 },
  { freq: 493.88, harmonic: 987.77, offset: 0.68, peak: 0.048, length: 2.3 },
] as const;
