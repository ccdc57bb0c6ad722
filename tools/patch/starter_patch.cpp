/*
 * Holds the text that `marrowfen-patch new` writes, as one raw string. It is a complete patch
 * whose root mixes all sixteen channel strips with a reverb fed from channels 0 and 3. Four voice
 * templates are played by Instruments on channels 0 to 3: a pad, a pitch-bent bass, three one-key
 * drums and a bank sample.
 */
#include "tools/patch/starter_patch.h"

// The raw-string delimiter lets the text hold quotes and parentheses; it ends only at `)patch"`.
// Names may be used before they are defined, since root uses mix and reverb from the lines below
// it. Each voice ends through an ActivityGate on its envelope, which reports while attacking or
// above 2^-16 (per Envelope's table entry), so a voice ends when its envelope fades. The drum
// envelopes hold gate at 1 and lack voiceGate, so note-offs never release them. The sample's
// semitones(-60) matches wave 0's root key, so choosing another wave means changing both wave=0
// and that offset.
const char kStarterPatch[] = R"patch(# A starter patch: a pad, a bass, drums and a sampled instrument, with a shared reverb.
#   marrowfen-patch asm starter.txt -o starter.patch
#   marrowfen-render --patch starter.patch --song SONG -o out.wav
# Values written as ms(), s(), hz(), db(), semitones() and beats() go through the scale of
# the input they stand at; `marrowfen-patch units NAME` lists a unit's inputs and scales.
# Channels: 0 pad, 1 bass (pitch bend +-2 semitones), 2 drums (keys 36, 38, 42),
# 3 a sample from the bank (wave 0, its root key middle C).

# ---- The mix ----
# The root is the program's output. Every channel strip (strip0 ... strip15) must be
# reached from it through shared nodes: Sum(strips) takes all sixteen.
root = Multiply(Clip(mix, db(-0.3)), db(-3))
mix = Add(Sum(strips), reverb)

# A send to a shared effect: the pad and the sample feed one reverb, whose return is mixed
# in above. A channel strip may feed any number of nodes.
send = Add(Multiply(strip0, db(-6)), Multiply(strip3, db(-10)))
reverb = Reverb(signal: send, inputLevel: 0.5, roomSize: 0.8, damping: 0.5, mix: 1, width: 1)

# ---- Channel 0: a pad ----
# Five detuned saws at the voice's pitch, low-passed, with a slow envelope. The voice ends
# when its envelope has faded: VoiceOutput's gate watches it through an ActivityGate.
voice {
  padEnv = Envelope(trigger: 0, gate: 0, attack: ms(400), decay: s(1), sustain: db(-4), release: s(1.5),
                    level: VoiceParameter(1) field=velocity) voiceTrigger voiceGate
  padOsc = UnisonOscillator(modulation: 0, phase: 0, shape: 1, transpose: 0, fineTune: 0,
                            amplitude: db(-14)) waveform=saw copies=5 voicePitch randomPhase
  padTone = Biquad(signal: padOsc, cutoff: hz(1500), resonance: -0.05, gain: db(0)) mode=lowpass sections=2
  pad = VoiceOutput(signal: padTone, gain: padEnv, gate: ActivityGate(padEnv))
}
channel 0 {
  gain db(-4)
  padInstrument = Instrument(voice: pad, pitch: 0, glide: 0, pull: 0) voices=16
}

# ---- Channel 1: a bass ----
# A square and a sine an octave below. The pitch input bends every voice: controller 0 is
# the pitch bend (-1 to 1), scaled to +-2 semitones. The glide makes it legato.
voice {
  bassEnv = Envelope(trigger: 0, gate: 0, attack: ms(5), decay: ms(300), sustain: db(-6), release: ms(80),
                     level: VoiceParameter(1) field=velocity) voiceTrigger voiceGate exponential
  bassSquare = UnisonOscillator(modulation: 0, phase: 0, shape: 0.5, transpose: 0, fineTune: 0,
                                amplitude: db(-10)) waveform=pulse voicePitch
  bassSub = UnisonOscillator(modulation: 0, phase: 0, shape: 1, transpose: semitones(-12), fineTune: 0,
                             amplitude: db(-10)) waveform=sine voicePitch
  bassTone = Biquad(signal: Add(bassSquare, bassSub), cutoff: hz(700), resonance: 0, gain: db(0)) mode=lowpass
  bass = VoiceOutput(signal: bassTone, gain: bassEnv, gate: ActivityGate(bassEnv))
}
channel 1 {
  bassInstrument = Instrument(voice: bass, pitch: ControllerInput(semitones(2)) channel=1 controller=0,
                              glide: beats(0.0625), pull: 0) keys=0..71
}

