#!/usr/bin/python3
"""Where -best is beaten: every file is rewritten with -best and with a broad family of scan
scripts (sequential, interleaved or not; progressive with the DC scans interleaved, apart or
luma apart from chroma, and per component a split of the AC coefficients into bands, each
band at its own successive-approximation shift refined one bit at a time, over the band or
over the whole AC range), and each file whose smallest script output is smaller than -best's
is reported with both sizes. The scripts per file are a fixed sample of the family, the same
on every run.

Usage: /usr/bin/python3 scripts/best_gaps.py [--quelvix PATH] [--scripts N] [--jobs N]
           [--all] FILE_OR_FOLDER...

--quelvix: default build-release/quelvix. --scripts: scripts tried per file (default 80, of
which the sequential ones and a few fixed progressive ones are always tried). --all prints
every file, not only those where -best is beaten. A script the frame cannot take, and a file
the tool cannot rewrite, are skipped. The exit status is 0 whether or not -best is beaten:
this is a report, not a test.
"""

import argparse
import concurrent.futures
import os
import pathlib
import random
import subprocess
import sys
import tempfile

repo = pathlib.Path(__file__).resolve().parents[1]

# Band starts after coefficient 1 (1 always starts the first band).
SPLITS = [(), (2,), (3,), (6,), (2, 3), (2, 6), (3, 6), (2, 3, 6), (6, 15), (2, 6, 15), (2, 3, 6, 15), (3, 10, 27), (2, 4, 8, 16, 32)]
SHIFTS = [0, 1, 2, 3]


def components_of(data):
    """The component count of the first frame header, or 0."""
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            return 0
        marker = data[i + 1]
        length = data[i + 2] << 8 | data[i + 3]
        if marker in (0xC0, 0xC1, 0xC2, 0xC9, 0xCA) and i + 9 < len(data):
            return data[i + 9]
        i += 2 + length
    return 0


def sequential_scripts(n):
    yield " ".join(str(c) for c in range(n)) + ";"
    if n > 1:
        yield "".join(f"{c};" for c in range(n))


def dc_scans(n, arrangement):
    if n == 1 or arrangement == "interleaved":
        return [" ".join(str(c) for c in range(n)) + ": 0 0 0 0;"]
    if arrangement == "luma apart" and n == 3:
        return ["0: 0 0 0 0;", "1 2: 0 0 0 0;"]
    return [f"{c}: 0 0 0 0;" for c in range(n)]


def ac_scans(component, starts, shifts, whole_refinement):
    """First scans over the bands at their shifts, and the refinements, highest bit first."""
    edges = [1] + list(starts) + [64]
    bands = [(edges[i], edges[i + 1] - 1, shifts[i]) for i in range(len(edges) - 1)]
    first = [f"{component}: {s} {e} 0 {al};" for s, e, al in bands]
    refinements = []
    for bit in range(max(shifts), 0, -1):
        if whole_refinement and all(al >= bit for _, _, al in bands):
            refinements.append((bit, f"{component}: 1 63 {bit} {bit - 1};"))
            continue
        for s, e, al in bands:
            if al >= bit:
                refinements.append((bit, f"{component}: {s} {e} {bit} {bit - 1};"))
    return first, refinements


def progressive_script(n, choice):
    lines = dc_scans(n, choice["dc"])
    refinements = []
    for c in range(n):
        first, later = ac_scans(c, choice["starts"][c], choice["shifts"][c], choice["whole"][c])
        lines += first
        refinements += later
    lines += [text for _, text in sorted(refinements, key=lambda r: -r[0])]
    return "\n".join(lines)


def random_choice(n, rng):
    starts = [rng.choice(SPLITS) for _ in range(n)]
    return {
        "dc": rng.choice(["interleaved", "apart", "luma apart"]),
        "starts": starts,
        "shifts": [[rng.choice(SHIFTS[:3] if rng.random() < 0.7 else SHIFTS) for _ in range(len(s) + 1)] for s in starts],
        "whole": [rng.random() < 0.5 for _ in range(n)],
    }


def scripts_for(n, count, seed):
    scripts = list(sequential_scripts(n)) if n <= 4 else []
    fixed = [
        {"dc": "interleaved", "starts": [()] * n, "shifts": [[0]] * n, "whole": [False] * n},
        {"dc": "interleaved", "starts": [(2, 6)] * n, "shifts": [[2, 1, 1]] * n, "whole": [True] * n},
        {"dc": "apart", "starts": [(3,)] * n, "shifts": [[1, 1]] * n, "whole": [True] * n},
    ]
    scripts += [progressive_script(n, choice) for choice in fixed]
    rng = random.Random(seed)
    seen = set(scripts)
    for _ in range(count * 20):
        if len(scripts) >= count:
            break
        script = progressive_script(n, random_choice(n, rng))
        if script not in seen:
            seen.add(script)
            scripts.append(script)
    return scripts


def rewritten_size(quelvix, switches, path):
    run = subprocess.run([quelvix, "-copy", "none"] + switches + [str(path)], capture_output=True)
    if run.returncode not in (0, 2):
        raise RuntimeError(f"{path}: {' '.join(switches)}: {run.stderr.decode(errors='replace').strip()}")
    return len(run.stdout)


def check_file(quelvix, path, count, workdir):
    data = path.read_bytes()
    n = components_of(data)
    if n == 0:
        return None
    try:
        best = rewritten_size(quelvix, ["-best"], path)
    except RuntimeError as error:
        return error  # a file the tool cannot rewrite at all
    smallest, smallest_script = None, None
    for i, script in enumerate(scripts_for(n, count, seed=len(data))):
        script_file = workdir / f"{os.getpid()}-{path.name}-{i}.txt"
        script_file.write_text(script + "\n")
        try:
            size = rewritten_size(quelvix, ["-scans", str(script_file)], path)
        except RuntimeError:
            continue  # a script this frame cannot take (too many blocks in an interleaved scan)
        finally:
            script_file.unlink()
        if smallest is None or size < smallest:
            smallest, smallest_script = size, script
    return path, best, smallest, smallest_script


def files_below(paths):
    for given in paths:
        p = pathlib.Path(given)
        if p.is_dir():
            yield from sorted(q for q in p.rglob("*") if q.suffix.lower() in (".jpg", ".jpeg"))
        else:
            yield p


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--quelvix", default=str(repo / "build-release/quelvix"))
    parser.add_argument("--scripts", type=int, default=80)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    parser.add_argument("--all", action="store_true")
    arguments = parser.parse_args()
    files = list(files_below(arguments.paths))
    beaten, total_best, total_min, checked = 0, 0, 0, 0
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        jobs = [pool.submit(check_file, arguments.quelvix, f, arguments.scripts, pathlib.Path(work)) for f in files]
        for job in jobs:
            result = job.result()
            if isinstance(result, RuntimeError):
                print(f"skipped: {result}")
                continue
            if result is None:
                continue
            path, best, smallest, script = result
            checked += 1
            total_best += best
            total_min += min(best, smallest)
            if smallest < best:
                beaten += 1
                print(f"{path}: -best {best}, a script {smallest} ({100 * (smallest / best - 1):+.2f}%): " + script.replace("\n", " "))
            elif arguments.all:
                print(f"{path}: -best {best}, smallest script {smallest}")
    if checked:
        print(
            f"{checked} files, {arguments.scripts} scripts each: -best beaten on {beaten}; "
            f"-best total {total_best}, smallest of -best and the scripts {total_min} ({total_min / total_best:.4f})"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
