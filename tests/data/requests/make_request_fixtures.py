#!/usr/bin/python3
"""Builds the small files of this folder, each from a good image of the test data, for the
end-to-end test of what the tool is asked to keep (tests/e2e/request_honoured_test.cc).

Run from anywhere: /usr/bin/python3 make_request_fixtures.py. The files never change between
runs.

- exif_le.jpg, exif_be.jpg: a JFIF APP0 first and an Exif APP1 after it (little- and
  big-endian TIFF data) with Orientation 6 in IFD0 and PixelXDimension (SHORT) and
  PixelYDimension (LONG) in the Exif IFD; the picture is 44 x 20.
- exif_overlong_ifd.jpg: the same, little-endian, but the Exif IFD claims 40 entries where it
  holds 2; the bytes after them look like dimension entries of other types (UNDEFINED,
  SHORT with count 2) and must never be overwritten.
- icc_rgb.jpg, icc_gray.jpg: a 32 x 32 YCbCr picture carrying an ICC profile (one APP2
  chunk) of colour space 'RGB ' or 'GRAY'.
- icc_gray_two_chunks.jpg: the same 'GRAY' profile split over two APP2 chunks, so that the
  chunk numbered 1 is not the last one (its count byte says 2).
- stray_eoi.jpg: a 32 x 32 YCbCr picture with an EOI marker in the middle of its scan; the
  data after it is real picture data the reader cannot use.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..")


def load(name):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def after_first_segment(jpeg, inserted):
    """The file with inserted placed right after its first segment (the JFIF APP0)."""
    assert jpeg[2:4] == b"\xFF\xE0"
    end = 4 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:end] + inserted + jpeg[end:]


def ifd_entry(order, tag, kind, count, value):
    # A SHORT value sits in the first two bytes of the four-byte field.
    field = struct.pack(order + "HH", value, 0) if kind == 3 and count == 1 else struct.pack(order + "I", value)
    return struct.pack(order + "HHI", tag, kind, count) + field


def exif_payload(order, width, height, claimed_entries=2, trailing=b""):
    """Exif identifier, TIFF header, IFD0 (Orientation, Exif IFD pointer), Exif IFD."""
    mark = b"II" if order == "<" else b"MM"
    ifd0_offset = 8
    exif_offset = ifd0_offset + 2 + 2 * 12 + 4
    tiff = mark + struct.pack(order + "HI", 42, ifd0_offset)
    tiff += struct.pack(order + "H", 2)
    tiff += ifd_entry(order, 0x0112, 3, 1, 6)  # Orientation: rotate 90 to view
    tiff += ifd_entry(order, 0x8769, 4, 1, exif_offset)
    tiff += struct.pack(order + "I", 0)  # no IFD1
    tiff += struct.pack(order + "H", claimed_entries)
    tiff += ifd_entry(order, 0xA002, 3, 1, width)
    tiff += ifd_entry(order, 0xA003, 4, 1, height)
    tiff += trailing
    if claimed_entries == 2:
        tiff += struct.pack(order + "I", 0)
    return b"Exif\x00\x00" + tiff


def icc_profile(colour_space):
    profile = bytearray((i * 31 + 7) & 0xFF for i in range(200))
    profile[0:4] = struct.pack(">I", len(profile))
    profile[16:20] = colour_space
    profile[36:40] = b"acsp"
    profile[128:132] = bytes(4)  # an empty tag table
    return bytes(profile)


def icc_segments(colour_space, chunks=1):
    """The profile as APP2 segments: identifier, chunk number, chunk count, a share of it."""
    profile = icc_profile(colour_space)
    size = -(-len(profile) // chunks)
    parts = [profile[at : at + size] for at in range(0, len(profile), size)]
    return b"".join(
        segment(0xE2, b"ICC_PROFILE\x00" + bytes([n + 1, len(parts)]) + part) for n, part in enumerate(parts)
    )


def with_stray_eoi(jpeg):
    """An EOI marker halfway through the entropy-coded data, between two whole bytes."""
    sos = jpeg.index(b"\xFF\xDA")
    start = sos + 2 + struct.unpack(">H", jpeg[sos + 2 : sos + 4])[0]
    middle = start + (len(jpeg) - 2 - start) // 2
    while jpeg[middle - 1] == 0xFF or jpeg[middle] == 0x00:
        middle += 1
    return jpeg[:middle] + b"\xFF\xD9" + jpeg[middle:]


def main():
    wide = load("generated/44x20x8_ycbcr_422.jpg")
    square = load("conformance/baseline/32x32x8_ycbcr.jpg")

    write("exif_le.jpg", after_first_segment(wide, segment(0xE1, exif_payload("<", 44, 20))))
    write("exif_be.jpg", after_first_segment(wide, segment(0xE1, exif_payload(">", 44, 20))))
    lookalikes = ifd_entry("<", 0xA002, 7, 4, 0x34333231) + ifd_entry("<", 0xA003, 3, 2, 0x00140014)
    overlong = exif_payload("<", 44, 20, claimed_entries=40, trailing=lookalikes)
    write("exif_overlong_ifd.jpg", after_first_segment(wide, segment(0xE1, overlong)))

    write("icc_rgb.jpg", after_first_segment(square, icc_segments(b"RGB ")))
    write("icc_gray.jpg", after_first_segment(square, icc_segments(b"GRAY")))
    write("icc_gray_two_chunks.jpg", after_first_segment(square, icc_segments(b"GRAY", chunks=2)))

    write("stray_eoi.jpg", with_stray_eoi(square))


if __name__ == "__main__":
    main()
