#!/usr/bin/env python3
"""Writes sndinfo_expected.txt: what Python's own readers (wave, aifc, sunau) say of the real
sound files the tests read, with the sample size, encoding and byte order our reader gives them.

Run it again when the file list changes:  python3 tests/media/make_sndinfo_table.py
"""
import glob
import os
import sys
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import aifc  # noqa: E402
import sunau  # noqa: E402
import wave  # noqa: E402

TEST = "/usr/lib/python3.11/test"
FILES = sorted(glob.glob("/usr/share/sounds/alsa/*.wav"))
FILES += sorted(glob.glob(TEST + "/audiodata/pluck-*"))
FILES += [TEST + "/Sine-1000Hz-300ms.aif", TEST + "/audiotest.au"]
FILES += [TEST + "/sndhdrdata/sndhdr." + s for s in ("aifc", "aiff", "au", "wav")]
REFUSED = [TEST + "/sndhdrdata/sndhdr." + s for s in ("8svx", "voc", "hcom", "sndt")]


def row(path):
    ext = os.path.splitext(path)[1].lower()
    if ext == ".wav":
        with wave.open(path) as f:
            width = f.getsampwidth()
            comp = "UNSN" if width == 1 else "NONE"
            return f.getframerate(), f.getnchannels(), f.getnframes(), width, comp, 0
    if ext in (".aif", ".aiff", ".aifc"):
        with aifc.open(path) as f:
            comp = f.getcomptype().decode("ascii")
            width = f.getsampwidth()
            swap = 1
            if comp in ("ulaw", "ULAW", "alaw", "ALAW"):
                width = 1
            if comp == "sowt":
                swap, comp = 0, "NONE"
            return int(f.getframerate()), f.getnchannels(), f.getnframes(), width, comp.upper(), swap
    if ext == ".au":
        with sunau.open(path) as f:
            comp = f.getcomptype()
            width = 1 if comp == "ULAW" else f.getsampwidth()
            return f.getframerate(), f.getnchannels(), f.getnframes(), width, comp.upper(), 1
    raise SystemExit("no reader for " + path)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "media", "sndinfo_expected.txt")
    with open(out, "w") as f:
        f.write("# file rate channels frames sampsize encoding byteswap  (made by tests/media/make_sndinfo_table.py)\n")
        for p in FILES:
            f.write("%s %d %d %d %d %s %d\n" % ((p,) + row(p)))
        for p in REFUSED:
            f.write("%s refused\n" % p)
    print("wrote", os.path.normpath(out), file=sys.stderr)


main()
