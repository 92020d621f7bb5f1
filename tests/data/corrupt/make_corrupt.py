#!/usr/bin/env python3
"""Builds the damaged JPEG files of this folder from good conformance images.

Run from anywhere: python3 make_corrupt.py. Each file is one defect; the decoder tests
(tests/decode/corrupt_input_test.cc) list the message each must produce.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
BASELINE = os.path.join(HERE, "..", "conformance", "baseline")


def load(name):
    with open(os.path.join(BASELINE, name), "rb") as f:
        return bytearray(f.read())


def segments(data):
    """(marker, offset) of every marker segment from SOI up to the first SOS, then SOS."""
    found = []
    i = 2
    while i < len(data):
        code = data[i + 1]
        found.append((code, i))
        if code == 0xDA:
            break
        i += 2 + ((data[i + 2] << 8) | data[i + 3])
    return found


def offset_of(data, code, nth=0):
    return [o for c, o in segments(data) if c == code][nth]


def scan_data_start(data):
    sos = offset_of(data, 0xDA)
    return sos + 2 + ((data[sos + 2] << 8) | data[sos + 3])


def marker_positions(data, code):
    return [i for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] == code]


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes(data))


def main():
    gray = load("32x32x8_grayscale.jpg")
    tiny = load("8x8x8_grayscale.jpg")
    restarts = load("32x32x8_restarts.jpg")

    # Entropy-coded data cut in the middle of the scan.
    start = scan_data_start(gray)
    write("truncated_in_scan.jpg", gray[: start + (len(gray) - start) // 2])

    # Cut inside the DQT segment: no frame is ever seen.
    write("truncated_in_header.jpg", gray[: offset_of(gray, 0xDB) + 30])

    # The final EOI marker is missing.
    write("missing_eoi.jpg", gray[:-2])

    # Three junk bytes and a stuffed 0xFF 0x00 before the DQT marker.
    dqt = offset_of(gray, 0xDB)
    write("garbage_before_dqt.jpg", gray[:dqt] + b"\x12\x34\x56\xff\x00" + gray[dqt:])

    # Junk between the end of the scan and EOI.
    write("garbage_before_eoi.jpg", gray[:-2] + b"\x01\x02\x03" + gray[-2:])

    # RST1 renumbered RST5: taken as the expected marker after a warning.
    wrong = bytearray(restarts)
    wrong[marker_positions(wrong, 0xD1)[0] + 1] = 0xD5
    write("wrong_restart_number.jpg", wrong)

    # RST1 removed: the search skips the third interval to RST2, which stays pending for
    # its own boundary while the third interval decodes from zero bits.
    rst1 = marker_positions(restarts, 0xD1)[0]
    write("missing_restart.jpg", restarts[:rst1] + restarts[rst1 + 2 :])

    # DC table 0 with two codes of length 1 instead of two of length 2: over-subscribed.
    over = bytearray(gray)
    counts = offset_of(over, 0xC4) + 5
    assert over[counts : counts + 3] == b"\x00\x02\x03"
    over[counts : counts + 2] = b"\x02\x00"
    write("oversubscribed_dht.jpg", over)

    # 255 more codes of length 16 than the segment has symbol bytes.
    oversized = bytearray(gray)
    oversized[offset_of(oversized, 0xC4) + 5 + 15] = 255
    write("oversized_dht.jpg", oversized)

    # Frame widths: one beyond the largest supported, and a large frame whose single block
    # of data ends at once (the arrays are reserved but never touched).
    sof = offset_of(tiny, 0xC0)
    too_wide = bytearray(tiny)
    too_wide[sof + 7 : sof + 9] = (65501).to_bytes(2, "big")
    write("frame_too_wide.jpg", too_wide)
    huge = bytearray(tiny)
    huge[sof + 5 : sof + 9] = (16000).to_bytes(2, "big") + (16000).to_bytes(2, "big")
    write("frame_huge_little_data.jpg", huge)

    # 12-bit precision announced in a baseline frame.
    twelve = bytearray(tiny)
    twelve[sof + 4] = 12
    write("twelve_bit.jpg", twelve)

    # The scan names a component the frame does not have.
    bad_id = bytearray(tiny)
    bad_id[offset_of(bad_id, 0xDA) + 5] = 9
    write("sos_unknown_component.jpg", bad_id)

    # The scan selects Huffman tables 2, which are never defined.
    bad_table = bytearray(tiny)
    bad_table[offset_of(bad_table, 0xDA) + 6] = 0x22
    write("undefined_huffman_table.jpg", bad_table)


if __name__ == "__main__":
    main()
