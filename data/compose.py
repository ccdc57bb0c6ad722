#!/usr/bin/env python3
"""Composes "Marrowfen" by quillon as a Standard MIDI File (format 1), which the build imports
with marrowfen-song.

usage: compose.py OUT.mid

A fen at night: mist over still black water, reeds in a slow wind, something calling far away;
then a pulse rises out of the ground, grows into a driving, bright climax and sinks back into
the water. D minor (with the Dorian B natural as a colour), 118 beats per minute, 88 bars:

    bars  1-8   intro      wind, a deep pad on Dm9, a distant choir calling, the bell's motif
    bars  9-24  build-up   hats, then the pulsing bass; the arpeggio hides the motif; filters open
    bars 25-40  theme      kick and snare; the lead plays the motif, the arpeggio answers it
    bars 41-48  break      drums out; bells and echoes; the choir answers the motif
    bars 49-72  climax     everything: the motif with a voice an octave below, then a third up
                           over new chords; one bar without drums and bass; a choir counter-line;
                           the lead an octave up for the last statement
    bars 73-88  outro      the parts leave one by one; wind and pad; D major into silence

The motif, D5 F5 E5 C5 D5 A4 (long, short, short, long, short, very long), is in every
section: the bell plays it slowly in the intro, the arpeggio hides it in the build-up and
answers it in the theme, the lead sings it whole and in the climax sequences it a third up
and then from G and A, the choir answers it in the break, and in the outro only its first two
notes are left.

Times are in beats (quarter notes) and bars are counted from 1: at(bar, beat). The channel
numbers and controller numbers below are the patch's (data/marrowfen.txt). The conventions of
the importer apply: pitch bend reaches the patch as controller 0, controllers 112-127 are drum
triggers striking keys 60-75. See docs/making-a-piece.md.
"""
import os
import random
import struct
import sys

DIVISION = 960  # MIDI ticks per beat: fine enough that every 64-sample tick of the song is reachable
SAMPLE_RATE = 44100
SAMPLES_PER_TICK = 64


class Piece:
    """The events of a piece, written out as one conductor track and one track per channel."""

    def __init__(self, tempo_bpm):
        self.tempo_changes = [(0.0, tempo_bpm)]
        self.events = {}  # channel -> list of (ticks, order, bytes)
        self.count = 0

    def _add(self, channel, beats, data):
        if not 0 <= channel <= 15:
            raise ValueError(f"channel {channel}: channels are 0-15")
        ticks = round(beats * DIVISION)
        if ticks < 0:
            raise ValueError(f"an event at beat {beats}, before the start")
        self.events.setdefault(channel, []).append((ticks, self.count, bytes(data)))
        self.count += 1

    def tempo(self, beats, bpm):
        """Changes the tempo from the given beat on."""
        self.tempo_changes.append((beats, bpm))

    def note(self, channel, key, start, length, velocity=100):
        """A note from `start` for `length` beats; velocity 1-127."""
        if not (0 <= key <= 127 and 1 <= velocity <= 127 and length > 0):
            raise ValueError(f"note {key} velocity {velocity} length {length}")
        self._add(channel, start, [0x90 | channel, key, velocity])
        self._add(channel, start + length, [0x80 | channel, key, 0])

    def chord(self, channel, keys, start, length, velocity=100):
        for key in keys:
            self.note(channel, key, start, length, velocity)

    def controller(self, channel, number, beats, value):
        """Controller 1-127 (0 is pitch bend in the song; 112-127 are drum triggers)."""
        if not (1 <= number <= 127 and 0 <= value <= 127):
            raise ValueError(f"controller {number} value {value}")
        self._add(channel, beats, [0xB0 | channel, number, value])

    def ramp(self, channel, number, start, end, first, last, step=0.25):
        """A controller moving in a straight line from `first` at `start` to `last` at `end`,
        one event every `step` beats (the patch smooths the steps)."""
        count = max(1, round((end - start) / step))
        previous = None
        for i in range(count + 1):
            value = round(first + (last - first) * i / count)
            if value != previous:
                self.controller(channel, number, start + (end - start) * i / count, value)
                previous = value

    def trigger(self, channel, key, beats, velocity):
        """A drum trigger: key 60-75 through controllers 112-127; velocity 0 releases it."""
        self.controller(channel, key + 52, beats, velocity)

    def hit(self, channel, key, beats, velocity, length=0.125):
        """A drum trigger struck and released `length` beats later."""
        self.trigger(channel, key, beats, velocity)
        self.trigger(channel, key, beats + length, 0)

    def bend(self, channel, beats, amount):
        """Pitch bend from -1.0 to just under +1.0 of the range the patch gives it."""
        value = max(0, min(16383, round(8192 + amount * 8192)))
        self._add(channel, beats, [0xE0 | channel, value & 0x7F, value >> 7])

    def bend_ramp(self, channel, start, end, first, last, step=1 / 32):
        count = max(1, round((end - start) / step))
        for i in range(count + 1):
            self.bend(channel, start + (end - start) * i / count, first + (last - first) * i / count)

    def midi(self):
        def variable_length(v):
            out = [v & 0x7F]
            v >>= 7
            while v:
                out.insert(0, 0x80 | (v & 0x7F))
                v >>= 7
            return bytes(out)

        def track(timed):
            body, now = b"", 0
            # Equal times keep the order in which they were added, note-offs of a tick first.
            for ticks, _, data in sorted(timed, key=lambda e: (e[0], e[2][0] & 0xF0 != 0x80, e[1])):
                body += variable_length(ticks - now) + data
                now = ticks
            body += b"\x00\xff\x2f\x00"
            return b"MTrk" + struct.pack(">I", len(body)) + body

        conductor = []
        for order, (beats, bpm) in enumerate(self.tempo_changes):
            micros = round(60_000_000 / bpm)
            conductor.append((round(beats * DIVISION), order, b"\xff\x51\x03" + micros.to_bytes(3, "big")))
        tracks = [track(conductor)] + [track(self.events[c]) for c in sorted(self.events)]
        return b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), DIVISION) + b"".join(tracks)


