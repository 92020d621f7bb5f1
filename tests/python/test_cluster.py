"""python3 -m plorvex.cluster on local Dask clusters of two worker processes."""

import io
import logging
import os
import shutil
import shlex
import signal
import subprocess
import sys
import threading
import time

import pytest
from distributed import Client, LocalCluster

import plorvex
import plorvex.cluster
from conftest import DATA, QUELVIX, data_file, metadata_of

ROCKET = "samples/rocket-640x427-baseline-444-icc.jpg"


def start_cluster():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, **plorvex.cluster.LOOPBACK_ONLY,
                           silence_logs=logging.CRITICAL)
    return cluster, Client(cluster)


@pytest.fixture(scope="module")
def client():
    cluster, client = start_cluster()
    yield client
    client.close()
    cluster.close()


def snapshot(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def report_lines(text):
    """The report without the summary line, whose wall time differs from run to run."""
    lines = text.splitlines()
    return lines[:-1]


def as_dry_run(line):
    """A report line as the dry run words it: what it would do."""
    path, _, rest = line.partition("  ")
    if rest == "kept":
        return f"{path}  would keep"
    if rest[:1].isdigit():
        return f"{path}  would rewrite {rest}"
    return line


def test_tree_report_matches_the_tool_and_files_keep_their_coefficients(client, tree, tmp_path, capsys,
                                                                        monkeypatch):
    root, expected = tree
    before = snapshot(root)
    twin = tmp_path / "twin"
    shutil.copytree(root, twin / "photos")
    arguments = ["--scheduler", client.scheduler.address, "--recursive", "photos"]

    monkeypatch.chdir(root.parent)
    assert plorvex.cluster.main([*arguments, "--dryrun"]) == 1
    dry = capsys.readouterr()
    assert snapshot(root) == before
    assert plorvex.cluster.main(arguments) == 1
    run = capsys.readouterr()

    # The same files, statuses, sizes and order as the tool's own collection mode.
    tool = subprocess.run([QUELVIX, "-inplace", "-recursive", "photos"], cwd=twin, capture_output=True, text=True)
    assert tool.returncode == 1
    assert report_lines(run.out) == report_lines(tool.stdout)
    assert report_lines(dry.out) == [as_dry_run(line) for line in report_lines(run.out)]
    assert ", would save " in dry.out.splitlines()[-1]
    summary = run.out.splitlines()[-1]
    assert summary.rpartition(";")[0] == tool.stdout.splitlines()[-1].rpartition(";")[0]
    assert "photos/a/damaged.jpg: " in run.err

    lines = {line.split("  ")[0]: line for line in report_lines(run.out)}
    assert sorted(lines) == sorted(plorvex.printable_name(f"photos/{name}") for name in expected)
    words = {"rewritten": " -> ", "kept": "  kept", "skipped": "  skipped: ", "failed": "  error: "}
    after = snapshot(root)
    for name, status in expected.items():
        assert words[status] in lines[plorvex.printable_name(f"photos/{name}")]
        if status == "rewritten":
            assert after[name] != before[name]
            assert plorvex._coefficients(after[name]) == plorvex._coefficients(before[name]), name
        else:
            assert after[name] == before[name], name
    assert sorted(after) == sorted(before)  # nothing left behind
    # Without --copy, the metadata stays.
    original = tmp_path / "camera-before.jpg"
    original.write_bytes(before["a/camera.jpg"])
    assert "Make" in metadata_of(original)
    assert metadata_of(root / "a/camera.jpg") == metadata_of(original)


def test_a_worker_killed_mid_run_leaves_each_file_rewritten_or_unchanged(tmp_path):
    original = data_file(ROCKET)
    rewritten = plorvex.rewrite(original, threads=1, copy="all")
    root = tmp_path / "many"
    root.mkdir()
    names = [root / f"photo{i:02}.jpg" for i in range(40)]
    for name in names:
        name.write_bytes(original)

    cluster, client = start_cluster()
    try:
        pids = client.run(os.getpid)
        report = io.StringIO()
        result = {}
        runner = threading.Thread(target=lambda: result.update(summary=plorvex.cluster.rewrite_collection(
            client, [str(root)], recursive=True, options={"threads": 1}, out=report, err=io.StringIO())))
        runner.start()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            busy = [worker for worker, keys in client.processing().items() if keys]
            if busy and report.getvalue().count("\n") >= 2:
                os.kill(pids[busy[0]], signal.SIGKILL)
                break
            time.sleep(0.005)
        else:
            pytest.fail("no worker was busy")
        runner.join(60)
        assert not runner.is_alive()
    finally:
        client.close()
        cluster.close()

    summary = result["summary"]
    assert summary.failed == summary.skipped == 0
    # A lost task's rerun finds the file its first attempt rewrote: reported as rewritten.
    assert (summary.rewritten, summary.kept) == (len(names), 0)
    assert len(report.getvalue().splitlines()) == len(names)
    for name in names:
        assert name.read_bytes() in (original, rewritten), name
        assert plorvex._coefficients(name.read_bytes()) == plorvex._coefficients(original)
    assert sorted(root.iterdir()) == names


def test_command_line_with_its_own_local_cluster(tmp_path):
    photo = tmp_path / "rocket.jpg"
    photo.write_bytes(data_file(ROCKET))
    other = tmp_path / "cmyk.jpg"
    other.write_bytes(data_file("conformance/baseline/32x32x8_cmyk.jpg"))
    run = subprocess.run([sys.executable, "-m", "plorvex.cluster", "--workers", "2", "--quiet", "--copy", "none",
                          str(photo), str(other)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert len(run.stdout.splitlines()) == 1  # only the summary
    assert photo.read_bytes() == plorvex.rewrite(data_file(ROCKET), copy="none")


def compare_script_switch_sets():
    """The switch sets of scripts/compare_builds.sh, each a list of switches."""
    script = (DATA.parents[1] / "scripts/compare_builds.sh").read_text()
    body = script[script.index("\nmodes=(") + len("\nmodes=("):]
    return [shlex.split(shlex.split(line)[0]) if line.strip() != '""' else []
            for line in body[:body.index("\n)")].splitlines() if line.strip()]


SWITCH_SETS = compare_script_switch_sets()
# Switches the comparison leaves out, so that every value-less switch is among the sets.
CLUSTER_SETS = SWITCH_SETS + [["-best", "-restart", "1"], ["-revert", "-optimize", "-progressive", "-fastcrush"]]


@pytest.mark.parametrize("switches", CLUSTER_SETS, ids=[" ".join(s) or "default" for s in CLUSTER_SETS])
def test_compare_script_switch_sets_give_the_tools_bytes(switches):
    """Each switch set through the cluster's arguments (the switches with two dashes) and the
    options they make, which the tasks hand to the library: the tool's bytes."""
    parser = plorvex.cluster._parser()
    arguments = parser.parse_args([f"-{s}" if s.startswith("-") else s for s in switches] + ["x.jpg"])
    options = plorvex.cluster._options(arguments, parser)
    for name in (ROCKET, "conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg",
                 "conformance/progressive_huffman/32x32x8_ycbcr.jpg"):
        tool = subprocess.run([QUELVIX, *switches, str(DATA / name)], capture_output=True)
        try:
            assert plorvex.rewrite(data_file(name), **options) == tool.stdout, name
            assert tool.returncode == 0, name
        except plorvex.CodecError as error:  # -perfect on a frame that is not
            assert tool.returncode == 1 and error.message in tool.stderr.decode(), name


def test_compare_script_has_its_switch_sets():
    assert [] in SWITCH_SETS and ["-revert", "-arithmetic"] in SWITCH_SETS and len(SWITCH_SETS) > 10


@pytest.mark.parametrize("arguments", [
    ["--rotate", "90", "--flip", "vertical", "a.jpg"],
    ["--rotate", "90", "--autorotate", "a.jpg"],
    ["--maxmemory", "lots", "a.jpg"],
    ["--restart", "70000", "a.jpg"],
    ["--copy", "some", "a.jpg"],
    ["--icc", "/nonexistent/profile.icc", "a.jpg"],
    ["--workers", "0", "a.jpg"],
    ["--workers", "-1", "a.jpg"],  # once waited for ever on a cluster without workers
    ["--threads", "-1", "a.jpg"],  # these three once failed every file, one by one
    ["--restart", "70000", "a.jpg"],
    ["--scans", str(DATA / ROCKET), "a.jpg"],  # not a scan script
    ["--threads", "0", "a.jpg"],
    ["--scheduler", "", "a.jpg"],  # once started a local cluster
    ["-copy", "some", "a.jpg"],
    [],
])
def test_command_line_refuses_bad_arguments_before_starting(arguments):
    # Status 1, as the tool's usage errors (its 2 means warnings).
    run = subprocess.run([sys.executable, "-m", "plorvex.cluster", *arguments], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 1 and "error:" in run.stderr


def test_one_dash_forms_and_no_cluster_without_files(tmp_path):
    # No usable name: the report and summary, and no cluster started (no scheduler is there).
    run = subprocess.run([sys.executable, "-m", "plorvex.cluster", "-sched", "tcp://127.0.0.1:1", "-rec", "-dryrun",
                          "-copy", "all", str(tmp_path / "missing.jpg")], capture_output=True, text=True, timeout=60)
    assert run.returncode == 1, run.stderr
    report = run.stdout.splitlines()
    assert report[0] == f"{tmp_path / 'missing.jpg'}  error: No such file or directory"
    assert report[1].startswith("1 file: 0 would be rewritten, 0 would be kept, 0 skipped, 1 failed;")


@pytest.mark.parametrize("address", ["tcp://127.0.0.1:1", "no-port", "127.0.0.1:1"])
def test_a_scheduler_out_of_reach_is_one_line_and_status_1(address, tmp_path):
    photo = tmp_path / "rocket.jpg"
    photo.write_bytes(data_file(ROCKET))
    start = time.monotonic()
    run = subprocess.run([sys.executable, "-m", "plorvex.cluster", "--scheduler", address, str(photo)],
                         capture_output=True, text=True, timeout=60)
    # A refused connection fails at once, not after the client's 30 s of retries.
    assert time.monotonic() - start < 20
    assert run.returncode == 1
    assert run.stderr.splitlines() == [run.stderr.strip()]
    assert f"can't reach the scheduler {address}" in run.stderr
    assert photo.read_bytes() == data_file(ROCKET)
