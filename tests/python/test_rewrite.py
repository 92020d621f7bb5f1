"""plorvex.rewrite and plorvex.rewrite_file: the same bytes as the tool, the coefficients
kept, the errors raised, and several rewrites at once."""

import concurrent.futures
import os
import pickle
import shutil
import subprocess
import sys
import threading
import time

import pytest

import plorvex
from conftest import DATA, QUELVIX, data_file, metadata_of

ROCKET = "samples/rocket-640x427-baseline-444-icc.jpg"
SAMPLES = [
    ROCKET,
    "conformance/baseline/32x32x8_ycbcr_2x2_2x1_1x2_interleaved.jpg",
    "conformance/baseline/13x13x8_grayscale.jpg",
    "conformance/progressive_huffman/32x32x8_ycbcr.jpg",
    "conformance/extended_arithmetic/32x32x8_cmyk.jpg",
]

# Each keyword form beside the tool's switches for the same run.
MODES = [
    ({}, []),
    ({"fastcrush": True}, ["-fastcrush"]),
    ({"revert": True}, ["-revert"]),
    ({"arithmetic": True}, ["-arithmetic"]),
    ({"arithmetic": True, "fastcrush": True}, ["-arithmetic", "-fastcrush"]),
    ({"best": True, "restart": 1}, ["-best", "-restart", "1"]),
    ({"revert": True, "optimize": True, "progressive": True}, ["-revert", "-optimize", "-progressive"]),
    ({"copy": "all", "restart": 1}, ["-copy", "all", "-restart", "1"]),
    ({"copy": "none", "restart": "5B"}, ["-copy", "none", "-restart", "5B"]),
    ({"transform": "rotate_90", "trim": True}, ["-rotate", "90", "-trim"]),
    ({"transform": "flip_horizontal", "grayscale": True}, ["-flip", "horizontal", "-grayscale"]),
    ({"transform": "transverse", "crop": "9x7+2+3"}, ["-transverse", "-crop", "9x7+2+3"]),
    ({"max_memory": 50_000_000, "threads": 2}, ["-maxmemory", "50m"]),
    ({"max_memory": "500k"}, ["-maxmemory", "500k"]),
]


def tool_output(switches, name):
    run = subprocess.run([QUELVIX, *switches, str(DATA / name)], capture_output=True)
    assert run.returncode in (0, 2), run.stderr  # 2: warnings about damaged data
    return run.stdout


@pytest.mark.parametrize("options,switches", MODES, ids=[" ".join(s) or "default" for _, s in MODES])
def test_rewrite_gives_the_tools_bytes_or_its_error(options, switches):
    for name in SAMPLES:
        tool = subprocess.run([QUELVIX, *switches, str(DATA / name)], capture_output=True)
        try:
            assert plorvex.rewrite(data_file(name), **options) == tool.stdout, name
            assert tool.returncode == 0, name
        except plorvex.CodecError as error:
            assert tool.returncode == 1 and error.message in tool.stderr.decode(), name


def icc_profile(colour_space=b"RGB "):
    """A minimal well-formed profile: its size, colour space, signature and an empty tag table."""
    profile = bytearray((i * 31 + 7) & 0xFF for i in range(200))
    profile[0:4] = len(profile).to_bytes(4, "big")
    profile[16:20] = colour_space
    profile[36:40] = b"acsp"
    profile[128:132] = bytes(4)
    return bytes(profile)


def test_rewrite_keeps_every_coefficient():
    for name in SAMPLES:
        data = data_file(name)
        for coding in ({}, {"revert": True}, {"arithmetic": True}):
            output = plorvex.rewrite(data, **coding, copy="none")
            assert plorvex._coefficients(output) == plorvex._coefficients(data), (name, coding)


def test_coefficient_helper_tells_images_apart():
    same = [data_file(f"conformance/{kind}/32x32x8_ycbcr.jpg") for kind in ("baseline", "progressive_huffman")]
    assert plorvex._coefficients(same[0]) == plorvex._coefficients(same[1])
    for other in ("baseline/32x32x8_ycbcr_quantization.jpg", "baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg",
                  "baseline/8x8x8_grayscale_black.jpg"):
        assert plorvex._coefficients(data_file(f"conformance/{other}")) != plorvex._coefficients(same[0]), other
    with pytest.raises(plorvex.CodecError):
        plorvex._coefficients(b"no picture")