# ---------------------------------------------------------------------------------------------
# "Marrowfen"

TEMPO = 118
BARS = 88

# Channels of the patch.
KICK, SNARE, HATS, PERC, BASS, PAD, LEAD, ARP, WIND, CHOIR, BELL, DRONE = range(12)
MASTER = 15  # no notes: the master's controllers only

# Controllers of the patch (per channel; see data/marrowfen.txt).
BRIGHTNESS = 74  # filter cutoff: pad, bass, lead, arpeggio, wind
EXPRESSION = 11  # wind level
TIMBRE = 70  # bass: 0 saw ... 127 square
WIDTH = 93  # pad: 0 narrow ... 127 widest
ECHO = 94  # arpeggio: echo feedback
VOLUME = 7  # master fade
AIR = 75  # master high shelf
WIDEN = 92  # master: everything but kick and bass wider than it is
WEIGHT = 71  # lead: the level of its voice an octave below

# Drum keys. Kick, snare and hats are notes; the percussion channel is played by triggers.
# The kick is tuned to the root of the bar's chord, from F1 (44 Hz) to Eb2 (78 Hz).
KICK_KEYS = {"D": 38, "Eb": 39, "F": 29, "G": 31, "A": 33, "Bb": 34, "C": 36}
SNARE_KEY = 50
SWING = 0.035  # beats that an off-beat sixteenth of the hats and shaker lags
CLOSED_HAT, OPEN_HAT = 42, 46
LOW_TOM, MID_TOM, HIGH_TOM = 60, 63, 67  # triggers 112, 115, 119
SHAKER = 70  # trigger 122
CRASH = 72  # trigger 124

NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def n(name):
    """A note name such as "D5", "Bb4" or "C#6" as a key (C4 = 60)."""
    key = NOTE_NAMES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "b#":
        key += -1 if rest[0] == "b" else 1
        rest = rest[1:]
    return key + 12 * (int(rest) + 1)


def keys(names):
    return [n(x) for x in names.split()]


def at(bar, beat=0.0):
    """The beat at which `beat` (from 0) of `bar` (from 1) falls."""
    return (bar - 1) * 4 + beat


# The harmony, bar by bar: pad voicings (the bass plays the roots).
CHORDS = {
    "Dm9": keys("D3 A3 C4 E4 F4"),
    "Dm6": keys("D3 A3 B3 F4"),  # the Dorian sixth
    "Bbmaj7/D": keys("D3 A3 Bb3 F4"),
    "Dm": keys("D3 A3 E4 F4"),  # with the ninth on top of the third
    "Bb": keys("Bb2 A3 D4 F4"),  # Bbmaj7
    "F": keys("F3 A3 E4 G4"),  # Fmaj9
    "C": keys("C3 G3 D4 E4"),  # Cadd9
    "Gm": keys("G3 Bb3 D4 A4"),  # Gm add9
    "Bb'": keys("F3 Bb3 D4 A4"),
    "Dm'": keys("F3 A3 D4 E4"),
    "A": keys("A3 C#4 E4 A4"),
    "Asus": keys("A3 D4 E4 A4"),
    "Dm+": keys("D3 A3 D4 F4 A4"),
    "Bb+": keys("Bb2 F3 D4 F4 A4"),
    "Gm+": keys("G3 Bb3 D4 F4 A4"),  # Gm9
    "A7": keys("A3 C#4 E4 G4"),
    "F+": keys("F3 A3 C4 E4 G4"),  # Fmaj9
    "C+": keys("C3 G3 C4 E4 G4"),
    "Eb": keys("Eb3 G3 Bb3 D4 G4"),  # Ebmaj7: the Neapolitan
    "D": keys("D3 A3 D4 F#4 A4"),  # the last chord turns to D major
}
ROOTS = {"Dm9": "D", "Dm6": "D", "Bbmaj7/D": "D", "Dm": "D", "Bb": "Bb", "F": "F", "C": "C", "Gm": "G",
         "Bb'": "Bb", "Dm'": "D", "A": "A", "Asus": "A", "Dm+": "D", "Bb+": "Bb", "Gm+": "G", "A7": "A",
         "Eb": "Eb", "D": "D", "F+": "F", "C+": "C"}
BASS_ROOT = {"D": n("D2"), "Bb": n("Bb1"), "F": n("F2"), "C": n("C2"), "G": n("G1"), "A": n("A1"),
             "Eb": n("Eb2")}

MAIN = ["Dm", "Bb", "F", "C"]
BREAK = ["Gm", "Bb'", "Dm'", "A"]
CLIMAX = ["Dm+", "Bb+", "Gm+", "A7"]

HARMONY = {}
for bar, name in zip(range(1, 9), ["Dm9", "Dm9", "Dm9", "Dm6", "Bbmaj7/D", "Bbmaj7/D", "Dm9", "Dm6"]):
    HARMONY[bar] = name
for bar in range(9, 41):
    HARMONY[bar] = MAIN[(bar - 9) % 4]
for bar in range(41, 49):
    HARMONY[bar] = BREAK[(bar - 41) % 4]
