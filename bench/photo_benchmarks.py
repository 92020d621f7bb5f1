#!/usr/bin/python3
"""The benchmark table of every photo: output sizes; whole-process wall and CPU times of the
default run, -fastcrush, -revert, -best and the arithmetic runs; reading to coefficients against a
full decode by the independent decoder; peak resident memory of the default run against its
bound; the default run with one search thread and with every processor available.

Usage: /usr/bin/python3 bench/photo_benchmarks.py [--runs N] [--build DIR] [--no-build]
           [--before QUELVIX] [--tsv FILE] [PHOTO_DIR]

PHOTO_DIR defaults to $PLORVEX_PHOTOS, else bench/photos, which scripts/fetch_photos.sh fills
when it lacks the photos. DIR (default: build-bench) is configured as a Release build with the
benchmarks (-DPLORVEX_BENCH=ON) when it holds no build yet, and brought up to date unless
--no-build is given. --before times an older quelvix against this one, run for run, and adds
the ratios. Prints Markdown to standard output; --tsv also writes every figure as one row per
photo. Times and memory are the medians of N runs (default 5) after one warm-up; every run
must write the same bytes, whatever the thread count.
"""

import argparse
import hashlib
import os
import pathlib
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time
import json

repo = pathlib.Path(__file__).resolve().parents[1]

# The timed runs: a name, the switches, and whether the run gets one search thread.
MODES = [
    ("default", [], False),
    ("default, 1 thread", [], True),
    ("-fastcrush", ["-fastcrush"], False),
    ("-revert", ["-revert"], False),
    ("-best", ["-best"], False),
    ("-arithmetic", ["-arithmetic"], False),
    ("-arithmetic -fastcrush", ["-arithmetic", "-fastcrush"], False),
]

# Bytes of coefficient array per block: 64 coefficients of 2 bytes.
BLOCK_BYTES = 128


class Run:
    """One finished process: wall and CPU seconds, peak resident KiB, and what it wrote."""

    def __init__(self, wall, cpu, peak_kib, output):
        self.wall, self.cpu, self.peak_kib = wall, cpu, peak_kib
        self.size = len(output)
        self.digest = hashlib.sha256(output).hexdigest()


def run_once(command, one_thread, workdir):
    """Runs the command with its output in a file and measures it through wait4."""
    env = dict(os.environ)
    env.pop("QUELVIX_THREADS", None)
    if one_thread:
        env["QUELVIX_THREADS"] = "1"
    out = workdir / "out.jpg"
    errors = workdir / "stderr"
    with open(errors, "wb") as err:
        start = time.perf_counter()
        pid = os.posix_spawn(
            command[0],
            command[:1] + ["-outfile", str(out)] + command[1:],
            env,
            file_actions=[
                (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                (os.POSIX_SPAWN_DUP2, err.fileno(), 2),
            ],
        )
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(command)} failed: {errors.read_bytes().decode(errors='replace').strip()}")
    return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out.read_bytes())


