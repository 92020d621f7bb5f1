#!/usr/bin/python3
"""Builds camera.jpg: the rocket sample photograph (samples/, with its ICC profile and
comment), which shrinks when rewritten, given the metadata a phone photo carries, for the
tests that a rewrite in place keeps it: an Exif APP1 (big-endian) with Make, Model and
Orientation 6 in IFD0, DateTimeOriginal in the Exif IFD and GPSLatitudeRef/GPSLatitude in
the GPS IFD, and an XMP APP1 with a creator and a rating.

Run from anywhere: /usr/bin/python3 make_metadata_fixture.py. The file never changes between
runs.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
PHOTO = os.path.join(HERE, "..", "samples", "rocket-640x427-baseline-444-icc.jpg")
ORDER = ">"
ASCII, SHORT, LONG, RATIONAL = 2, 3, 4, 5


def segment(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def ifd(entries, at, next_offset=0):
    """An IFD at TIFF offset at: entries are (tag, type, count, value bytes); values longer
    than four bytes follow the IFD."""
    head = struct.pack(ORDER + "H", len(entries))
    data_at = at + 2 + 12 * len(entries) + 4
    data = b""
    for tag, kind, count, value in sorted(entries):
        if len(value) <= 4:
            field = value + b"\0" * (4 - len(value))
        else:
            field = struct.pack(ORDER + "I", data_at + len(data))
            data += value + (b"\0" if len(value) % 2 else b"")
        head += struct.pack(ORDER + "HHI", tag, kind, count) + field
    return head + struct.pack(ORDER + "I", next_offset) + data


def ascii(text):
    value = text.encode() + b"\0"
    return ASCII, len(value), value


def exif():
    make, model = ascii("Plorvex"), ascii("Test Camera 1")
    taken = ascii("2024:05:01 12:34:56")
    latitude = struct.pack(ORDER + "6I", 48, 1, 51, 1, 2980, 100)

    def ifd0(exif_at, gps_at):
        return ifd([(0x010F, *make), (0x0110, *model), (0x0112, SHORT, 1, struct.pack(ORDER + "H", 6)),
                    (0x8769, LONG, 1, struct.pack(ORDER + "I", exif_at)),
                    (0x8825, LONG, 1, struct.pack(ORDER + "I", gps_at))], 8)

    size0 = len(ifd0(0, 0))
    exif_ifd = ifd([(0x9003, *taken)], 8 + size0)
    gps_at = 8 + size0 + len(exif_ifd)
    gps_ifd = ifd([(0x0001, ASCII, 2, b"N\0"), (0x0002, RATIONAL, 3, latitude)], gps_at)
    tiff = b"MM" + struct.pack(ORDER + "HI", 42, 8) + ifd0(8 + size0, gps_at) + exif_ifd + gps_ifd
    return b"Exif\0\0" + tiff


XMP = (b"http://ns.adobe.com/xap/1.0/\0"
       b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
       b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" '
       b'xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Rating="4">'
       b"<dc:creator><rdf:Seq><rdf:li>A. Photographer</rdf:li></rdf:Seq></dc:creator>"
       b"</rdf:Description></rdf:RDF></x:xmpmeta>")


def main():
    with open(PHOTO, "rb") as f:
        photo = f.read()
    assert photo[2:4] == b"\xFF\xE0"
    end = 4 + struct.unpack(">H", photo[4:6])[0]
    result = photo[:end] + segment(0xE1, exif()) + segment(0xE1, XMP) + photo[end:]
    with open(os.path.join(HERE, "camera.jpg"), "wb") as f:
        f.write(result)


if __name__ == "__main__":
    main()