for bar in range(49, 61):
    HARMONY[bar] = CLIMAX[(bar - 49) % 4]
# The climax's second half turns to the relative major under the motif a third up, then falls
# by fourths from G minor (G - C - F); bar 64 is the dominant alone, with neither drums nor bass.
for bar, name in zip(range(61, 69), ["F+", "Dm+", "C+", "A7", "Gm+", "C+", "F+", "A7"]):
    HARMONY[bar] = name
for bar, name in zip(range(69, 73), ["Dm+", "Bb+", "Eb", "A7"]):
    HARMONY[bar] = name
for bar in range(73, 81):
    HARMONY[bar] = MAIN[(bar - 73) % 4]
for bar, name in zip(range(81, 89), ["Dm", "Bb", "Gm", "Asus", "D", "D", "D", "D"]):
    HARMONY[bar] = name

# The motif and its answer, as (start, length, key) in beats over two bars.
MOTIF = [(0, 1.5, "D5"), (1.5, 0.5, "F5"), (2, 0.5, "E5"), (2.5, 1.5, "C5"), (4, 0.5, "D5"), (4.5, 3.5, "A4")]
ANSWER = [(0, 1.5, "C5"), (1.5, 0.5, "E5"), (2, 0.5, "D5"), (2.5, 1.5, "A4"), (4, 0.5, "C5"), (4.5, 3.5, "G4")]

rng = random.Random(1729)  # the piece's own humanisation, the same on every run


def human(velocity, spread=6):
    return max(1, min(127, velocity + rng.randint(-spread, spread)))


# ---------------------------------------------------------------------------------------------
# Parts


def master(p):
    p.controller(MASTER, VOLUME, 0, 127)
    p.controller(MASTER, AIR, 0, 0)
    p.ramp(MASTER, AIR, at(47), at(49), 0, 110, step=0.5)
    p.ramp(MASTER, AIR, at(72, 2), at(75), 110, 30, step=0.5)
    # The widest image in the climax.
    p.controller(MASTER, WIDEN, 0, 0)
    p.ramp(MASTER, WIDEN, at(9), at(25), 0, 48, step=1)
    p.controller(MASTER, WIDEN, at(41), 0)  # the break's space is its own
    p.ramp(MASTER, WIDEN, at(47), at(49), 0, 100, step=0.5)
    p.ramp(MASTER, WIDEN, at(73), at(79), 100, 0, step=0.5)
    # The end: the last chord fades into silence, evenly in decibels (the patch reads the
    # controller cubed): 60 dB over three bars, and off at the end.
    fade_start, fade_end = at(86), at(89)
    steps = 48
    for i in range(1, steps):
        decibels = -60 * i / steps
        p.controller(MASTER, VOLUME, fade_start + (fade_end - fade_start) * i / steps,
                     round(127 * 10 ** (decibels / 60)))
    p.controller(MASTER, VOLUME, fade_end, 0)


def pad(p):
    """The pad, chord by chord. Tones that two chords share are held across (voice leading, as a
    player would); every section strikes its chords afresh, a little louder as the piece grows."""
    def loudness(bar):
        if bar < 9:
            return 44  # the mist
        if bar < 25:
            return 70 + bar  # growing through the build-up
        return 88 if bar < 49 else 78 if bar < 73 else 76

    held = {}  # key -> (start, velocity)
    for bar in range(1, BARS + 2):
        chord = set(CHORDS[HARMONY[bar]]) if bar <= BARS else set()
        fresh = bar in (9, 25, 41, 49, 73)
        if bar > 1 and HARMONY.get(bar) == HARMONY.get(bar - 1) and not fresh:
            continue
        velocity = loudness(bar)
        for key in sorted(held):
            if key not in chord or fresh or bar > BARS:
                start, v = held.pop(key)
                # A touch of overlap into the next chord; the last chord lasts to the end.
                end = at(bar) + (0.05 if bar <= BARS else 0)
                p.note(PAD, key, start, end - start, v)
        for key in sorted(chord):
            if key not in held:
                held[key] = (at(bar), human(velocity, 3))
    # The filter: dark in the mist, opening through the build-up, brightest in the climax.
    p.controller(PAD, BRIGHTNESS, 0, 18)
    p.ramp(PAD, BRIGHTNESS, at(1), at(9), 18, 46, step=1)
    for bar in range(9, 25):  # bar by bar
        p.controller(PAD, BRIGHTNESS, at(bar), 46 + (bar - 9) * 3)
    p.controller(PAD, BRIGHTNESS, at(25), 88)
    p.ramp(PAD, BRIGHTNESS, at(41), at(42), 88, 62, step=0.5)
    p.ramp(PAD, BRIGHTNESS, at(47), at(49), 62, 104, step=0.5)
    p.ramp(PAD, BRIGHTNESS, at(73), at(88), 96, 36, step=1)
    # The stereo image: narrow in the mist, widest in the climax.
    p.controller(PAD, WIDTH, 0, 10)
    p.ramp(PAD, WIDTH, at(9), at(25), 10, 80, step=1)
    p.ramp(PAD, WIDTH, at(41), at(42), 80, 100, step=0.5)
    p.controller(PAD, WIDTH, at(49), 127)
    p.ramp(PAD, WIDTH, at(73), at(88), 127, 70, step=1)


