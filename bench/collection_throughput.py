#!/usr/bin/env python3
"""Throughput of rewriting a collection in place: the tool's -inplace -jobs N, a Python
thread pool of N threads calling plorvex.rewrite_file, and plorvex.cluster on a local
cluster of N worker processes, over copies of the benchmark photos. Each file's scan
search gets the processors the jobs leave, as with -jobs. Prints one table row per way,
each the median of several runs.

Usage: /usr/bin/python3 bench/collection_throughput.py [--jobs N] [--copies K] [--runs R]
           [--quelvix PATH] [--build DIR] [PHOTO_DIR]
Build in Release first; the module is taken from DIR/python (default: build). The photos
are fetched by scripts/fetch_photos.sh when the folder lacks them.
"""

import argparse
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

repo = pathlib.Path(__file__).resolve().parents[1]


def collection(photos, copies, folder):
    """K copies of every photo in a fresh folder; returns the folder and its total size."""
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for k in range(copies):
        for photo in photos:
            shutil.copyfile(photo, folder / f"{k}-{photo.name}")
    return folder, sum(p.stat().st_size for p in folder.iterdir())


def median_seconds(runs, prepare, run):
    times = []
    for _ in range(runs):
        prepare()
        start = time.monotonic()
        run()
        times.append(time.monotonic() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("photos", nargs="?", default=repo / "bench/photos", type=pathlib.Path)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--copies", type=int, default=3, help="copies of each photo in the collection")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", type=pathlib.Path, default=repo / "build")
    parser.add_argument("--quelvix", type=pathlib.Path)
    arguments = parser.parse_args()
    arguments.build = arguments.build.resolve()
    quelvix = (arguments.quelvix or arguments.build / "quelvix").resolve()
    sys.path.insert(0, str(arguments.build / "python"))
    import plorvex
    import plorvex.cluster
    from distributed import Client, LocalCluster

    subprocess.run([repo / "scripts/fetch_photos.sh", arguments.photos], check=True, stdout=subprocess.DEVNULL)
    photos = sorted(arguments.photos.glob("*.jpg"))
    jobs, runs = arguments.jobs, arguments.runs
    options = {"threads": max(1, len(os.sched_getaffinity(0)) // jobs)}
    work = pathlib.Path(tempfile.mkdtemp(prefix="plorvex-bench-"))
    folder = work / "photos"
    try:
        prepare = lambda: collection(photos, arguments.copies, folder)  # noqa: E731
        _, total = prepare()
        files = len(photos) * arguments.copies
        rows = []

        tool = median_seconds(runs, prepare, lambda: subprocess.run(
            [quelvix, "-inplace", "-recursive", "-quiet", "-jobs", str(jobs), folder], check=True, stdout=subprocess.DEVNULL))
        rows.append((f"quelvix -inplace -jobs {jobs}", tool))

        def thread_pool():
            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
                list(pool.map(lambda path: plorvex.rewrite_file(path, **options), sorted(folder.iterdir())))

        rows.append((f"Python, {jobs} threads, plorvex.rewrite_file", median_seconds(runs, prepare, thread_pool)))

        start = time.monotonic()
        cluster = LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True,
                               **plorvex.cluster.LOOPBACK_ONLY)
        client = Client(cluster)
        startup = time.monotonic() - start
        try:
            sink = open(os.devnull, "w")
            dask = median_seconds(runs, prepare, lambda: plorvex.cluster.rewrite_collection(
                client, [str(folder)], recursive=True, options=options, out=sink, err=sink))
        finally:
            client.close()
            cluster.close()
        rows.append((f"plorvex.cluster, local, {jobs} workers", dask))

        print(f"{files} files, {total / 1e6:.1f} MB, median of {runs} runs; "
              f"starting the local cluster took {startup:.1f} s more")
        print("| way | wall s | files/s | MB/s |")
        print("|---|---|---|---|")
        for name, seconds in rows:
            print(f"| {name} | {seconds:.2f} | {files / seconds:.1f} | {total / 1e6 / seconds:.1f} |")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
