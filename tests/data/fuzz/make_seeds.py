#!/usr/bin/env python3
"""Writes the first inputs of this crash corpus: conformance images with a few bytes of
their headers and entropy-coded data overwritten at fixed, seeded positions, the kind of
damage the fuzz targets start from. Run from anywhere: /usr/bin/python3 make_seeds.py.

Inputs that a fuzzing run (scripts/fuzz.sh) finds to crash, hang or mis-write are added to
this folder by hand, never removed; tests/e2e/crash_corpus_test.cc rewrites every file here.
"""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
CONFORMANCE = os.path.join(HERE, "..", "conformance")

SOURCES = [
    "baseline/32x32x8_restarts.jpg",
    "baseline/32x32x8_ycbcr_2x2_2x1_1x2_interleaved.jpg",
    "progressive_huffman/32x32x8_grayscale_successive.jpg",
    "progressive_huffman/32x32x8_grayscale_spectral_all.jpg",
    "extended_arithmetic/32x32x8_ycbcr_interleaved.jpg",
    "progressive_arithmetic/32x32x8_grayscale_successive.jpg",
]


def main():
    rng = random.Random(20261224)
    for source in SOURCES:
        path = os.path.join(CONFORMANCE, source)
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = bytearray(f.read())
        for variant in range(2):
            damaged = bytearray(data)
            for _ in range(4):
                damaged[rng.randrange(2, len(damaged))] = rng.randrange(256)
            name = source.replace("/", "_")[: -len(".jpg")] + "_damaged%d.jpg" % variant
            with open(os.path.join(HERE, name), "wb") as f:
                f.write(bytes(damaged))


if __name__ == "__main__":
    main()