def wind(p):
    """Wind in the reeds: one long note per appearance, its colour and strength moved by
    controllers; it swells into a rising gust before the theme and before the climax."""
    p.controller(WIND, EXPRESSION, 0, 64)
    p.controller(WIND, BRIGHTNESS, 0, 40)
    p.note(WIND, n("D3"), at(1), at(13) - at(1), 100)
    p.ramp(WIND, BRIGHTNESS, at(1), at(5), 40, 62, step=0.5)
    p.ramp(WIND, BRIGHTNESS, at(5), at(9), 62, 34, step=0.5)
    p.ramp(WIND, EXPRESSION, at(9), at(12), 64, 96, step=0.5)  # the fen still rising
    p.ramp(WIND, EXPRESSION, at(12), at(13), 96, 30, step=0.25)  # and gone as the bass moves
    # The riser into the theme.
    p.controller(WIND, EXPRESSION, at(20), 30)
    p.controller(WIND, BRIGHTNESS, at(20), 30)
    p.note(WIND, n("D3"), at(21), at(25) - at(21), 90)
    p.ramp(WIND, BRIGHTNESS, at(21), at(25), 30, 108, step=0.25)
    p.ramp(WIND, EXPRESSION, at(21), at(25), 30, 92, step=0.25)
    # The break: the fen again, and the riser into the climax.
    p.controller(WIND, EXPRESSION, at(40), 80)
    p.controller(WIND, BRIGHTNESS, at(40), 44)
    p.note(WIND, n("D3"), at(41), at(49) - at(41), 90)
    p.ramp(WIND, BRIGHTNESS, at(41), at(45), 44, 60, step=0.5)
    p.ramp(WIND, BRIGHTNESS, at(47), at(49), 44, 104, step=0.25)
    p.ramp(WIND, EXPRESSION, at(47), at(49), 80, 96, step=0.25)
    # The outro: back to the water.
    p.controller(WIND, EXPRESSION, at(76), 70)
    p.controller(WIND, BRIGHTNESS, at(76), 56)
    p.note(WIND, n("D3"), at(77), at(87) - at(77), 100)
    p.ramp(WIND, EXPRESSION, at(77), at(81), 70, 110, step=0.5)
    p.ramp(WIND, BRIGHTNESS, at(77), at(88), 56, 30, step=0.5)


def drone(p):
    """A low D under the intro, the break and the outro."""
    p.note(DRONE, n("D2"), at(1), at(13) - at(1), 90)  # until the bass takes over
    p.note(DRONE, n("D2"), at(41), at(49) - at(41), 80)
    p.note(DRONE, n("D2"), at(79), at(88) - at(79), 90)


def choir(p):
    """A distant voice from the sample bank: calls in the intro, the answer to the motif in the
    break, a slow counter-line under the climax's last sixteen bars, and the motif's first two
    notes over the last chord. It glides (legato)."""
    def phrase(bar, notes, velocity):
        for start, length, name in notes:
            # Overlapping notes glide into one another.
            p.note(CHOIR, n(name), at(bar) + start, length + 0.1, human(velocity, 4))

    phrase(3, [(0, 3, "A4"), (3, 5, "D5")], 64)
    phrase(6, [(0, 2, "F5"), (2, 2, "E5"), (4, 6, "D5")], 60)
    # The answer in the break (over Dm and A), then once more, climbing into the climax.
    phrase(43, [(0, 1.5, "A4"), (1.5, 0.5, "C5"), (2, 0.5, "Bb4"), (2.5, 1.5, "G4"), (4, 0.5, "A4"),
                (4.5, 3.3, "E4")], 92)
    phrase(47, [(0, 1.5, "A4"), (1.5, 0.5, "D5"), (2, 0.5, "C5"), (2.5, 1.5, "A4"), (4, 1.5, "C#5"),
                (5.5, 2.3, "E5")], 96)
    # The counter-line: long notes that move against the lead, from the middle of the climax.
    counter = [(57, 4, "A4"), (58, 4, "Bb4"), (59, 4, "G4"), (60, 4, "A4"), (61, 8, "A4"), (63, 8, "G4"),
               (65, 4, "Bb4"), (66, 4, "G4"), (67, 4, "C5"), (68, 4, "C#5"), (69, 4, "A4"), (70, 4, "Bb4"),
               (71, 4, "G4"), (72, 2, "A4"), (72.5, 1.9, "C#5")]
    for i, (bar, length, name) in enumerate(counter):
        p.note(CHOIR, n(name), at(int(bar), (bar % 1) * 4), length + (0.1 if i + 1 < len(counter) else 0),
               human(58 + int(bar) - 57, 3))
    # The outro: the motif's first two notes, turned to D major.
    phrase(85, [(0, 3, "D5"), (3, 9, "F#5")], 84)


def bell(p):
    """The bell texture: a distant bell in the intro that plays the motif at half speed; in the
    break it calls the motif (the choir answers) and rings chord tones beneath the answers;
    strokes at the climax's turns; the last chord's tones in the outro."""
    for bar, name in [(2, "A5"), (4, "D6")]:
        p.note(BELL, n(name), at(bar, 2), 6, human(62, 4))
    for start, length, name in MOTIF:  # bars 5-8, every note twice as long
        p.note(BELL, n(name), at(5) + 2 * start, 2 * length, human(66 if length > 1 else 58, 3))
    calls = {41: MOTIF, 45: [(s, l, k) for (s, l, k), k in
                             zip(MOTIF, ["G5", "Bb5", "A5", "F5", "G5", "D5"])]}
    for bar, phrase in calls.items():
        for start, length, name in phrase:
            p.note(BELL, n(name), at(bar) + start, length, human(84 if length > 1 else 76, 4))
    tones = {43: ["A5", "E5"], 44: ["C#6", "E5"], 47: ["A5", "F5"], 48: ["E5", "C#6"]}
    for bar, pair in tones.items():
        for i, name in enumerate(pair):
            p.note(BELL, n(name), at(bar, 2 * i), 3.5, human(74 - 8 * i, 4))
    for bar, name in [(49, "A5"), (57, "F5"), (65, "D6"), (69, "A5")]:  # chord tones the lead is not on
        p.note(BELL, n(name), at(bar), 4, 80)
    for bar, name in [(81, "A5"), (82, "F5"), (83, "D5"), (84, "E5"), (85, "F#5"), (86, "A5")]:
        p.note(BELL, n(name), at(bar), 4, human(72 - 2 * (bar - 81), 3))


