// A short two-tone chime for a recorded care: a fifth apart, the upper note
// slightly detuned so the pair shimmers instead of beating.

type AudioContextCtor = new () => AudioContext;

function audioContextCtor(): AudioContextCtor | null {
  if (typeof window === 'undefined') return null;
  const w = window as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return w.AudioContext ?? w.webkitAudioContext ?? null;
}

/** Peak gain for a volume in percent: never inaudible, never harsh. */
export function chimePeak(volume: number): number {
  const v = Number.isFinite(volume) ? volume : 60;
  return Math.min(0.22, Math.max(0.02, (v / 100) * 0.18));
}

/** Plays the confirmation chime; without audio, or on any failure, it stays silent. */
export function playConfirmChime(volume: number): void {
  const Ctor = audioContextCtor();
  if (!Ctor) return;
  let ctx: AudioContext | null = null;
  try {
    ctx = new Ctor();
    const t0 = ctx.currentTime;
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.0001, t0);
    gain.gain.exponentialRampToValueAtTime(chimePeak(volume), t0 + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + 0.65);
    gain.connect(ctx.destination);
    for (const [frequency, detune] of [
      [528, 0],
      [792, 4],
    ] as const) {
      const osc = ctx.createOscillator();
      osc.type = 'sine';
      osc.frequency.value = frequency;
      osc.detune.value = detune;
      osc.connect(gain);
      osc.start(t0);
      osc.stop(t0 + 0.68);
    }
    const done = ctx;
    // The notes are over by then; closing frees the audio device.
    setTimeout(() => {
      done.close().catch(() => undefined);
    }, 800);
  } catch {
    try {
      ctx?.close().catch(() => undefined);
    } catch {
      // nothing more to release
    }
  }
}
