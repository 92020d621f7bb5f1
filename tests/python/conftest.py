"""Shared fixtures of the Python module's tests. ctest runs them with the module of the
build tree on PYTHONPATH and the folders below in the environment."""

import os
import pathlib
import shutil
import subprocess

import pytest

DATA = pathlib.Path(os.environ.get("PLORVEX_TEST_DATA", pathlib.Path(__file__).parents[1] / "data"))
QUELVIX = os.environ.get("PLORVEX_QUELVIX", "quelvix")


def data_file(name):
    return (DATA / name).read_bytes()


# The metadata a phone photo carries, as exiftool reads it (metadata/camera.jpg has them all).
METADATA_TAGS = ["-Make", "-Model", "-DateTimeOriginal", "-Orientation", "-GPSLatitude", "-GPSLatitudeRef",
                 "-ProfileDescription", "-XMP:Creator", "-XMP:Rating"]


def metadata_of(path):
    """exiftool's values of METADATA_TAGS for the file, one line each; skips the test when
    exiftool is not installed."""
    if shutil.which("exiftool") is None:
        pytest.skip("exiftool is not installed")
    run = subprocess.run(["exiftool", "-s", "-n", *METADATA_TAGS, os.fspath(path)], capture_output=True, text=True,
                         check=True)
    return run.stdout


@pytest.fixture
def tree(tmp_path):
    """A small collection: nested folders, upper-case extensions, a space in a name, a name
    that is not UTF-8 and holds an escape sequence, files already as small as they get, a
    damaged JPEG, a photo with Exif, XMP and ICC metadata, a text file named .jpg and a file
    the walk does not take. Returns (root, {relative name:
    expected status})."""
    root = tmp_path / "photos"
    files = {
        "rocket.jpg": ("samples/rocket-640x427-baseline-444-icc.jpg", "rewritten"),
        "a/b/rocket copy.JPEG": ("samples/rocket-640x427-baseline-444-icc.jpg", "rewritten"),
        "a/ycbcr.JPG": ("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg", "kept"),
        "a/b/cmyk.jpeg": ("conformance/baseline/32x32x8_cmyk.jpg", "kept"),
        "a/b/progressive.jfif": ("conformance/progressive_huffman/32x32x8_ycbcr.jpg", "kept"),
        "a/damaged.jpg": ("corrupt/truncated_in_scan.jpg", "skipped"),
        "a/camera.jpg": ("metadata/camera.jpg", "rewritten"),
        # A name that is not UTF-8, as the file system may hold one.
        os.fsdecode(b"a/caf\xe9 \x1b[1m.jpg"): ("samples/rocket-640x427-baseline-444-icc.jpg", "rewritten"),
    }
    expected = {}
    for name, (source, status) in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(DATA / source, root / name)
        expected[name] = status
    (root / "a/notes.jpg").write_text("not a picture\n")
    expected["a/notes.jpg"] = "failed"
    (root / "a/readme.txt").write_text("not taken\n")
    return root, expected