def test_embedded_profile_and_scan_script_match_the_tool(tmp_path):
    profile = icc_profile()
    (tmp_path / "profile.icc").write_bytes(profile)
    script = "0 1 2: 0 0 0 0;\n0: 1 63 0 0;\n1: 1 63 0 0;\n2: 1 63 0 0;\n"
    (tmp_path / "scans.txt").write_text(script)
    for keywords, switches in [
        ({"icc_profile": profile}, ["-icc", str(tmp_path / "profile.icc")]),
        ({"scan_script": script}, ["-scans", str(tmp_path / "scans.txt")]),
    ]:
        assert plorvex.rewrite(data_file(ROCKET), **keywords) == tool_output(switches, ROCKET)


def test_any_bytes_like_input():
    data = data_file(ROCKET)
    expected = plorvex.rewrite(data, fastcrush=True)
    backwards = memoryview(data[::-1])[::-1]  # strided: the bytes in order, not in place
    for form in (bytearray(data), memoryview(data), backwards):
        assert plorvex.rewrite(form, fastcrush=True) == expected
    assert plorvex._coefficients(backwards) == plorvex._coefficients(data)
    profile = icc_profile()
    assert plorvex.rewrite(data, icc_profile=memoryview(profile[::-1])[::-1]) == plorvex.rewrite(
        data, icc_profile=profile)


@pytest.mark.parametrize("data,code", [
    (b"GIF89a this is no JPEG", "nonzero"),
    (b"", "nonzero"),
    ((DATA / "corrupt/truncated_in_header.jpg").read_bytes(), "nonzero"),
    ((DATA / "conformance/extended_huffman/32x32x12_grayscale.jpg").read_bytes(), "nonzero"),
])
def test_codec_errors_carry_code_and_message(data, code):
    with pytest.raises(plorvex.CodecError) as raised:
        plorvex.rewrite(data)
    error = raised.value
    assert error.code != 0 and error.message and str(error) == error.message
    copy = pickle.loads(pickle.dumps(error))  # errors cross process boundaries intact
    assert (copy.code, copy.message) == (error.code, error.message)


def test_refusals_of_the_library_have_code_zero():
    odd = data_file("conformance/baseline/13x13x8_grayscale.jpg")
    with pytest.raises(plorvex.CodecError) as raised:
        plorvex.rewrite(odd, transform="rotate_90", perfect=True)
    assert raised.value.code == 0
    with pytest.raises(plorvex.CodecError) as raised:
        plorvex.rewrite(odd, crop="12 by 7")
    assert raised.value.code == 0
    with pytest.raises(plorvex.CodecError) as raised:
        plorvex.rewrite(odd, icc_profile=b"not a colour profile")
    assert raised.value.code == 0


@pytest.mark.parametrize("options,error", [
    ({"copy": "everything"}, ValueError),
    ({"transform": "rotate_45"}, ValueError),
    ({"coding": "revert"}, TypeError),
    ({"revert": 1}, TypeError),
    ({"max_memory": "apples"}, ValueError),
    ({"max_memory": "-5"}, ValueError),
    ({"trim": 1}, TypeError),
    ({"crop": 5}, TypeError),
    ({"restart": -1}, ValueError),
    ({"max_memory": -5}, ValueError),
    ({"threads": "4"}, TypeError),
    ({"icc_profile": "text"}, TypeError),
    ({"rotate": 90}, TypeError),
])
def test_option_values_are_checked(options, error):
    with pytest.raises(error):
        plorvex.rewrite(data_file(ROCKET), **options)


def test_damaged_data_warns_and_gives_what_was_recovered():
    damaged = data_file("corrupt/truncated_in_scan.jpg")
    with pytest.warns(plorvex.CodecWarning):
        output = plorvex.rewrite(damaged)
    assert output == tool_output([], "corrupt/truncated_in_scan.jpg")


def test_rewrites_run_in_parallel_threads_with_the_same_results():
    inputs = [data_file(name) for name in SAMPLES] * 3
    expected = [plorvex.rewrite(data, threads=1) for data in inputs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(lambda data: plorvex.rewrite(data, threads=1), inputs)) == expected


def test_search_threads_keyword_keeps_the_bytes():
    # Big enough for the search to code its candidates on several threads.
    data = data_file("generated/384x256x8_ycbcr_420_interleaved.jpg")
    expected = plorvex.rewrite(data, threads=1)
    for threads in (0, 3, 8):
        assert plorvex.rewrite(data, threads=threads) == expected


