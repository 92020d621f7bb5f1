#!/usr/bin/python3
"""Builds the small files that declare huge frames and once cost minutes and gigabytes.

Each is a valid header with very little scan data: the decoder warns that the data ended
and the rest of the frame stays zero. Run from anywhere; the files are written beside
this script.

  huge_huffman.jpg      baseline, 46000 x 46000 grayscale, a few bytes of data
  huge_arithmetic.jpg   sequential arithmetic, 46000 x 46000 grayscale, ~1.2 KB of data
  rotate_huffman.jpg    baseline, 30000 x 30000 grayscale (for -rotate 90)
  huge_refinements.jpg  progressive, 46000 x 46000 grayscale: a DC scan with Al 1, then
                        20 DC refinement scans of ~2.9 KB each
  huge_arithmetic_scans.jpg  progressive arithmetic, 46000 x 46000 grayscale: a DC scan
                        and 20 AC scans of random bytes (the AC scans soon go wrong)
  huge_out_of_range.jpg baseline, 46000 x 46000 grayscale whose first eight DC values climb
                        by 2047 each: too large for the progressive writer, which must
                        still refuse them
"""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def segment(code, payload):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(payload) + 2) + payload


def dqt():
    return segment(0xDB, b"\x00" + bytes([1] * 64))


def sof(code, width, height):
    return segment(code, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")


def dht(table_class, number, counts, symbols):
    return segment(0xC4, bytes([table_class << 4 | number]) + bytes(counts) + bytes(symbols))


def sos(ss, se, ah, al):
    return segment(0xDA, b"\x01\x01\x00" + bytes([ss, se, ah << 4 | al]))


def stuffed(data):
    return data.replace(b"\xff", b"\xff\x00")


def noise(count, seed):
    rng = random.Random(seed)
    return bytes(rng.randrange(256) for _ in range(count))


# DC: categories 0 and 1 with 2-bit codes; AC: EOB and 0/1 with 2-bit codes.
HUFFMAN_TABLES = (dht(0, 0, [0, 2] + [0] * 14, [0, 1]) + dht(1, 0, [0, 2] + [0] * 14, [0x00, 0x01]))


def huge_huffman():
    return (b"\xff\xd8" + dqt() + sof(0xC0, 46000, 46000) + HUFFMAN_TABLES + sos(0, 63, 0, 0) +
            stuffed(noise(24, 1)) + b"\xff\xd9")


def huge_arithmetic():
    return (b"\xff\xd8" + dqt() + sof(0xC9, 46000, 46000) + sos(0, 63, 0, 0) +
            stuffed(noise(1150, 2)) + b"\xff\xd9")


def rotate_huffman():
    return (b"\xff\xd8" + dqt() + sof(0xC0, 30000, 30000) + HUFFMAN_TABLES + sos(0, 63, 0, 0) +
            stuffed(noise(140, 3)) + b"\xff\xd9")


def huge_refinements():
    scans = sos(0, 0, 0, 1) + stuffed(noise(64, 4))
    for n in range(20):
        scans += sos(0, 0, 1, 0) + stuffed(noise(2900, 10 + n))
    return (b"\xff\xd8" + dqt() + sof(0xC2, 46000, 46000) + dht(0, 0, [0, 2] + [0] * 14, [0, 1]) +
            scans + b"\xff\xd9")


def huge_arithmetic_scans():
    scans = sos(0, 0, 0, 0) + stuffed(noise(60, 5))
    for n in range(20):
        scans += sos(1, 63, 0, 0) + stuffed(noise(55, 30 + n))
    return b"\xff\xd8" + dqt() + sof(0xCA, 46000, 46000) + scans + b"\xff\xd9"


def bits_to_bytes(bits):
    bits += "1" * (-len(bits) % 8)  # padded with 1 bits, as T.81 F.1.2.3 asks
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def huge_out_of_range():
    # DC: category 0 is code 00, category 11 is code 01; AC: end of block is code 00.
    tables = dht(0, 0, [0, 2] + [0] * 14, [0, 11]) + dht(1, 0, [0, 1] + [0] * 14, [0x00])
    block = "01" + "1" * 11 + "00"  # DC difference +2047, then end of block
    return (b"\xff\xd8" + dqt() + sof(0xC0, 46000, 46000) + tables + sos(0, 63, 0, 0) +
            stuffed(bits_to_bytes(block * 8)) + b"\xff\xd9")


def main():
    for name, build in [("huge_huffman.jpg", huge_huffman), ("huge_arithmetic.jpg", huge_arithmetic),
                        ("rotate_huffman.jpg", rotate_huffman), ("huge_refinements.jpg", huge_refinements),
                        ("huge_arithmetic_scans.jpg", huge_arithmetic_scans),
                        ("huge_out_of_range.jpg", huge_out_of_range)]:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(build())


if __name__ == "__main__":
    main()
