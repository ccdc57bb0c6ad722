#!/usr/bin/env python3
"""Composes the piece's song as a Standard MIDI File (format 1), which the build imports with
marrowfen-song.

usage: compose.py OUT.mid

Times are in beats (quarter notes) at the piece's tempo. The conventions of the importer apply:
one MIDI channel per channel of the patch, pitch bend on controller 0 of the song (the patch
sets its range), controllers 112-127 as drum triggers striking keys 60-75, and no bank select
(controller 0 of the song is pitch bend). See docs/making-a-piece.md.
"""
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

    def controller(self, channel, number, beats, value):
        """Controller 1-127 (0 is pitch bend in the song; 112-127 are drum triggers)."""
        if not (1 <= number <= 127 and 0 <= value <= 127):
            raise ValueError(f"controller {number} value {value}")
        self._add(channel, beats, [0xB0 | channel, number, value])

    def trigger(self, channel, key, beats, velocity):
        """A drum trigger: key 60-75 through controllers 112-127; velocity 0 releases it."""
        self.controller(channel, key + 52, beats, velocity)

    def bend(self, channel, beats, amount):
        """Pitch bend from -1.0 to just under +1.0 of the range the patch gives it."""
        value = max(0, min(16383, round(8192 + amount * 8192)))
        self._add(channel, beats, [0xE0 | channel, value & 0x7F, value >> 7])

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


def song_ticks(ticks, bpm):
    """Beats for a position given in the song's 64-sample ticks (for material first written that way)."""
    return ticks * SAMPLES_PER_TICK * bpm / (60 * SAMPLE_RATE)


def placeholder():
    """A short melody on channel 0 and a closing chord, until the real piece lands."""
    bpm = 120
    piece = Piece(bpm)
    step, gate = 172, 152  # in song ticks: about an eighth note, slightly detached
    start = 0
    for key in (60, 64, 67, 72, 71, 67, 65, 62):
        piece.note(0, key, song_ticks(start, bpm), song_ticks(gate, bpm), 96)
        start += step
    for key in (60, 64, 67, 72):
        piece.note(0, key, song_ticks(start, bpm), song_ticks(6 * step, bpm), 80)
    return piece


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compose.py OUT.mid")
    data = placeholder().midi()
    temporary = sys.argv[1] + ".partial"
    with open(temporary, "wb") as f:
        f.write(data)
    import os
    os.replace(temporary, sys.argv[1])


if __name__ == "__main__":
    main()
