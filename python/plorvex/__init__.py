"""Lossless JPEG rewriting from the quantized DCT coefficients.

rewrite() turns the bytes of a JPEG file into the bytes of a new one (by default a searched
progressive file, never larger than the input); rewrite_file() does the same for a file,
in place under safe replacement rules or into another file. The interpreter lock is
released while the codec runs, so threads rewrite in parallel.

Options (keyword arguments of both):
  copy         'none', 'comments' or 'all': extra markers kept (default: 'comments' for
               rewrite() and rewrite_file() into another file, 'all' in place, where the
               file's metadata is the user's only copy)
  transform    'flip_horizontal', 'flip_vertical', 'transpose', 'transverse',
               'rotate_90', 'rotate_180', 'rotate_270', or None
  crop         'WxH+X+Y'; trim, perfect, grayscale, autorotate: True or False
  icc_profile  bytes of an ICC profile to embed, replacing the input's
  arithmetic, fastcrush, revert, progressive, optimize, best: True or False, each as the
               tool's switch of that name (default: a progressive file with optimized tables,
               chosen by the scan search)
  restart      MCU rows as an int, or the text form ('4', '10B')
  scan_script  the text of a scan script
  max_memory   bytes as an int, or the tool's text form ('500k', '2m'); threads: threads of the scan search (0: QUELVIX_THREADS, or all processors; at most 6 are used)
"""

import os
import warnings

from plorvex._errors import CodecError, CodecWarning
from plorvex import _plorvex
from plorvex._plorvex import (
    CollectionSummary,
    FileOutcome,
    collection_exit_status,
    format_report_line,
    format_summary,
    printable_name,
)

__all__ = [
    "CodecError",
    "CodecWarning",
    "CollectionSummary",
    "FileOutcome",
    "check_options",
    "collection_exit_status",
    "format_report_line",
    "format_summary",
    "printable_name",
    "rewrite",
    "rewrite_file",
    "select_files",
]


def check_options(**options):
    """Raises what rewrite() would raise for these options (TypeError, ValueError, or a
    CodecError for values the library refuses), without rewriting anything."""
    _plorvex.check_options(options)


def rewrite(data, **options):
    """Returns the rewritten JPEG file for data (bytes-like).

    Raises CodecError when the data cannot be rewritten; corrupt data that could be read
    past gives a CodecWarning for each of the codec's warnings.
    """
    output, _, _, messages = _plorvex.rewrite(data, options)
    for message in messages:
        warnings.warn(message, CodecWarning, stacklevel=2)
    return output


def rewrite_file(path, out=None, *, dry_run=False, **options):
    """Rewrites the file at path and returns a FileOutcome.

    Without copy, every marker (Exif, ICC, XMP, comments) is kept in place, and only comments
    into out. With out None the file is replaced in place, only when the rewrite is smaller
    or asked for, through a temporary file in the same folder that keeps owner, mode, times
    and extended attributes; damaged or multiply linked files, symbolic links and anything but
    a regular file (a FIFO is not waited on) are left alone, and so is a file that another
    program changed between the read and the replacement (status 'skipped', "changed during
    the run: left unchanged", with had_warnings set as for a damaged file). With out, the
    result (or a copy of the input, when that is smaller) replaces or creates out; when out
    is path itself, a damaged input (or one changed meanwhile) is left unchanged as in place.
    dry_run does everything but writing. A file above 16 times max_memory is not read (status
    'failed', "memory allocation failure: " and the figures). Problems with the file are
    reported in the outcome (status 'failed' or 'skipped' with a reason), not raised.
    """
    target = None if out is None else os.fspath(out)
    return _plorvex.rewrite_file(os.fspath(path), target, dry_run, options)


def select_files(names, recursive=False):
    """(files, problems): the files named (str, bytes or path-like; directories walked with
    recursive, without following symbolic links) and the outcomes of the names that cannot
    be used or are skipped. Names that are not valid UTF-8 come back as os.fsdecode gives
    them."""
    files, _, problems = _plorvex.select_files(list(names), recursive)
    return files, problems


def _select_files_in_trees(names, recursive=False):
    """select_files with, for each file, how many leading bytes of os.fsencode(file) name the
    folder walked (None for a file named itself), for _rewrite_in_tree."""
    files, tree_lengths, problems = _plorvex.select_files(list(names), recursive)
    return list(zip(files, tree_lengths)), problems


def _rewrite_in_tree(path, tree_length, dry_run, options):
    """rewrite_file in place, following no symbolic link below the first tree_length bytes
    of the name (the folder a walk began at)."""
    return _plorvex.rewrite_file(path, None, dry_run, options, tree_length)


def _coefficients(data):
    """For tests: the frame, tables and every coefficient of a JPEG file as one bytes
    value, so that two files compare with ==. Raises CodecError."""
    return _plorvex.coefficients(data)
