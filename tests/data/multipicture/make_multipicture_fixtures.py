#!/usr/bin/env python3
"""Writes files that hold more than one picture, as phones write them, from synthetic
coefficients (written by ../generated/make_sampling_fixtures.py): a primary picture with a
multi-picture (MPF) index in APP2 and a gray gain map JPEG after its EOI marker; an
HDR-style primary whose XMP container directory lists the gain map's length; a motion
photo with an MP4-like video after EOI that its XMP locates by a length counted from the
end; a depth map that only the XMP container locates (no index); a file with a trailer of
its own at the very end; plain unknown bytes after EOI; a gain map of a quarter of the
primary's size; a primary whose Exif says it is turned; and files whose gain map cannot be
transformed with the primary or is damaged.

Usage: make_multipicture_fixtures.py [output folder]   (default: this script's folder)
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)


sys.path.insert(0, os.path.join(DATA, "generated"))
from make_sampling_fixtures import make_file  # noqa: E402

# A 256x128 4:2:0 picture (16x16 iMCUs), gray maps of half and of a quarter its size (as
# phones write them), and one of a size that matches neither its proportions nor the block
# grid. All of them get smaller when rewritten.
PRIMARY = make_file(256, 128, [(2, 2), (1, 1), (1, 1)], 7, True)
GAIN_MAP = make_file(128, 64, [(1, 1)], 8, True)
QUARTER_GAIN_MAP = make_file(64, 32, [(1, 1)], 10, True)
ODD_GAIN_MAP = make_file(20, 20, [(1, 1)], 9, True)

XMP_IDENTIFIER = b"http://ns.adobe.com/xap/1.0/\0"


def segment(code, payload):
    return b"\xff" + bytes([code]) + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, segments):
    """The segments inserted after SOI and a leading JFIF APP0."""
    at = 2
    if jpeg[2:4] == b"\xff\xe0":
        at += 2 + struct.unpack(">H", jpeg[4:6])[0]
    return jpeg[:at] + b"".join(segments) + jpeg[at:]


def mpf_payload(order, entries):
    """An MP Index IFD (version, number of images, MP Entry) with one record per
    (attribute, size, offset); offsets count from the byte-order mark."""
    e = "<" if order == b"II" else ">"
    count = 3
    ifd_at = 8
    records_at = ifd_at + 2 + count * 12 + 4
    tiff = order + struct.pack(e + "HI", 42, ifd_at) + struct.pack(e + "H", count)
    tiff += struct.pack(e + "HHI", 0xB000, 7, 4) + b"0100"
    tiff += struct.pack(e + "HHII", 0xB001, 4, 1, len(entries))
    tiff += struct.pack(e + "HHII", 0xB002, 7, 16 * len(entries), records_at)
    tiff += struct.pack(e + "I", 0)
    for attribute, size, offset in entries:
        tiff += struct.pack(e + "IIIHH", attribute, size, offset, 0, 0)
    return b"MPF\0" + tiff


def xmp_packet(attributes, items):
    """An XMP packet with GCamera attributes and a container directory of (mime, semantic,
    length) items, the first being the primary."""
    lis = "".join(
        '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="%s" Item:Semantic="%s"%s/></rdf:li>'
        % (mime, semantic, "" if length is None else ' Item:Length="%d"' % length)
        for mime, semantic, length in items
    )
    text = (
        '<?xpacket begin="\xef\xbb\xbf" id="W5M0MpCehiHzreSzNTczkc9d"?>'
        '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
        '<rdf:Description rdf:about="" xmlns:GCamera="http://ns.google.com/photos/1.0/camera/"'
        ' xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/"'
        ' xmlns:Container="http://ns.google.com/photos/1.0/container/"'
        ' xmlns:Item="http://ns.google.com/photos/1.0/container/item/"%s>'
        "<Container:Directory><rdf:Seq>%s</rdf:Seq></Container:Directory>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>" % (attributes, lis)
    )
    return XMP_IDENTIFIER + text.encode("latin-1") + b" " * 64 + b'<?xpacket end="w"?>'


def gain_map(jpeg):
    """A gain map carries XMP of its own that says how to apply it."""
    packet = (
        XMP_IDENTIFIER + b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf='
        b'"http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" xmlns:hdrgm='
        b'"http://ns.adobe.com/hdr-gain-map/1.0/" hdrgm:Version="1.0" hdrgm:GainMapMax="2.0"/>'
        b"</rdf:RDF></x:xmpmeta>"
    )
    return with_segments(jpeg, [segment(0xE1, packet)])


def video():
    """An MP4-like stream: an ftyp box and an mdat box of fixed filler."""
    mdat = bytes((i * 37 + 11) & 0xFF for i in range(96))
    return (
        struct.pack(">I", 24) + b"ftypmp42" + struct.pack(">I", 0) + b"mp42isom"
        + struct.pack(">I", 8 + len(mdat)) + b"mdat" + mdat
    )


def multi_picture(primary, images, order=b"MM", xmp=None, after=b""):
    """primary with an MPF index of itself and images, stored after its EOI, then after."""
    segments = [] if xmp is None else [segment(0xE1, xmp)]
    placeholder = mpf_payload(order, [(0, 0, 0)] * (1 + len(images)))
    body = with_segments(primary, segments + [segment(0xE2, placeholder)])
    origin = body.index(b"MPF\0") + 4
    entries = [(0x20030000, len(body), 0)]
    at = len(body)
    for image in images:
        entries.append((0x00000000, len(image), at - origin))
        at += len(image)
    body = body.replace(placeholder, mpf_payload(order, entries))
    return body + b"".join(images) + after


def exif_orientation(value):
    """An Exif APP1 payload whose only tag is Orientation."""
    ifd = struct.pack(">HHHIHH", 1, 0x0112, 3, 1, value, 0) + struct.pack(">I", 0)
    return b"Exif\0\0" + b"MM" + struct.pack(">HI", 42, 8) + ifd


def trailer():
    """A trailer of its own: data blocks, then a directory whose offsets count back from
    the directory, its length and a closing tag, so that it is found from the file's end."""
    blocks = [b"Image_UTC_Data1700000000000", b"MotionPhoto_Data" + bytes(range(40))]
    body = b"".join(blocks)
    directory = b"SEFH" + struct.pack("<II", 106, len(blocks))
    back = len(body)
    for block in blocks:
        directory += struct.pack("<HHII", 0, 0x0A01, back, len(block))
        back -= len(block)
    return body + directory + struct.pack("<I", len(directory)) + b"SEFT"


