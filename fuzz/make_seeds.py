#!/usr/bin/env python3
"""Writes small seed files for the MIDI, SoundFont and patch-text fuzz targets into the given
folder: the patch texts are the examples of docs/patch-language.md."""
import os
import re
import struct
import sys


def chunk(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def riff_list(kind, cid, body):
    return chunk(kind, cid + body)


def midi():
    conductor = bytes([0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xF0, 2, 0x7E, 0xF7, 0, 0xFF, 0x2F, 0])
    notes = bytes([0, 0x90, 60, 100, 0, 64, 90, 0x60, 0x90, 60, 0, 0, 0xE0, 0, 0x40, 0, 0xB9, 112, 100,
                   0x60, 0x80, 64, 0, 0, 0xFF, 0x2F, 0])
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 2, 96)
    return header + b"MTrk" + struct.pack(">I", len(conductor)) + conductor + \
        b"MTrk" + struct.pack(">I", len(notes)) + notes


def soundfont():
    def name(s):
        return s.encode().ljust(20, b"\0")[:20]
    data = b"".join(struct.pack("<h", (i * 700) % 20000 - 10000) for i in range(64)) + b"\0" * 92
    info = riff_list(b"LIST", b"INFO", chunk(b"ifil", struct.pack("<HH", 2, 1)) + chunk(b"INAM", b"Seed\0\0"))
    sdta = riff_list(b"LIST", b"sdta", chunk(b"smpl", data))
    phdr = name("Seed") + struct.pack("<HHHIII", 0, 0, 0, 0, 0, 0) + name("EOP") + struct.pack("<HHHIII", 0, 0, 1, 0, 0, 0)
    pbag = struct.pack("<HHHH", 0, 0, 1, 0)
    pgen = struct.pack("<HHHH", 41, 0, 0, 0)
    inst = name("Seed") + struct.pack("<H", 0) + name("EOI") + struct.pack("<H", 1)
    ibag = struct.pack("<HHHH", 0, 0, 3, 0)
    igen = struct.pack("<HHHHHHHH", 43, 0x7F00, 54, 1, 53, 0, 0, 0)
    shdr = name("Wave") + struct.pack("<IIIIIBbHH", 0, 64, 8, 56, 44100, 60, 0, 0, 1) + name("EOS") + b"\0" * 26
    pdta = riff_list(b"LIST", b"pdta", chunk(b"phdr", phdr) + chunk(b"pbag", pbag) + chunk(b"pmod", b"\0" * 10) +
                     chunk(b"pgen", pgen) + chunk(b"inst", inst) + chunk(b"ibag", ibag) +
                     chunk(b"imod", b"\0" * 10) + chunk(b"igen", igen) + chunk(b"shdr", shdr))
    return riff_list(b"RIFF", b"sfbk", info + sdta + pdta)


def patch_examples():
    docs = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "patch-language.md")
    with open(docs, encoding="utf-8") as f:
        return re.findall(r"```patch\n(.*?)```", f.read(), re.S)


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "fuzz_patch_text"), exist_ok=True)
    for i, text in enumerate(patch_examples()):
        with open(os.path.join(folder, "fuzz_patch_text", "example%d.txt" % i), "w", encoding="utf-8") as f:
            f.write(text)
    os.makedirs(os.path.join(folder, "fuzz_midi_reader"), exist_ok=True)
    os.makedirs(os.path.join(folder, "fuzz_sf2_reader"), exist_ok=True)
    with open(os.path.join(folder, "fuzz_midi_reader", "seed.mid"), "wb") as f:
        f.write(midi())
    with open(os.path.join(folder, "fuzz_sf2_reader", "seed.sf2"), "wb") as f:
        f.write(soundfont())


if __name__ == "__main__":
    main()