# ---- Channel 2: drums, one Instrument a key ----
# One-shots: the gate input is held at 1, so a note-off changes nothing and each hit rings
# out its decay; the voice ends when the envelope has faded.
voice {
  kickEnv = Envelope(trigger: 0, gate: 1, attack: 0, decay: ms(350), sustain: 0, release: 0,
                     level: db(-2)) voiceTrigger exponential
  # The sweep adds up to 220 Hz (0.01 x 22,050) to the kick's pitch at the strike.
  kickSweep = Envelope(trigger: 0, gate: 1, attack: 0, decay: ms(40), sustain: 0, release: 0,
                       level: 0.01) voiceTrigger exponential
  kickBody = UnisonOscillator(modulation: kickSweep, phase: 0, shape: 1, transpose: 0, fineTune: 0,
                              amplitude: 1) waveform=sine voicePitch
  kick = VoiceOutput(signal: kickBody, gain: kickEnv, gate: ActivityGate(kickEnv))

  snareEnv = Envelope(trigger: 0, gate: 1, attack: 0, decay: ms(180), sustain: 0, release: 0,
                      level: db(-8)) voiceTrigger exponential
  snareNoise = Biquad(signal: ColoredNoise(0, 1), cutoff: hz(2500), resonance: 0, gain: db(0)) mode=bandpass
  snare = VoiceOutput(signal: snareNoise, gain: snareEnv, gate: ActivityGate(snareEnv))

  hatEnv = Envelope(trigger: 0, gate: 1, attack: 0, decay: ms(60), sustain: 0, release: 0,
                    level: db(-14)) voiceTrigger exponential
  hatNoise = Biquad(signal: ColoredNoise(0, 1), cutoff: hz(8000), resonance: 0, gain: db(0)) mode=highpass sections=2
  hat = VoiceOutput(signal: hatNoise, gain: hatEnv, gate: ActivityGate(hatEnv))
}
channel 2 {
  gain db(-3)
  kickInstrument = Instrument(voice: kick, pitch: 0, glide: 0, pull: 0) keys=36 voices=8
  snareInstrument = Instrument(voice: snare, pitch: 0, glide: 0, pull: 0) keys=38 voices=8
  hatInstrument = Instrument(voice: hat, pitch: 0, glide: 0, pull: 0) keys=42 voices=8
}

# ---- Channel 3: a sample from the bank ----
# SamplePlayer's pitch is in 128ths from the wave's natural rate, so it takes the played
# key (bentPitch is key / 128, bend included) less the wave's root key: semitones(-60) for
# middle C. `marrowfen-bank list BANK.dls` prints every wave's index and root key.
voice {
  sampleEnv = Envelope(trigger: 0, gate: 0, attack: ms(2), decay: 0, sustain: 1, release: ms(300),
                       level: VoiceParameter(1) field=velocity) voiceTrigger voiceGate
  samplePlay = SamplePlayer(table: BankWave() wave=0, start: 0,
                            pitch: Add(VoiceParameter(1) field=bentPitch, semitones(-60)),
                            direction: 0, loopStart: 0, loopEnd: 1, crossfade: 0)
  sample = VoiceOutput(signal: samplePlay, gain: sampleEnv, gate: ActivityGate(sampleEnv))
}
channel 3 {
  gain db(-6)
  sampleInstrument = Instrument(voice: sample, pitch: 0, glide: 0, pull: 0) voices=16
}
)patch";