def bass(p):
    """The pulse: quarters on the root from bar 9, eighths from 13, rolling in the theme, octaves
    in the climax."""
    def root(bar):
        return BASS_ROOT[ROOTS[HARMONY[bar]]]

    for bar in range(9, 13):  # the pulse rises out of the ground: quarters, then eighths
        for beat in range(4):
            p.note(BASS, root(bar), at(bar, beat), 0.5, human(76 + (bar - 9) * 3 + (4 if beat % 2 else 0), 3))
    for bar in range(13, 25):
        r = root(bar)
        for eighth in range(8):
            velocity = (84 if eighth % 2 else 68) + (bar - 13) * 2
            p.note(BASS, r, at(bar, eighth / 2), 0.36, human(velocity, 4))
    # The theme's bass line: eighths with octave leaps, each bar walking into the next root
    # (the C#2 leans into D as a leading note).
    lines = {"Dm": "D2 D2 D3 D2 D2 D2 D3 C3", "Bb": "Bb1 Bb1 Bb2 Bb1 Bb1 Bb2 C2 E2",
             "F": "F2 F2 F3 F2 F2 F3 E2 D2", "C": "C2 C2 C3 C2 C2 C3 Bb1 C#2"}
    for bar in range(25, 41):
        for eighth, key in enumerate(keys(lines[HARMONY[bar]])):
            if bar == 40 and eighth >= 4:
                break  # the break begins with silence in the low end
            length = 0.44 if eighth in (0, 4) else 0.3
            velocity = 104 if eighth % 2 else 90
            p.note(BASS, key, at(bar, eighth / 2), length, human(velocity, 4))
    # The climax: octaves; in its second half a rolling line through the fifth, out for bar 64,
    # then syncopated in dotted eighths and running up the dominant seventh into bar 69.
    for bar in range(49, 73):
        if bar == 64:
            continue
        r = root(bar)
        if 65 <= bar < 68:
            for beat, interval in zip([0, 0.75, 1.5, 2, 2.75, 3.5], [0, 12, 0, 7, 12, 0]):
                p.note(BASS, r + interval, at(bar, beat), 0.5, human(116 if beat % 1 else 108, 3))
            continue
        if bar == 68:
            for eighth, interval in enumerate([0, 0, 4, 7, 10, 12, 16, 19]):
                p.note(BASS, r + interval, at(bar, eighth / 2), 0.34, human(104 + eighth * 2, 3))
            continue
        rolling = 61 <= bar < 64
        for eighth in range(8):
            if rolling:
                key = r + [0, 12, 7, 12][eighth % 4]
            else:
                key = r + 12 if eighth % 2 else r
            velocity = 116 if eighth % 2 else 106
            p.note(BASS, key, at(bar, eighth / 2), 0.34, human(velocity, 3))
        if bar % 4 == 0:  # a sixteenth pickup into each phrase
            p.note(BASS, r + 12, at(bar, 3.75), 0.2, 100)
    for bar in range(73, 81):
        r = root(bar)
        count = 8 if bar < 77 else 4
        for i in range(count):
            p.note(BASS, r, at(bar, i * 4 / count), 0.36 if count == 8 else 0.9, human(90 - (bar - 73) * 4, 3))
    p.note(BASS, n("D2"), at(81), 4, 70)
    # Timbre and filter automation.
    p.controller(BASS, TIMBRE, 0, 96)
    p.controller(BASS, BRIGHTNESS, 0, 10)
    for bar in range(13, 25):
        p.controller(BASS, BRIGHTNESS, at(bar), 16 + (bar - 13) * 6)
    p.controller(BASS, TIMBRE, at(25), 48)
    p.controller(BASS, BRIGHTNESS, at(25), 70)
    p.controller(BASS, TIMBRE, at(49), 12)
    p.controller(BASS, BRIGHTNESS, at(49), 96)
    p.controller(BASS, TIMBRE, at(73), 64)
    p.ramp(BASS, BRIGHTNESS, at(73), at(81), 90, 20, step=1)


