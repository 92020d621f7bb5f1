#!/usr/bin/python3
"""The npm package in Node against the native tool with one search thread: the default run
of every photo, each a whole process (Node's start and the WebAssembly compilation
included), with wall time, peak resident memory and the same bytes from both; and the
package's rewrite within a running process, as a build pipeline calls it file after file
(after one call, so the module is loaded and compiled).

Usage: /usr/bin/python3 bench/npm_benchmark.py [--runs N] [--native QUELVIX] [--package DIR]
           [--large] [PHOTO_DIR]

QUELVIX defaults to build-release/quelvix, DIR to build-wasm/npm (scripts/build_npm.sh builds
it); PHOTO_DIR to $PLORVEX_PHOTOS, else bench/photos (scripts/fetch_photos.sh). --large adds
a 24-megapixel picture (6000 x 4000, 4:2:0) made from synthetic coefficients by the test
data's generator, kept in bench/photos/large. One warm-up, then N rounds (default 5) in which
the two take turns, first one then the other; a figure is the median of its runs, the ratio
the median of the ratios within rounds.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

from photo_benchmarks import machine, run_once, table

repo = pathlib.Path(__file__).resolve().parents[1]


def large_picture(folder):
    """The 24-megapixel picture, written once by the sampling fixtures' generator. In a
    process of its own, since the generator's lists would otherwise count in the peak memory
    of every process started from this one."""
    path = folder / "synthetic-6000x4000-baseline-420.jpg"
    if not path.exists():
        folder.mkdir(parents=True, exist_ok=True)
        script = ("import sys, make_sampling_fixtures as m; "
                  "open(sys.argv[1], 'wb').write(m.make_file(6000, 4000, [(2, 2), (1, 1), (1, 1)], 24, True))")
        subprocess.run([sys.executable, "-c", script, str(path)], check=True,
                       env=dict(os.environ, PYTHONPATH=str(repo / "tests/data/generated")))
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--native", default=str(repo / "build-release/quelvix"))
    parser.add_argument("--package", default=str(repo / "build-wasm/npm"))
    parser.add_argument("--large", action="store_true")
    parser.add_argument("photos", nargs="?", default=os.environ.get("PLORVEX_PHOTOS", str(repo / "bench/photos")))
    args = parser.parse_args()
    native = pathlib.Path(args.native).resolve()
    package = pathlib.Path(args.package).resolve()
    if not (package / "package.json").exists():
        sys.exit(f"no package in {package}: build it with scripts/build_npm.sh")
    photos = sorted(pathlib.Path(args.photos).glob("*.jpg"))
    if args.large:
        photos.append(large_picture(repo / "bench/photos/large"))
    if not photos:
        sys.exit(f"no photos in {args.photos}: scripts/fetch_photos.sh fetches them")

    commands = {
        "native": [str(native)],
        "package": [str(repo / "bench/npm_rewrite.mjs"), "--package", str(package)],
    }
    print("\n".join(f"- {name}: {value}" for name, value in machine({})))
    print(f"- node: {os.popen('node --version').read().strip()}\n")
    rows = []
    with tempfile.TemporaryDirectory() as work:
        workdir = pathlib.Path(work)
        for photo in photos:
            runs = {name: [] for name in commands}
            ratios = []
            for round_number in range(args.runs + 1):
                order = list(commands) if round_number % 2 == 0 else list(reversed(commands))
                taken = {name: run_once(commands[name] + [str(photo)], True, workdir) for name in order}
                if taken["native"].digest != taken["package"].digest:
                    sys.exit(f"{photo.name}: the package wrote other bytes than the tool")
                if round_number == 0:
                    continue  # the warm-up
                for name, run in taken.items():
                    runs[name].append(run)
                ratios.append(taken["package"].wall / taken["native"].wall)
            in_process = float(subprocess.run(
                commands["package"] + ["--times", str(args.runs), str(photo)], check=True, capture_output=True,
                text=True).stdout)
            wall = {name: statistics.median(r.wall for r in runs[name]) for name in commands}
            peak = {name: statistics.median(r.peak_kib for r in runs[name]) / 1024 for name in commands}
            rows.append([photo.name, f"{wall['native']:.2f}", f"{wall['package']:.2f}",
                         f"{statistics.median(ratios):.2f}", f"{in_process:.2f}", f"{in_process / wall['native']:.2f}",
                         f"{peak['native']:.0f}", f"{peak['package']:.0f}"])
            print(f"{photo.name}: done", file=sys.stderr)
    print(table(["photo", "native, 1 thread s", "package, whole process s", "ratio", "package, in process s",
                 "ratio", "native peak MiB", "package peak MiB"], rows))


if __name__ == "__main__":
    main()