def test_the_interpreter_lock_is_free_while_the_codec_runs():
    # With a long switch interval a thread that held the lock through the rewrite would keep
    # this one waiting until it is done; with the lock released, this loop runs meanwhile.
    data = data_file(ROCKET)
    started, done = threading.Event(), threading.Event()
    steps_during_rewrite = 0

    def rewrite_several():
        started.set()
        for _ in range(3):
            plorvex.rewrite(data, threads=1)
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(60)
    try:
        worker = threading.Thread(target=rewrite_several)
        worker.start()
        started.wait()
        while not done.is_set():
            steps_during_rewrite += 1
            time.sleep(0.001)
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert steps_during_rewrite > 0


def copy_of(tmp_path, name, as_name=None):
    target = tmp_path / (as_name or os.path.basename(name))
    shutil.copyfile(DATA / name, target)
    return target


def test_rewrite_file_in_place(tmp_path):
    path = copy_of(tmp_path, ROCKET)
    original = path.read_bytes()
    dry = plorvex.rewrite_file(path, dry_run=True)
    assert path.read_bytes() == original
    outcome = plorvex.rewrite_file(path)
    assert (dry.status, outcome.status) == ("rewritten", "rewritten")
    assert (outcome.size_before, outcome.size_after) == (len(original), path.stat().st_size)
    assert dry.size_after == outcome.size_after < outcome.size_before
    assert path.read_bytes() == plorvex.rewrite(original, copy="all")  # in place, every marker stays
    assert plorvex.format_report_line(outcome).startswith(f"{path}  {len(original)} -> {outcome.size_after}")
    assert sorted(os.listdir(tmp_path)) == ["rocket-640x427-baseline-444-icc.jpg"]


def test_rewrite_file_into_another_file(tmp_path):
    source = copy_of(tmp_path, ROCKET)
    target = tmp_path / "out" / "small.jpg"
    target.parent.mkdir()
    outcome = plorvex.rewrite_file(source, target, revert=True)
    assert outcome.status == "rewritten" and target.read_bytes() == tool_output(["-revert"], ROCKET)
    assert source.read_bytes() == data_file(ROCKET)
    # A kept input is still written out: the target receives the input's bytes.
    small = copy_of(tmp_path, "conformance/baseline/32x32x8_cmyk.jpg")
    outcome = plorvex.rewrite_file(small, str(target))
    assert outcome.status == "kept" and target.read_bytes() == small.read_bytes()


def test_rewrite_file_reports_problems_in_the_outcome(tmp_path):
    (tmp_path / "notes.jpg").write_text("not a picture")
    damaged = copy_of(tmp_path, "corrupt/truncated_in_scan.jpg")
    cases = [
        (plorvex.rewrite_file(tmp_path / "notes.jpg"), "failed"),
        (plorvex.rewrite_file(tmp_path / "missing.jpg"), "failed"),
        (plorvex.rewrite_file(tmp_path / "notes.jpg", tmp_path / "out.jpg"), "failed"),
        (plorvex.rewrite_file(tmp_path / "missing.jpg", tmp_path / "out.jpg"), "failed"),
        (plorvex.rewrite_file(damaged), "skipped"),
    ]
    for outcome, status in cases:
        assert outcome.status == status and outcome.reason, outcome
    assert cases[-1][0].had_warnings and cases[-1][0].messages
    assert damaged.read_bytes() == data_file("corrupt/truncated_in_scan.jpg")
    assert (tmp_path / "notes.jpg").read_text() == "not a picture"
    assert not (tmp_path / "out.jpg").exists()
    copy = pickle.loads(pickle.dumps(cases[-1][0]))
    assert plorvex.format_report_line(copy) == plorvex.format_report_line(cases[-1][0])
    assert copy.messages == cases[-1][0].messages


def test_rewrite_file_into_itself_leaves_a_damaged_input(tmp_path):
    # The recovery (1012 bytes) is smaller than the damaged file, and would have replaced it.
    name = "corrupt/missing_restart.jpg"
    damaged = copy_of(tmp_path, name)
    with pytest.warns(plorvex.CodecWarning):
        recovery = plorvex.rewrite(data_file(name))
    assert len(recovery) < len(data_file(name))
    for dry_run in (True, False):
        outcome = plorvex.rewrite_file(damaged, damaged, dry_run=dry_run)
        assert (outcome.status, outcome.reason) == ("skipped", "damaged data (3 warnings), left unchanged")
        assert outcome.had_warnings and outcome.size_after == outcome.size_before
    assert damaged.read_bytes() == data_file(name)
    # Into another file the recovery is written, with the warnings.
    outcome = plorvex.rewrite_file(damaged, tmp_path / "recovered.jpg")
    assert outcome.status == "rewritten" and outcome.had_warnings
    assert (tmp_path / "recovered.jpg").read_bytes() == recovery


