"""Shared fixtures of the Python module's tests. ctest runs them with the module of the
build tree on PYTHONPATH and the folders below in the environment."""

import os
import pathlib
import shutil

import pytest

DATA = pathlib.Path(os.environ.get("PLORVEX_TEST_DATA", pathlib.Path(__file__).parents[1] / "data"))
QUELVIX = os.environ.get("PLORVEX_QUELVIX", "quelvix")


def data_file(name):
    return (DATA / name).read_bytes()


@pytest.fixture
def tree(tmp_path):
    """A small collection: nested folders, upper-case extensions, a space in a name, files
    already as small as they get, a damaged JPEG, a text file named .jpg and a file the
    walk does not take. Returns (root, {relative name:
    expected status})."""
    root = tmp_path / "photos"
    files = {
        "rocket.jpg": ("samples/rocket-640x427-baseline-444-icc.jpg", "rewritten"),
        "a/b/rocket copy.JPEG": ("samples/rocket-640x427-baseline-444-icc.jpg", "rewritten"),
        "a/ycbcr.JPG": ("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg", "kept"),
        "a/b/cmyk.jpeg": ("conformance/baseline/32x32x8_cmyk.jpg", "kept"),
        "a/b/progressive.jfif": ("conformance/progressive_huffman/32x32x8_ycbcr.jpg", "kept"),
        "a/damaged.jpg": ("corrupt/truncated_in_scan.jpg", "skipped"),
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
