#!/usr/bin/env python3
"""Writes small baseline JPEG files with chroma sampling layouts that the conformance
collection lacks (4:2:2, 4:1:1, 4:4:0), straight from synthetic quantized coefficients:
no pixels and no DCT are involved. Huffman tables are built from the symbol counts of the
data (ITU T.81 Annex K.2 lengths, codes assigned as in C.2), and each image size leaves
partial MCUs at the right and bottom edges.

Usage: make_sampling_fixtures.py [output folder]   (default: this script's folder)
"""

import heapq
import os
import struct
import sys

ZIGZAG_LENGTH = 64


class Lcg:
    """A fixed pseudo-random sequence, so the files never change between runs."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def make_block(rng, previous_dc):
    """64 coefficients in zigzag order: a drifting DC and a few decaying AC terms."""
    block = [0] * ZIGZAG_LENGTH
    block[0] = max(-120, min(120, previous_dc + rng.next(31) - 15))
    for k in range(1, ZIGZAG_LENGTH):
        if rng.next(k + 2) == 0:
            magnitude = 1 + rng.next(max(1, 40 // k))
            block[k] = magnitude if rng.next(2) else -magnitude
    if rng.next(9) == 0:
        block[63] = 1  # a coefficient in the last position (no EOB after it)
    return block


def category(value):
    value = abs(value)
    size = 0
    while value:
        size += 1
        value >>= 1
    return size


def extra_bits(value, size):
    return value if value >= 0 else value + (1 << size) - 1


def block_symbols(block, previous_dc):
    """(table kind, symbol, extra value, extra size) for one block, T.81 F.1.2."""
    out = []
    diff = block[0] - previous_dc
    size = category(diff)
    out.append(("dc", size, extra_bits(diff, size), size))
    run = 0
    for k in range(1, ZIGZAG_LENGTH):
        value = block[k]
        if value == 0:
            run += 1
            continue
        while run > 15:
            out.append(("ac", 0xF0, 0, 0))
            run -= 16
        size = category(value)
        out.append(("ac", (run << 4) | size, extra_bits(value, size), size))
        run = 0
    if run:
        out.append(("ac", 0x00, 0, 0))
    return out


def huffman_table(counts):
    """Code lengths from symbol counts, with one reserved pseudo-symbol so that no code
    is all one bits; returns (bits[1..16], symbols in code order)."""
    reserved = 256
    items = [(count, symbol, 0) for symbol, count in counts.items()] + [(0, reserved, 0)]
    heap = [(count, n, [symbol]) for n, (count, symbol, _) in enumerate(items)]
    heapq.heapify(heap)
    lengths = {symbol: 0 for _, _, symbols in heap for symbol in symbols}
    serial = len(heap)
    while len(heap) > 1:
        c1, _, s1 = heapq.heappop(heap)
        c2, _, s2 = heapq.heappop(heap)
        for symbol in s1 + s2:
            lengths[symbol] += 1
        heapq.heappush(heap, (c1 + c2, serial, s1 + s2))
        serial += 1
    if max(lengths.values()) > 16:
        raise ValueError("code longer than 16 bits")
    # The reserved symbol goes last among the longest codes and is then left out.
    order = sorted(lengths, key=lambda s: (lengths[s], s == reserved, s))
    order.remove(reserved)
    bits = [0] * 17
    for symbol in order:
        bits[lengths[symbol]] += 1
    return bits[1:], order


def canonical_codes(bits, symbols):
    codes = {}
    code = 0
    k = 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.buffer = 0
        self.count = 0

    def put(self, value, size):
        for i in range(size - 1, -1, -1):
            self.buffer = (self.buffer << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.buffer)
                if self.buffer == 0xFF:
                    self.out.append(0x00)
                self.buffer = 0
                self.count = 0

    def flush(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def make_file(width, height, sampling, seed, interleaved, out_of_range=False):
    rng = Lcg(seed)
    h_max = max(h for h, _ in sampling)
    v_max = max(v for _, v in sampling)
    mcus_across = -(-width // (8 * h_max))
    mcus_down = -(-height // (8 * v_max))
    # Whole-image block grids, padded to full MCUs: dummy blocks hold data too.
    grids = []
    for index, (h, v) in enumerate(sampling):
        across, down = mcus_across * h, mcus_down * v
        dc = 0
        grid = []
        for _ in range(down):
            row = []
            for _ in range(across):
                block = make_block(rng, dc)
                dc = block[0]
                row.append(block)
            grid.append(row)
        grids.append(grid)
    if out_of_range:
        # An AC value no progressive scan can code (category 11), halfway down the image.
        grids[0][len(grids[0]) // 2][0][3] = 1500

    # The block order of each scan: one interleaved scan, or one scan per component over
    # the blocks that lie inside it (T.81 A.2).
    scans = []
    if interleaved:
        order = []
        for my in range(mcus_down):
            for mx in range(mcus_across):
                for c, (h, v) in enumerate(sampling):
                    for y in range(v):
                        for x in range(h):
                            order.append((c, grids[c][my * v + y][mx * h + x]))
        scans.append((list(range(len(sampling))), order))
    else:
        for c, (h, v) in enumerate(sampling):
            across = -(-(width * h) // (h_max * 8))
            down = -(-(height * v) // (v_max * 8))
            scans.append(([c], [(c, grids[c][y][x]) for y in range(down) for x in range(across)]))

    table_of = lambda c: 0 if c == 0 else 1
    counts = {("dc", 0): {}, ("dc", 1): {}, ("ac", 0): {}, ("ac", 1): {}}
    scan_symbols = []
    for components, order in scans:
        previous = {c: 0 for c in components}
        symbols = []
        for c, block in order:
            for kind, symbol, value, size in block_symbols(block, previous[c]):
                key = (kind, table_of(c))
                counts[key][symbol] = counts[key].get(symbol, 0) + 1
                symbols.append((key, symbol, value, size))
            previous[c] = block[0]
        scan_symbols.append((components, symbols))

    tables = {key: huffman_table(value) for key, value in counts.items() if value}
    codes = {key: canonical_codes(*table) for key, table in tables.items()}

    out = bytearray(b"\xFF\xD8")
    out += segment(0xE0, b"JFIF\x00\x01\x02\x00\x00\x01\x00\x01\x00\x00")
    for t in range(2):
        values = bytes(min(255, 1 + t + k // 4) for k in range(64))  # zigzag order
        out += segment(0xDB, bytes([t]) + values)
    frame = struct.pack(">BHHB", 8, height, width, len(sampling))
    for c, (h, v) in enumerate(sampling):
        frame += bytes([c + 1, (h << 4) | v, table_of(c)])
    out += segment(0xC0, frame)
    for (kind, t), (bits, symbols) in sorted(tables.items()):
        out += segment(0xC4, bytes([(0 if kind == "dc" else 16) | t]) + bytes(bits) + bytes(symbols))
    for components, symbols in scan_symbols:
        header = bytes([len(components)])
        for c in components:
            header += bytes([c + 1, (table_of(c) << 4) | table_of(c)])
        out += segment(0xDA, header + b"\x00\x3F\x00")
        writer = BitWriter()
        for key, symbol, value, size in symbols:
            code, length = codes[key][symbol]
            writer.put(code, length)
            writer.put(value, size)
        out += writer.flush()
    out += b"\xFF\xD9"
    return bytes(out)


FIXTURES = [
    # name, width, height, sampling (h, v) per component, seed, interleaved
    ("44x20x8_ycbcr_422_interleaved.jpg", 44, 20, [(2, 1), (1, 1), (1, 1)], 1, True),
    ("44x20x8_ycbcr_422.jpg", 44, 20, [(2, 1), (1, 1), (1, 1)], 1, False),
    ("40x16x8_ycbcr_411_interleaved.jpg", 40, 16, [(4, 1), (1, 1), (1, 1)], 3, True),
    ("24x36x8_ycbcr_440_interleaved.jpg", 24, 36, [(1, 2), (1, 1), (1, 1)], 4, True),
    # Big enough for the search to code candidates on several threads.
    ("384x256x8_ycbcr_420_interleaved.jpg", 384, 256, [(2, 2), (1, 1), (1, 1)], 5, True),
    # Not a file every rewrite must handle, so it lives apart from the others.
    ("../search/384x384x8_grayscale_out_of_range.jpg", 384, 384, [(1, 1)], 6, True, True),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, width, height, sampling, seed, interleaved, *out_of_range in FIXTURES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make_file(width, height, sampling, seed, interleaved, *out_of_range))
        print(os.path.join(folder, name))


if __name__ == "__main__":
    main()