def arpeggio(p):
    """Sixteenths that hide the motif in the build-up: every third one is the melody note of the
    moment, the others are chord tones beneath it, so the melody walks across the beat. In the
    theme the lead sings the motif and the arpeggio answers it instead: chord tones while the
    lead moves, and the motif's head in sixteenths, an octave below, while it holds."""
    echo = {8: "D4", 10: "F4", 11: "E4", 12: "C4", 14: "D4"}  # step: key, long-short-short-long-short
    cells = {"Dm": keys("D4 F4 A4"), "Bb": keys("D4 F4 Bb4"), "F": keys("C4 F4 A4"), "C": keys("C4 E4 G4"),
             "Dm6": keys("D4 F4 B4")}

    def melody_at(beat, phrase):
        for start, length, name in phrase:
            if start <= beat < start + length:
                return n(name)
        return None

    for bar in range(9, 41):
        name = HARMONY[bar]
        cycle = (bar - 9) % 4
        phrase = MOTIF if cycle < 2 else ANSWER
        offset = 4 * (cycle % 2)
        cell = cells["Dm6"] if name == "Dm" and bar % 8 == 5 else cells[name]
        base = 52 + (bar - 9) * 2 if bar < 25 else 52
        for step in range(16):
            beat = step / 4
            if bar >= 25 and bar % 2 == 0 and step in echo:
                key = n(echo[step])
                velocity = base + 16
            elif bar < 25 and step % 3 == 0:
                key = melody_at(beat + offset, phrase)
                velocity = base + 20
            else:
                key = cell[(step % 3) - 1 + (1 if step % 6 >= 3 else 0)]
                velocity = base
            if key is None:
                continue
            p.note(ARP, key, at(bar, beat), 0.2, human(velocity, 5))
    # The break: a few notes, echoing long.
    for bar in range(41, 49):
        tones = CHORDS[HARMONY[bar]]
        for beat, key in [(0, tones[-1] + 12), (1.5, tones[-2] + 12), (3, tones[-3] + 12)]:
            p.note(ARP, key, at(bar, beat), 0.3, human(70, 5))
    # The climax: broken chords over two octaves, falling from the top in its second half.
    for bar in range(49, 73):
        tones = CHORDS[HARMONY[bar]][1:4]
        run = [tones[0], tones[1], tones[2], tones[0] + 12, tones[1] + 12, tones[2] + 12]
        if 61 <= bar < 69:
            run.reverse()
        pattern = run + run[-2:0:-1]
        for step in range(16):
            p.note(ARP, pattern[step % len(pattern)], at(bar, step / 4), 0.2,
                   human(58 if step % 4 == 0 else 46, 5))
    # The outro: thinning out.
    for bar in range(73, 83):
        tones = CHORDS[HARMONY[bar]][1:4]
        step_length = 1 if bar < 79 else 2
        for i, beat in enumerate(range(0, 16, 2 * step_length)):
            p.note(ARP, tones[i % 3] + 12, at(bar, beat / 4), 0.25, human(70 - (bar - 73) * 3, 4))
    # Filter and echo.
    p.controller(ARP, BRIGHTNESS, 0, 12)
    p.controller(ARP, ECHO, 0, 30)
    for bar in range(9, 25):  # the filter opens bar by bar
        p.controller(ARP, BRIGHTNESS, at(bar), 12 + (bar - 9) * 6)
    p.controller(ARP, BRIGHTNESS, at(25), 72)
    p.controller(ARP, ECHO, at(41), 96)
    p.controller(ARP, BRIGHTNESS, at(41), 60)
    p.controller(ARP, ECHO, at(49), 40)
    p.controller(ARP, BRIGHTNESS, at(49), 100)
    p.ramp(ARP, BRIGHTNESS, at(73), at(83), 96, 30, step=1)
    p.controller(ARP, ECHO, at(73), 80)