def fixtures():
    gain = gain_map(GAIN_MAP)
    clip = video()
    hdr_items = [("image/jpeg", "Primary", None), ("image/jpeg", "GainMap", len(gain))]
    depth_items = [("image/jpeg", "Primary", None), ("image/jpeg", "Depth", len(gain))]
    motion_items = [("image/jpeg", "Primary", None), ("video/mp4", "MotionPhoto", len(clip))]
    damaged = gain[: len(gain) * 2 // 3]
    return {
        "mpf_gain_map.jpg": multi_picture(PRIMARY, [gain]),
        "hdr_gain_map.jpg": multi_picture(
            PRIMARY, [gain], order=b"II", xmp=xmp_packet(' hdrgm:Version="1.0"', hdr_items)
        ),
        "motion_photo.jpg": with_segments(
            PRIMARY,
            [segment(0xE1, xmp_packet(' GCamera:MotionPhoto="1" GCamera:MicroVideoOffset="%d"' % len(clip),
                                      motion_items))],
        )
        + clip,
        "hdr_motion_photo.jpg": multi_picture(
            PRIMARY,
            [gain],
            xmp=xmp_packet(
                ' GCamera:MotionPhoto="1" GCamera:MicroVideoOffset="%d" hdrgm:Version="1.0"' % len(clip),
                hdr_items + motion_items[1:],
            ),
            after=clip,
        ),
        "own_trailer.jpg": multi_picture(PRIMARY, [gain], after=trailer()),
        "unknown_tail.jpg": PRIMARY + b"\0" * 31 + b"unrecognised bytes after the picture\xff\xd9",
        "depth_map.jpg": with_segments(PRIMARY, [segment(0xE1, xmp_packet("", depth_items))]) + gain,
        "quarter_gain_map.jpg": multi_picture(PRIMARY, [gain_map(QUARTER_GAIN_MAP)]),
        "odd_gain_map.jpg": multi_picture(PRIMARY, [gain_map(ODD_GAIN_MAP)]),
        "turned_gain_map.jpg": multi_picture(
            with_segments(PRIMARY, [segment(0xE1, exif_orientation(6))]), [gain]
        ),
        "damaged_gain_map.jpg": multi_picture(PRIMARY, [damaged]),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name, data in fixtures().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
