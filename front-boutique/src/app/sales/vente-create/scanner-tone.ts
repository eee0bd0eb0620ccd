/** The scanner's audible feedback; a machine without audio output stays silent. */
export type ToneKind = 'success' | 'failure';

const TONES: Record<ToneKind, { hz: number; gain: number; seconds: number }> = {
  success: { hz: 880, gain: 0.15, seconds: 0.12 },
  failure: { hz: 260, gain: 0.2, seconds: 0.25 },
};

type AudioCtor = new () => AudioContext;

let context: AudioContext | null = null;

export function playTone(kind: ToneKind): void {
  try {
    const g = globalThis as { AudioContext?: AudioCtor; webkitAudioContext?: AudioCtor };
    const Ctor = g.AudioContext ?? g.webkitAudioContext;
    if (!Ctor) return;
    context ??= new Ctor();
    const { hz, gain, seconds } = TONES[kind];
    const osc = context.createOscillator();
    const amp = context.createGain();
    osc.type = 'sine';
    osc.frequency.value = hz;
    amp.gain.value = gain;
    osc.connect(amp).connect(context.destination);
    osc.start();
    osc.stop(context.currentTime + seconds);
  } catch {
    // No audio device: the toast is feedback enough.
  }
}
