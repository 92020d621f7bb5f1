#!/usr/bin/env python3
"""Writes the -autorotate fixtures: one small picture carrying an Exif APP1 with each
Orientation value 1 to 8, in both TIFF byte orders, with and without an Exif thumbnail.
The picture is ../generated/44x20x8_ycbcr_422.jpg (not square, with partial iMCUs at the
right and bottom) and the thumbnail ../generated/24x36x8_ycbcr_440_interleaved.jpg; the Exif
IFD carries the pixel dimensions 44 x 20.

Files: o<orientation>_<ii|mm>[_thumb].jpg.   Usage: make_orientation_fixtures.py [folder]
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PICTURE = os.path.join(HERE, "..", "generated", "44x20x8_ycbcr_422.jpg")
THUMBNAIL = os.path.join(HERE, "..", "generated", "24x36x8_ycbcr_440_interleaved.jpg")

SHORT, LONG = 3, 4


def ifd(order, entries, next_offset):
    """An IFD: entries are (tag, type, value) with count 1, sorted by tag."""
    out = struct.pack(order + "H", len(entries))
    for tag, kind, value in sorted(entries):
        if kind == SHORT:
            out += struct.pack(order + "HHIHH", tag, kind, 1, value, 0)
        else:
            out += struct.pack(order + "HHII", tag, kind, 1, value)
    return out + struct.pack(order + "I", next_offset)


def ifd_size(count):
    return 2 + 12 * count + 4


def exif_payload(big_endian, orientation, thumbnail):
    order = ">" if big_endian else "<"
    header = (b"MM" if big_endian else b"II") + struct.pack(order + "HI", 42, 8)
    ifd0_at = 8
    exif_at = ifd0_at + ifd_size(2)
    ifd1_at = exif_at + ifd_size(2)
    thumb_at = ifd1_at + ifd_size(3)
    ifd0 = ifd(order, [(0x0112, SHORT, orientation), (0x8769, LONG, exif_at)], ifd1_at if thumbnail else 0)
    exif = ifd(order, [(0xA002, LONG, 44), (0xA003, LONG, 20)], 0)
    tiff = header + ifd0 + exif
    if thumbnail:
        tiff += ifd(order, [(0x0103, SHORT, 6), (0x0201, LONG, thumb_at), (0x0202, LONG, len(thumbnail))], 0)
        tiff += thumbnail
    return b"Exif\0\0" + tiff


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    picture = open(PICTURE, "rb").read()
    thumbnail = open(THUMBNAIL, "rb").read()
    assert picture[:2] == b"\xff\xd8"
    for orientation in range(1, 9):
        for big_endian in (False, True):
            for with_thumbnail in (False, True):
                payload = exif_payload(big_endian, orientation, thumbnail if with_thumbnail else b"")
                app1 = b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload
                name = "o%d_%s%s.jpg" % (orientation, "mm" if big_endian else "ii", "_thumb" if with_thumbnail else "")
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(picture[:2] + app1 + picture[2:])


if __name__ == "__main__":
    main()
