#!/usr/bin/python3
"""Round-trip seeds that use the extra settings of fuzz/roundtrip_fuzzer.cc (byte 1 bit 6):
kept markers with an Exif block (so the dimension rewrite runs), crops at odd offsets, an
ICC profile of two chunks, and scan scripts. Each seed is the settings bytes and then a
JPEG file from the folder given, with an Exif APP1 inserted after SOI.

Usage: make_extra_seeds.py JPEG_FOLDER OUTPUT_FOLDER [NAME_PREFIX]
"""
import os
import struct
import sys


def exif_app1(width, height):
    # Big-endian TIFF: IFD0 holds only the Exif IFD pointer, the Exif IFD the two pixel
    # dimension tags (LONG), which the rewrite replaces.
    ifd0 = struct.pack(">H", 1) + struct.pack(">HHII", 0x8769, 4, 1, 26) + struct.pack(">I", 0)
    exif_ifd = (struct.pack(">H", 2) + struct.pack(">HHIHH", 0xA002, 4, 1, width, 0) +
                struct.pack(">HHIHH", 0xA003, 4, 1, height, 0) + struct.pack(">I", 0))
    payload = b"Exif\0\0" + b"MM\0\x2a" + struct.pack(">I", 8) + ifd0 + exif_ifd
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


# (byte 0, byte 1, extras): byte 1 bit 6 announces the extras.
SETTINGS = [
    (0x00, 0x45, bytes([0x01])),                                  # rotate 90, keep markers
    (0x03, 0x41, bytes([0x03, 0x10, 0x0c, 0x03, 0x05])),         # flip, crop 17x13+3+5
    (0x02, 0x40, bytes([0x03, 0x8f, 0x0f, 0x81, 0x01])),         # crop 16fx16-1+1
    (0x01, 0x40, bytes([0x04, 0xff, 0xf4])),                       # 65525-byte profile
    (0x05, 0x40, bytes([0x05, 0x00, 0x40])),                       # arithmetic, kept, small icc
    # DC first of all components, then each component's AC bands.
    (0x02, 0x40, bytes([0x08, 0x03, 0x07, 0x00, 0x00, 0x01, 0x01, 0x3f,
                        0x02, 0x01, 0x3f, 0x04, 0x01, 0x3f])),
    # Successive approximation: DC with Al 1, its refinement, AC 1-63 with Al 1 and refinement.
    (0x06, 0x40, bytes([0x08, 0x03, 0x07, 0x40, 0x00, 0x17, 0x00, 0x00,
                        0x01, 0x41, 0x3f, 0x11, 0x01, 0x3f])),
]


def insert_after_soi(jpeg, segment):
    return jpeg[:2] + segment + jpeg[2:] if jpeg[:2] == b"\xff\xd8" else jpeg


def main():
    source, output = sys.argv[1], sys.argv[2]
    prefix = sys.argv[3] if len(sys.argv) > 3 else ""
    os.makedirs(output, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if not name.endswith(".jpg"):
            continue
        with open(os.path.join(source, name), "rb") as f:
            jpeg = insert_after_soi(f.read(), exif_app1(1000, 700))
        for number, (byte0, byte1, extras) in enumerate(SETTINGS):
            with open(os.path.join(output, "extra%d-%s%s" % (number, prefix, name)), "wb") as f:
                f.write(bytes([byte0, byte1]) + extras + jpeg)


if __name__ == "__main__":
    main()