def frame_of(photo):
    """The frame header: (process kind, width, height, [(H, V) per component])."""
    data = photo.read_bytes()
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            break
        marker = data[pos + 1]
        if marker == 0xFF:
            pos += 1
            continue
        length = int.from_bytes(data[pos + 2 : pos + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            segment = data[pos + 4 : pos + 2 + length]
            height = int.from_bytes(segment[1:3], "big")
            width = int.from_bytes(segment[3:5], "big")
            sampling = [(b >> 4, b & 15) for b in segment[7 : 6 + 3 * segment[5] : 3]]
            kind = "progressive" if marker & 3 == 2 else "sequential"
            if marker & 8:
                kind += " arithmetic"
            elif marker in (0xC0, 0xC1):
                kind = "baseline" if marker == 0xC0 else "extended"
            return kind, width, height, sampling
        pos += 2 + length
    sys.exit(f"{photo}: no frame header")


def coefficient_bytes(width, height, sampling):
    """Coefficient arrays of every component in whole MCUs (one block each when there is one
    component)."""
    if len(sampling) == 1:
        return -(-width // 8) * -(-height // 8) * BLOCK_BYTES
    h_max = max(h for h, _ in sampling)
    v_max = max(v for _, v in sampling)
    mcus = -(-width // (8 * h_max)) * -(-height // (8 * v_max))
    return mcus * sum(h * v for h, v in sampling) * BLOCK_BYTES


def processors_available():
    """Processors the affinity mask and a cgroup quota (rounded up) leave this process, as
    the tool counts them."""
    count = len(os.sched_getaffinity(0))
    group = ""
    try:
        for line in pathlib.Path("/proc/self/cgroup").read_text().splitlines():
            if line.startswith("0::"):
                group = line[3:]
    except OSError:
        pass
    quota = None
    for path in (f"/sys/fs/cgroup{group}/cpu.max", "/sys/fs/cgroup/cpu.max"):
        try:
            quota = pathlib.Path(path).read_text().split()
            break
        except OSError:
            continue
    else:
        try:  # cgroup v1
            v1 = pathlib.Path("/sys/fs/cgroup/cpu")
            quota = [(v1 / f"cpu.cfs_{n}_us").read_text().strip() for n in ("quota", "period")]
        except OSError:
            pass
    if quota and quota[0] not in ("max", "-1") and int(quota[0]) > 0 and int(quota[1]) > 0:
        count = min(count, max(1, -(-int(quota[0]) // int(quota[1]))))
    return count


def cmake_cache(build):
    cache = {}
    path = build / "CMakeCache.txt"
    if path.exists():
        for line in path.read_text().splitlines():
            m = re.match(r"([A-Za-z_0-9]+):[A-Z]+=(.*)", line)
            if m:
                cache[m.group(1)] = m.group(2)
    return cache


def prepare_build(build, jobs, skip):
    cache = cmake_cache(build)
    if not skip:
        if not cache:
            subprocess.run(
                ["cmake", "-S", str(repo), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release", "-DPLORVEX_BENCH=ON"],
                check=True,
                stdout=subprocess.DEVNULL,
            )
            cache = cmake_cache(build)
        if cache.get("CMAKE_BUILD_TYPE") != "Release" or cache.get("PLORVEX_BENCH") != "ON":
            sys.exit(f"{build} is not a Release build with -DPLORVEX_BENCH=ON; name another folder with --build")
        subprocess.run(
            ["cmake", "--build", str(build), "-j", str(jobs), "--target", "quelvix", "decode_benchmark"],
            check=True,
            stdout=subprocess.DEVNULL,
        )
    if not (build / "quelvix").exists():
        sys.exit(f"no quelvix in {build}")
    return cache


def first_line(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def machine(cache):
    """The lines that say where and with what the figures were taken."""
    cpuinfo = pathlib.Path("/proc/cpuinfo").read_text()
    model = re.search(r"model name\s*:\s*(.*)", cpuinfo)
    family = re.search(r"cpu family\s*:\s*(\d+)\nmodel\s*:\s*(\d+)", cpuinfo)
    flags = re.search(r"flags\s*:\s*(.*)", cpuinfo)
    vector = [f for f in ("sse2", "ssse3", "avx2", "avx512f", "avx512bw") if flags and f in flags.group(1).split()]
    memory = re.search(r"MemTotal:\s*(\d+)", pathlib.Path("/proc/meminfo").read_text())
    try:
        osname = re.search(r'PRETTY_NAME="(.*)"', pathlib.Path("/etc/os-release").read_text()).group(1)
    except (OSError, AttributeError):
        osname = platform.system()
    compiler = cache.get("CMAKE_CXX_COMPILER", "c++")
    commit = first_line(["git", "-C", str(repo), "log", "-1", "--format=%h %cd", "--date=format:%Y-%m-%d %H:%M"])
    if first_line(["git", "-C", str(repo), "status", "--porcelain", "--untracked-files=no"]) != "unknown":
        commit += " with changes not committed"
    return [
        ("processor", (model.group(1) if model else platform.machine())
         + (f" (family {family.group(1)}, model {family.group(2)})" if family else "")
         + (f"; {' '.join(vector)}" if vector else "")),
        ("processors", f"{os.cpu_count()} online, {processors_available()} available to this process"),
        ("memory", f"{int(memory.group(1)) / 1048576:.1f} GiB" if memory else "unknown"),
        ("system", f"{osname}, Linux {platform.release()}"),
        ("compiler", first_line([compiler, "--version"])),
        ("build", f"{cache.get('CMAKE_BUILD_TYPE', 'unknown')}, commit {commit}"),
        ("load average at the start", " ".join(f"{x:.1f}" for x in os.getloadavg())),
    ]


def decode_figures(build, photos, runs):
    """Median milliseconds of reading to coefficients and of the independent full decode, per
    photo name; empty without the benchmark program."""
    program = build / "bench/decode_benchmark"
    if not program.exists():
        return {}
    result = subprocess.run(
        [
            str(program),
            "--benchmark_format=json",
            f"--benchmark_repetitions={max(runs, 3)}",
            "--benchmark_report_aggregates_only=true",
        ],
        env=dict(os.environ, PLORVEX_PHOTOS=str(photos)),
        capture_output=True,
        text=True,
        check=True,
    )
    figures = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        which, name = entry["run_name"].split("/", 1)
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[entry["time_unit"]]
        figures.setdefault(name, {})[which] = entry["real_time"] * scale
    return figures


def measure(photo, quelvix, before, runs, workdir):
    """Every mode's medians for one photo, and with --before the medians of the ratios."""
    rows = {}
    paired = {}
    for name, switches, one_thread in MODES:
        run_once([quelvix] + switches + [str(photo)], one_thread, workdir)  # warm-up
    results = {name: [] for name, _, _ in MODES}
    ratios = {name: [] for name, _, _ in MODES}
    for _ in range(runs):
        # The modes in turn in every round, so a drift of the machine's speed touches all.
        for name, switches, one_thread in MODES:
            now = run_once([quelvix] + switches + [str(photo)], one_thread, workdir)
            results[name].append(now)
            if before:
                old = run_once([before] + switches + [str(photo)], one_thread, workdir)
                ratios[name].append(now.wall / old.wall)
    for name, runs_of_mode in results.items():
        if len({r.digest for r in runs_of_mode}) != 1:
            sys.exit(f"{photo.name}: {name} wrote different bytes in different runs")
        rows[name] = {
            "size": runs_of_mode[0].size,
            "digest": runs_of_mode[0].digest,
            "wall": statistics.median(r.wall for r in runs_of_mode),
            "cpu": statistics.median(r.cpu for r in runs_of_mode),
            "peak": statistics.median(r.peak_kib for r in runs_of_mode),
        }
        if before:
            paired[name] = statistics.median(ratios[name])
    if rows["default"]["digest"] != rows["default, 1 thread"]["digest"]:
        sys.exit(f"{photo.name}: the default run wrote different bytes with one thread")

    def ratio(a, b, field):
        """The median of the round-by-round ratios: runs next to each other share the load."""
        return statistics.median(getattr(x, field) / getattr(y, field) for x, y in zip(results[a], results[b]))

    rows["ratios"] = {
        "default_vs_fastcrush_wall": ratio("default", "-fastcrush", "wall"),
        "serial_vs_all_wall": ratio("default, 1 thread", "default", "wall"),
        "all_vs_serial_cpu": ratio("default", "default, 1 thread", "cpu"),
    }
    return rows, paired


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" if i == 0 else "---:" for i in range(len(header))) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def percent(size, whole):
    return f"{size} ({100 * size / whole:.1f}%)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("photos", nargs="?", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", type=pathlib.Path, default=repo / "build-bench")
    parser.add_argument("--no-build", action="store_true", help="use the build folder as it is")
    parser.add_argument("--build-jobs", type=int, default=4)
    parser.add_argument("--before", type=pathlib.Path, help="an older quelvix to compare with")
    parser.add_argument("--tsv", type=pathlib.Path, help="also write every figure here")
    arguments = parser.parse_args()
    if arguments.runs < 1:
        parser.error("--runs must be at least 1")

    photos = arguments.photos or pathlib.Path(os.environ.get("PLORVEX_PHOTOS", repo / "bench/photos"))
    if arguments.photos is None and "PLORVEX_PHOTOS" not in os.environ:
        subprocess.run([str(repo / "scripts/fetch_photos.sh"), str(photos)], check=True, stdout=subprocess.DEVNULL)
    photos = photos.resolve()
    files = sorted(photos.glob("*.jpg"))
    if not files:
        sys.exit(f"no .jpg files in {photos}")
    build = arguments.build.resolve()
    cache = prepare_build(build, arguments.build_jobs, arguments.no_build)
    quelvix = str(build / "quelvix")
    before = str(arguments.before.resolve()) if arguments.before else None

    about = machine(cache)
    decoded = decode_figures(build, photos, arguments.runs)
    measured = []
    with tempfile.TemporaryDirectory() as work:
        for photo in files:
            print(f"measuring {photo.name}", file=sys.stderr)
            measured.append((photo, frame_of(photo)) + measure(photo, quelvix, before, arguments.runs, pathlib.Path(work)))
    about.append(("load average at the end", " ".join(f"{x:.1f}" for x in os.getloadavg())))
    threads = processors_available()

    print("\n".join(f"- {k}: {v}" for k, v in about))
    print(f"- medians of {arguments.runs} runs (ratios: of the ratios of runs taken side by side); whole-process figures; times in seconds\n")

    size_rows, time_rows, decode_rows, memory_rows, thread_rows, tsv_rows, before_rows = [], [], [], [], [], [], []
    best_rows = []
    totals = {"default": 0, "-best": 0}
    for photo, (kind, width, height, sampling), rows, paired in measured:
        name = photo.stem
        size_in = photo.stat().st_size
        default, serial, ratios = rows["default"], rows["default, 1 thread"], rows["ratios"]
        size_rows.append(
            [name, kind, size_in]
            + [percent(rows[m]["size"], size_in) for m in ("default", "-fastcrush", "-best", "-arithmetic", "-arithmetic -fastcrush")]
        )
        timed = ("default", "-fastcrush", "-revert", "-best", "-arithmetic", "-arithmetic -fastcrush")
        time_rows.append(
            [name]
            + [f"{rows[m]['wall']:.3f} / {rows[m]['cpu']:.3f}" for m in timed]
            + [f"{ratios['default_vs_fastcrush_wall']:.2f}"]
        )
        d = decoded.get(name, {})
        ours, theirs = d.get("coefficients"), d.get("independent_full_decode")
        if ours and theirs:
            goal = 2 if kind.startswith("progressive") else 3
            decode_rows.append([name, kind, f"{width * height / 1e6:.2f}", f"{ours:.1f}", f"{theirs:.1f}", f"{theirs / ours:.2f}", f"{goal}"])
        coefficients = coefficient_bytes(width, height, sampling)
        bound = (size_in + coefficients + 2 * default["size"]) / 1024
        best = rows["-best"]
        for m in totals:
            totals[m] += rows[m]["size"]
        best_rows.append(
            [
                name,
                default["size"],
                best["size"],
                f"{best['size'] / default['size']:.4f}",
                f"{best['wall'] / default['wall']:.2f}",
                f"{best['peak']:.0f}",
                f"{best['peak'] / bound:.3f}",
            ]
        )
        memory_rows.append(
            [name, size_in, coefficients, default["size"], f"{bound:.0f}", f"{default['peak']:.0f}", f"{default['peak'] / bound:.3f}"]
        )
        thread_rows.append(
            [
                name,
                f"{serial['wall']:.3f}",
                f"{serial['cpu']:.3f}",
                f"{serial['peak']:.0f}",
                f"{default['wall']:.3f}",
                f"{default['cpu']:.3f}",
                f"{default['peak']:.0f}",
                f"{ratios['serial_vs_all_wall']:.2f}",
                f"{ratios['all_vs_serial_cpu']:.2f}",
            ]
        )
        if before:
            before_rows.append([name] + [f"{paired[m]:.2f}" for m, _, _ in MODES])
        tsv = {"photo": name, "kind": kind, "width": width, "height": height, "input_bytes": size_in}
        for m, _, _ in MODES:
            key = m.replace(", ", "_").replace(" ", "_").replace("-", "")
            tsv |= {f"{key}_bytes": rows[m]["size"], f"{key}_wall_s": f"{rows[m]['wall']:.4f}"}
            tsv |= {f"{key}_cpu_s": f"{rows[m]['cpu']:.4f}", f"{key}_peak_kib": rows[m]["peak"]}
            if before:
                tsv[f"{key}_wall_vs_before"] = f"{paired[m]:.4f}"
        tsv |= {k: f"{v:.4f}" for k, v in ratios.items()}
        tsv |= {"coefficient_bytes": coefficients, "memory_bound_kib": f"{bound:.0f}"}
        tsv |= {"coefficients_ms": f"{ours:.3f}" if ours else "", "independent_decode_ms": f"{theirs:.3f}" if theirs else ""}
        tsv_rows.append(tsv)

    print("### Sizes (bytes; share of the input)\n")
    print(table(["photo", "frame", "input", "default", "`-fastcrush`", "`-best`", "`-arithmetic`", "`-arithmetic -fastcrush`"], size_rows))
    print(f"\n### Wall / CPU seconds ({threads} processors available; goal: default at most 1.3 x `-fastcrush` wall)\n")
    print(
        table(
            ["photo", "default", "`-fastcrush`", "`-revert`", "`-best`", "`-arithmetic`", "`-arithmetic -fastcrush`", "default / `-fastcrush` wall"],
            time_rows,
        )
    )
    print(
        f"\n### `-best` against the default run (goals: total at most 0.993 x the default's, wall at most 3 x, "
        f"peak at most 1.5 x the default run's bound); total {totals['-best']} / {totals['default']} = "
        f"{totals['-best'] / totals['default']:.4f}\n"
    )
    print(table(["photo", "default bytes", "`-best` bytes", "size ratio", "wall ratio", "peak KiB", "peak / bound"], best_rows))
    if decode_rows:
        print("\n### Reading to coefficients against stb_image's full decode (ms in process, bench/decode_benchmark)\n")
        print(table(["photo", "frame", "megapixels", "to coefficients", "stb_image full decode", "times as fast", "goal"], decode_rows))
    print("\n### Peak memory of the default run (goal: at most 1.2 x the bound from 1 megapixel)\n")
    print("The bound is input + coefficient arrays (128 bytes per block of every component, whole MCUs) + 2 x output.\n")
    print(table(["photo", "input", "coefficients", "output", "bound KiB", "peak KiB", "peak / bound"], memory_rows))
    print(f"\n### The default run with one search thread and with all {threads} processors (goal: CPU all / 1 at most 1.3)\n")
    print(
        table(
            ["photo", "1 thread: wall", "CPU", "peak KiB", "all: wall", "CPU", "peak KiB", "wall 1 / all", "CPU all / 1"],
            thread_rows,
        )
    )
    if before:
        print(f"\n### Wall time against {before} (median of the run-for-run ratios; below 1 is faster)\n")
        print(table(["photo"] + [f"`{m}`" if m.startswith("-") else m for m, _, _ in MODES], before_rows))
    if arguments.tsv:
        keys = list(tsv_rows[0])
        with open(arguments.tsv, "w") as f:
            f.write("\t".join(keys) + "\n")
            for row in tsv_rows:
                f.write("\t".join(str(row.get(k, "")) for k in keys) + "\n")


if __name__ == "__main__":
    main()