def test_rewrite_file_keeps_the_metadata_in_place_and_comments_into_another_file(tmp_path):
    path = copy_of(tmp_path, "metadata/camera.jpg")
    before = metadata_of(path)
    assert plorvex.rewrite_file(path, tmp_path / "other.jpg").status == "rewritten"
    assert "Make" not in metadata_of(tmp_path / "other.jpg")  # a single output keeps comments
    outcome = plorvex.rewrite_file(path)
    assert outcome.status == "rewritten" and outcome.size_after < outcome.size_before
    assert metadata_of(path) == before
    stripped = copy_of(tmp_path, "metadata/camera.jpg", "stripped.jpg")
    plorvex.rewrite_file(stripped, copy="comments")  # an explicit choice still holds
    assert "Make" not in metadata_of(stripped)


def test_names_as_the_file_system_gives_them(tmp_path):
    name = b"caf\xe9\n.jpg"  # not UTF-8, and a newline
    (tmp_path / os.fsdecode(name)).write_bytes(data_file(ROCKET))
    files, problems = plorvex.select_files([tmp_path], recursive=True)
    assert problems == [] and [os.fsencode(f) for f in files] == [os.fsencode(tmp_path) + b"/" + name]
    outcome = plorvex.rewrite_file(os.fsencode(files[0]), dry_run=True)
    assert outcome.status == "rewritten" and os.fsencode(outcome.path) == os.fsencode(files[0])
    assert plorvex.format_report_line(outcome).startswith(f"{tmp_path}/caf\\xe9\\x0a.jpg  ")
    copy = pickle.loads(pickle.dumps(outcome))
    assert copy.path == outcome.path


def test_in_place_refusals(tmp_path):
    os.mkfifo(tmp_path / "fifo.jpg")
    os.symlink(DATA / ROCKET, tmp_path / "link.jpg")
    big = tmp_path / "big.jpg"
    with open(big, "wb") as file:
        file.write(b"\xff\xd8")
        file.truncate(1 << 30)  # sparse
    assert plorvex.rewrite_file(tmp_path / "fifo.jpg").reason == "not a regular file"  # not waited on
    assert plorvex.rewrite_file(tmp_path / "link.jpg").reason == "symbolic link, not followed"
    too_large = ("memory allocation failure: the input is larger than 160000000 bytes "
                 "(16 times the memory limit of 10000000 bytes), too large for its coefficients to fit the limit")
    assert plorvex.rewrite_file(big, max_memory=10_000_000).reason == too_large
    assert plorvex.rewrite_file(big, tmp_path / "out.jpg", max_memory=10_000_000).reason == too_large
    # A huge file that is no picture is refused from its first bytes, not read up to the limit.
    text = tmp_path / "text.jpg"
    with open(text, "wb") as file:
        file.write(b"hello")
        file.truncate(1 << 30)
    for out in (None, tmp_path / "out.jpg"):
        outcome = plorvex.rewrite_file(text, out, max_memory=10_000_000)
        assert (outcome.reason, outcome.size_before) == ("Not a JPEG file: starts with 0x68 0x65", 1 << 30)


def test_installed_package_imports(tmp_path):
    build = os.environ.get("PLORVEX_BUILD_DIR")
    if not build:
        pytest.skip("needs PLORVEX_BUILD_DIR (ctest sets it)")
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path), "--component", "python"],
                   check=True, capture_output=True)
    site = tmp_path / os.environ["PLORVEX_PYTHON_INSTALL_DIR"]
    environment = dict(os.environ, PYTHONPATH=str(site))
    # The text line is flushed before the bytes go out through the buffer beneath it.
    script = ("import plorvex, plorvex.cluster, sys; print(plorvex.__file__, flush=True); "
              "sys.stdout.buffer.write(plorvex.rewrite(sys.stdin.buffer.read()))")
    run = subprocess.run([sys.executable, "-c", script], input=data_file(ROCKET), env=environment,
                         capture_output=True, check=True)
    location, _, output = run.stdout.partition(b"\n")
    assert location.decode().startswith(str(site))
    assert output == plorvex.rewrite(data_file(ROCKET))