def lead(p):
    """The lead: legato where notes overlap (they glide), scoops into long notes and falls at
    phrase ends with the pitch bend (two semitones of range)."""
    def phrase(bar, notes, velocity=100, octave=0):
        start_beat = at(bar)
        slurred = False
        for i, (start, length, name) in enumerate(notes):
            key = n(name) + 12 * octave
            nxt = notes[i + 1][0] if i + 1 < len(notes) else None
            # Short notes run into the next one (legato: the voice glides on); others detach.
            slur = nxt is not None and abs(nxt - (start + length)) < 1e-9 and length <= 0.5
            end = length + (0.06 if slur else -0.08)
            p.note(LEAD, key, start_beat + start, end, human(velocity, 5))
            if length >= 3 and not slurred:  # a freshly struck long note is scooped up into
                p.bend_ramp(LEAD, start_beat + start, start_beat + start + 0.25, -0.5, 0)
            slurred = slur

    def fall(beat, length=0.5):
        """The note falls away by two semitones as it ends; the bend is back at the centre
        before the next phrase."""
        p.bend_ramp(LEAD, beat, beat + length, 0, -1)
        p.bend(LEAD, beat + length + 0.1, 0)

    p.bend(LEAD, 0, 0)
    motif = MOTIF
    answer = [(8 + s, l, k) for s, l, k in ANSWER]
    t2 = motif[:5] + [(4.5, 3.5, "A5"), (8, 1.5, "G5"), (9.5, 0.5, "F5"), (10, 0.5, "E5"), (10.5, 1.5, "C5"),
                      (12, 3.8, "D5")]
    t3 = motif + [(8, 1.5, "E5"), (9.5, 0.5, "F5"), (10, 0.5, "E5"), (10.5, 1.5, "D5"), (12, 0.5, "C5"),
                  (12.5, 3.5, "A4")]
    t4 = [(0, 1.5, "D5"), (1.5, 0.5, "F5"), (2, 0.5, "G5"), (2.5, 1.5, "A5"), (4, 0.5, "G5"), (4.5, 1.5, "F5"),
          (6, 0.5, "E5"), (6.5, 1.5, "D5"), (8, 1.5, "C5"), (9.5, 0.5, "D5"), (10, 0.5, "E5"), (10.5, 1.5, "A4"),
          (12, 3.6, "D5")]
    phrase(25, motif + answer, 96)
    phrase(29, t2, 100)
    fall(at(32, 3.3))
    phrase(33, t3, 100)
    phrase(37, t4, 104)
    fall(at(40, 3.1), 0.45)
    # The climax.
    c1 = motif + [(8, 1.5, "Bb4"), (9.5, 0.5, "D5"), (10, 0.5, "C5"), (10.5, 1.5, "A4"), (12, 1.5, "E5"),
                  (13.5, 0.5, "C#5"), (14, 0.5, "D5"), (14.5, 1.5, "E5")]
    c2 = motif[:5] + [(4.5, 3.5, "A5"), (8, 1.5, "G5"), (9.5, 0.5, "F5"), (10, 0.5, "D5"), (10.5, 1.5, "Bb4"),
                      (12, 3.8, "A4")]
    c3 = [(0, 1.5, "F5"), (1.5, 0.5, "E5"), (2, 0.5, "D5"), (2.5, 1.5, "C5"), (4, 0.5, "D5"), (4.5, 3.5, "F5"),
          (8, 1.5, "G5"), (9.5, 0.5, "F5"), (10, 0.5, "D5"), (10.5, 1.5, "Bb4"), (12, 1.5, "C#5"),
          (13.5, 0.5, "E5"), (14, 2, "A5")]
    c6 = motif + [(8, 1.5, "Eb5"), (9.5, 0.5, "D5"), (10, 0.5, "Bb4"), (10.5, 1.5, "G4"), (12, 1, "A4"),
                  (13, 1, "C#5"), (14, 1, "E5"), (15, 1, "G5")]
    # The motif a third up, and sequenced from G and from A.
    c4 = [(0, 1.5, "F5"), (1.5, 0.5, "A5"), (2, 0.5, "G5"), (2.5, 1.5, "E5"), (4, 0.5, "F5"), (4.5, 3.5, "C5"),
          (8, 1.5, "E5"), (9.5, 0.5, "G5"), (10, 0.5, "F5"), (10.5, 1.5, "C5"), (12, 0.5, "E5"),
          (12.5, 3.3, "Bb4")]
    c5 = [(0, 1.5, "G5"), (1.5, 0.5, "Bb5"), (2, 0.5, "A5"), (2.5, 1.5, "F5"), (4, 0.5, "G5"), (4.5, 3.5, "D5"),
          (8, 1.5, "A5"), (9.5, 0.5, "C6"), (10, 0.5, "Bb5"), (10.5, 1.5, "G5"), (12, 0.5, "A5"),
          (12.5, 3.3, "E5")]
    # The climax: in the theme's octave with a voice an octave below it, the last statement an
    # octave up.
    phrase(49, c1, 86)
    phrase(53, c2, 90)
    fall(at(56, 3.3))
    phrase(57, c3, 92)
    phrase(61, c4, 84)
    phrase(65, c5, 86)
    fall(at(68, 3.3))
    phrase(69, c6, 96, 1)
    # The climax's last note resolves into the outro, then only the motif's first two notes.
    phrase(73, [(0, 6, "F5")], 100, 1)
    fall(at(74, 2), 1.5)
    phrase(77, [(0, 1.5, "D5"), (1.5, 4, "F5")], 84)
    phrase(79, [(0, 1.5, "D5"), (1.5, 4, "F5")], 72)
    p.controller(LEAD, BRIGHTNESS, 0, 56)
    p.controller(LEAD, BRIGHTNESS, at(49), 64)
    p.controller(LEAD, BRIGHTNESS, at(75), 50)
    p.controller(LEAD, WEIGHT, 0, 24)
    p.controller(LEAD, WEIGHT, at(49), 56)
    p.controller(LEAD, WEIGHT, at(77), 24)


