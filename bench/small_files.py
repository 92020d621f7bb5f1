#!/usr/bin/python3
"""Small and web-sized files: how -best does on them against the other modes, and where the
bytes of its outputs go.

The set is made from the photos (crops of each, centred, 16 to 1600 pixels wide, by
quelvix -crop; when ffmpeg is on PATH also the photos scaled to a few widths at several
qualities, which ffmpeg codes itself), the two corpus samples, the baseline conformance files
and the generated test files. The files made go into --set (default build-small-files/set,
which git ignores); they are made again only when missing.

Per file: the sizes of the default run, -best, -arithmetic, -fastcrush and -revert -optimize
(all with the default -copy), grouped by the default output's size (under 2 KB, 2-30 KB,
30-300 KB, over 300 KB), with the totals, the ratios to the default and the whole-process
times. -best larger than the default, -fastcrush or -revert -optimize on any file is
reported (and gives exit status 1). --breakdown adds, per group, the bytes of -best's
outputs by kind: SOI and EOI, APPn and COM, DQT, DHT, SOF, SOS headers, DRI and restart
markers, and the coded data; and how many outputs are sequential and how many scans and
table segments they hold.

Usage: /usr/bin/python3 bench/small_files.py [--quelvix PATH] [--photos DIR] [--set DIR]
           [--jobs N] [--breakdown] [--list]
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import time

repo = pathlib.Path(__file__).resolve().parents[1]

WIDTHS = [16, 24, 32, 48, 64, 96, 128, 200, 320, 480, 640, 800, 1024, 1600]
SCALED_WIDTHS = [32, 100, 400]
SCALED_QUALITIES = [2, 8, 20]  # ffmpeg's -q:v: 2 is its finest
CLASSES = [(0, 2048, "under 2 KB"), (2048, 30720, "of 2-30 KB"), (30720, 307200, "of 30-300 KB"), (307200, 1 << 62, "over 300 KB")]
MODES = {
    "default": [],
    "best": ["-best"],
    "arithmetic": ["-arithmetic"],
    "fastcrush": ["-fastcrush"],
    "revert": ["-revert", "-optimize"],
}


def frame_size(path):
    """Width and height of the first frame header."""
    data = path.read_bytes()
    i = 2
    while i + 9 <= len(data):
        marker = data[i + 1]
        length = data[i + 2] << 8 | data[i + 3]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return data[i + 7] << 8 | data[i + 8], data[i + 5] << 8 | data[i + 6]
        i += 2 + length
    raise ValueError(f"{path}: no frame header")


def make_set(quelvix, photos, folder):
    folder.mkdir(parents=True, exist_ok=True)
    ffmpeg = shutil.which("ffmpeg")
    for photo in sorted(photos.glob("*.jpg")):
        width, height = frame_size(photo)
        for w in WIDTHS:
            h = max(8, w * height // width)
            out = folder / f"{photo.stem}-crop{w}.jpg"
            if out.exists():
                continue
            x, y = (width - w) // 2 // 16 * 16, (height - h) // 2 // 16 * 16
            subprocess.run([quelvix, "-crop", f"{w}x{h}+{x}+{y}", "-outfile", str(out), str(photo)], check=True)
        if ffmpeg is None:
            continue
        for w in SCALED_WIDTHS:
            for q in SCALED_QUALITIES:
                out = folder / f"{photo.stem}-scaled{w}-q{q}.jpg"
                if not out.exists():
                    subprocess.run([ffmpeg, "-loglevel", "error", "-i", str(photo), "-vf", f"scale={w}:-2", "-q:v", str(q), str(out)], check=True)
    files = sorted(folder.glob("*.jpg"))
    corpus = repo.parent / "shared" / "corpus"
    files += sorted((corpus / "samples").glob("*.jpg"))
    files += sorted((repo / "tests/data/conformance/baseline").glob("*.jpg"))
    files += sorted((repo / "tests/data/generated").glob("*.jpg"))
    return files


def run(quelvix, switches, path):
    start = time.monotonic()
    done = subprocess.run([quelvix] + switches + [str(path)], capture_output=True)
    seconds = time.monotonic() - start
    if done.returncode not in (0, 2):
        return None, seconds
    return done.stdout, seconds


def breakdown(data):
    """Bytes of a JPEG file by kind, and its scan and table-segment counts."""
    kinds = {"SOI/EOI": 0, "APPn/COM": 0, "DQT": 0, "DHT": 0, "SOF": 0, "SOS": 0, "DRI/RST": 0, "data": 0}
    scans = dht = 0
    sequential = False
    i = 0
    while i + 2 <= len(data):
        marker = data[i + 1]
        if marker in (0xD8, 0xD9):
            kinds["SOI/EOI"] += 2
            i += 2
            continue
        length = data[i + 2] << 8 | data[i + 3]
        segment = 2 + length
        if 0xE0 <= marker <= 0xEF or marker == 0xFE:
            kinds["APPn/COM"] += segment
        elif marker == 0xDB:
            kinds["DQT"] += segment
        elif marker == 0xC4:
            kinds["DHT"] += segment
            dht += 1
        elif marker == 0xDD:
            kinds["DRI/RST"] += segment
        elif 0xC0 <= marker <= 0xCF:
            kinds["SOF"] += segment
            sequential = marker in (0xC0, 0xC1)
        elif marker == 0xDA:
            kinds["SOS"] += segment
            scans += 1
            i += segment
            while i + 1 < len(data) and not (data[i] == 0xFF and data[i + 1] not in (0x00,) and not 0xD0 <= data[i + 1] <= 0xD7):
                if data[i] == 0xFF and 0xD0 <= data[i + 1] <= 0xD7:
                    kinds["DRI/RST"] += 2
                    i += 2
                    continue
                kinds["data"] += 1
                i += 1
            continue
        i += segment
    return kinds, scans, dht, sequential


def measure(quelvix, path):
    results = {}
    for mode, switches in MODES.items():
        data, seconds = run(quelvix, switches, path)
        if data is None:
            return None
        results[mode] = (data, seconds)
    return path, results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quelvix", default=str(repo / "build-release/quelvix"))
    parser.add_argument("--photos", default=str(repo.parent / "shared/corpus/photos"))
    parser.add_argument("--set", default=str(repo / "build-small-files/set"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--breakdown", action="store_true")
    parser.add_argument("--list", action="store_true", help="print every file's sizes")
    arguments = parser.parse_args()
    files = make_set(arguments.quelvix, pathlib.Path(arguments.photos), pathlib.Path(arguments.set))
    with concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        measured = [m for m in pool.map(lambda f: measure(arguments.quelvix, f), files) if m is not None]
    larger = 0
    print("| files | default | `-best` | `-arithmetic` | `-fastcrush` | `-revert -optimize` | default s | `-best` s | `-arithmetic` s |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    groups = []
    for low, high, name in CLASSES:
        group = [(p, r) for p, r in measured if low <= len(r["default"][0]) < high]
        groups.append((name, group))
        if not group:
            continue
        total = {mode: sum(len(r[mode][0]) for _, r in group) for mode in MODES}
        seconds = {mode: sum(r[mode][1] for _, r in group) for mode in MODES}
        ratio = {mode: f"{total[mode]} ({100 * total[mode] / total['default']:.2f}%)" for mode in MODES}
        print(f"| {len(group)} {name} | {total['default']} | {ratio['best']} | {ratio['arithmetic']} | {ratio['fastcrush']} | {ratio['revert']} | {seconds['default']:.2f} | {seconds['best']:.2f} | {seconds['arithmetic']:.2f} |")
    for path, r in measured:
        best = len(r["best"][0])
        others = {mode: len(r[mode][0]) for mode in ("default", "fastcrush", "revert")}
        if any(best > size for size in others.values()):
            larger += 1
            print(f"-best larger: {path}: -best {best}, {others}")
        if arguments.list:
            print(f"{path.name}: " + ", ".join(f"{mode} {len(r[mode][0])}" for mode in MODES))
    if arguments.breakdown:
        for name, group in groups:
            if not group:
                continue
            kinds, scans, dht, sequential = {}, 0, 0, 0
            for _, r in group:
                k, s, d, seq = breakdown(r["best"][0])
                for key, value in k.items():
                    kinds[key] = kinds.get(key, 0) + value
                scans, dht, sequential = scans + s, dht + d, sequential + seq
            total = sum(kinds.values())
            parts = ", ".join(f"{key} {value} ({100 * value / total:.1f}%)" for key, value in kinds.items())
            print(f"-best, {len(group)} files {name}: {total} bytes: {parts}; {sequential} sequential, {scans} scans, {dht} DHT segments")
    return 1 if larger else 0


if __name__ == "__main__":
    sys.exit(main())