def drums(p):
    """Kick, snare and hats as notes; toms, shaker and crash by triggers. The hats change by
    section (off-beats, eighths, sixteenths) and their off-beat sixteenths lag a little (swing)."""
    def kick(bar, beat, velocity=106):
        key = KICK_KEYS[ROOTS[HARMONY[bar]]]
        p.note(KICK, key, at(bar, beat), 0.25, human(velocity, 3))

    def snare(bar, beat, velocity=104):
        p.note(SNARE, SNARE_KEY, at(bar, beat), 0.2, human(velocity, 4))

    def hat(bar, beat, velocity, open_hat=False):
        if beat * 4 % 2 == 1:
            beat += SWING
        p.note(HATS, OPEN_HAT if open_hat else CLOSED_HAT, at(bar, beat), 0.45 if open_hat else 0.1,
               human(velocity, 6))

    def shaker(bar, step, velocity):
        p.hit(PERC, SHAKER, at(bar, step / 4 + (SWING if step % 2 else 0)), human(velocity, 6), 0.1)

    def eighth_hats(bar, loud, soft):
        for eighth in range(8):
            hat(bar, eighth / 2, loud if eighth % 2 else soft)

    def sixteenth_hats(bar, accent, even, odd):
        for step in range(16):
            hat(bar, step / 4, accent if step % 4 == 2 else even if step % 2 == 0 else odd)

    # Build-up: hats on the off-beats, then eighths, then sixteenths with the shaker; a snare roll.
    for bar in range(9, 13):
        for beat in range(4):
            hat(bar, beat + 0.5, 56 + (bar - 9) * 4)
    for bar in range(13, 17):
        eighth_hats(bar, 70 + (bar - 13) * 2, 52 + (bar - 13) * 2)
    for bar in range(17, 25):
        sixteenth_hats(bar, 70 + (bar - 17) * 2, 52 + (bar - 17) * 2, 40 + (bar - 17) * 2)
        for step in range(16):
            shaker(bar, step, (44 if step % 2 else 58) + (bar - 17) * 2)
    for bar in (21, 22):
        for beat in (1, 3):
            snare(bar, beat, 70 + (bar - 21) * 10)
    for eighth in range(8):  # bar 23: eighths, bar 24: sixteenths, rising
        snare(23, eighth / 2, 60 + eighth * 3)
    for step in range(16):
        snare(24, step / 4, 70 + step * 2)
    p.hit(PERC, LOW_TOM, at(24, 3.5), 100)
    p.hit(PERC, MID_TOM, at(24, 3.25), 96)
    p.hit(PERC, HIGH_TOM, at(24, 3), 92)

    # Theme: four on the floor and backbeats; eighth hats in its first half, sixteenths in its
    # second, an open hat every other bar. Bar 32 drops the kick for its last two beats.
    for bar in range(25, 41):
        for beat in range(4):
            if (bar == 40 or bar == 32) and beat >= 2:
                break
            kick(bar, beat)
        for beat in (1, 3):
            snare(bar, beat)
        if bar < 33:
            for eighth in range(8):
                if bar % 2 == 0 and eighth == 7:
                    hat(bar, 3.5, 80, open_hat=True)
                else:
                    hat(bar, eighth / 2, 88 if eighth % 2 else 66)
        else:
            for step in range(16):
                if bar % 2 == 0 and step == 14:
                    hat(bar, step / 4, 80, open_hat=True)
                elif not (bar % 2 == 0 and step == 15):
                    hat(bar, step / 4, 88 if step % 4 == 2 else 68 if step % 2 == 0 else 52)
    for step, velocity in [(13, 70), (14, 80), (15, 92)]:  # the fill where the kick stops
        snare(32, step / 4, velocity)
    p.hit(PERC, CRASH, at(25), 118, 0.5)
    p.hit(PERC, CRASH, at(33), 100, 0.5)
    for i, (tom, beat) in enumerate([(HIGH_TOM, 2.5), (HIGH_TOM, 2.75), (MID_TOM, 3), (MID_TOM, 3.25),
                                     (LOW_TOM, 3.5), (LOW_TOM, 3.75)]):
        p.hit(PERC, tom, at(40, beat), 90 + 4 * i)
    p.hit(PERC, CRASH, at(41), 96, 0.5)

    # Break: no drums until the last two bars, then a roll into the climax.
    for eighth in range(8):
        snare(47, eighth / 2, 48 + eighth * 3)
    for step in range(16):
        snare(48, step / 4, 66 + step * 2)
    for beat in range(4):
        kick(48, beat, 84 + beat * 6)

    # Climax: closed sixteenth hats; eighths and the shaker from bar 57; from 61 sixteenths with
    # open hats on the off-beats. Bar 64 has no kick and no hats: a snare swell and the toms lead
    # into the last eight bars, which land with a crash.
    for bar in range(49, 73):
        if bar == 64:
            for step in range(4, 16):
                snare(bar, step / 4, 40 + step * 5)
            continue
        for beat in range(4):
            kick(bar, beat, 118)
        if bar >= 65:
            kick(bar, 2.5, 100)  # the last eight bars push on the "and" of three
        for beat in (1, 3):
            snare(bar, beat, 112)
        if bar % 4 == 0:
            snare(bar, 3.75, 90)
        if bar < 57:
            sixteenth_hats(bar, 80, 66, 50)
            if bar % 2 == 0:
                hat(bar, 3.5, 80, open_hat=True)
        elif bar < 61:
            for eighth in range(8):
                hat(bar, eighth / 2, 84 if eighth % 2 else 64, open_hat=eighth % 2 == 1 and bar % 2 == 0)
        else:
            for step in range(16):
                if step % 4 == 2:
                    hat(bar, step / 4, 84, open_hat=True)
                elif step % 4 != 3 or bar % 2:
                    hat(bar, step / 4, 70 if step % 2 == 0 else 54)
        if bar >= 57:
            for step in range(16):
                shaker(bar, step, 52 if step % 2 else 66)
    for bar in (49, 57, 65, 69):
        p.hit(PERC, CRASH, at(bar), 124, 0.5)
    for step in range(8, 15):  # bar 56: a snare run into the second eight
        snare(56, step / 4, 70 + step * 3)
    for beat, tom in [(2, HIGH_TOM), (2.5, HIGH_TOM), (3, MID_TOM), (3.25, MID_TOM), (3.5, LOW_TOM),
                      (3.75, LOW_TOM)]:  # bar 64: the toms lead the drums back in
        p.hit(PERC, tom, at(64, beat), 112)
    for step in range(8):  # the last turn: toms in sixteenths, down the kit
        tom = [HIGH_TOM, HIGH_TOM, MID_TOM, MID_TOM, MID_TOM, LOW_TOM, LOW_TOM, LOW_TOM][step]
        p.hit(PERC, tom, at(72, 2 + step / 4), 96 + step * 3)

    # Outro: the drums leave one by one.
    p.hit(PERC, CRASH, at(73), 120, 0.5)
    for bar in range(73, 79):
        for beat in range(4):
            if bar < 77 or beat % 2 == 0:
                kick(bar, beat, 108 - (bar - 73) * 4)
        if bar < 75:
            for beat in (1, 3):
                snare(bar, beat, 100 - (bar - 73) * 8)
        for step in range(16):
            if step % 2 == 0 or bar < 76:
                hat(bar, step / 4, (70 if step % 4 == 2 else 52) - (bar - 73) * 3)


def compose():
    p = Piece(TEMPO)
    master(p)
    wind(p)
    drone(p)
    pad(p)
    choir(p)
    bell(p)
    bass(p)
    arpeggio(p)
    lead(p)
    drums(p)
    return p


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compose.py OUT.mid")
    data = compose().midi()
    temporary = sys.argv[1] + ".partial"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, sys.argv[1])


if __name__ == "__main__":
    main()
