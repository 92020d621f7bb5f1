"""Rewrites a collection of JPEG files in place on a Dask distributed cluster.

    python3 -m plorvex.cluster [--scheduler tcp://host:port] [--recursive] [--dryrun]
                               [--quiet] [options] PATHS...

Each file is one task, run on a worker by plorvex.rewrite_file with the same selection,
safety rules and report as the tool's -inplace mode (without --copy every marker is kept;
a file changed by another program during the run is left as it is now; names are printed
with control characters and invalid UTF-8 escaped as \\xHH, a backslash as \\\\); the
outcomes come back to this process, which prints one report line per file (in the order of
the selection) and the summary. A task run again after its worker was lost is reported with
what its first attempt did to the file. Without --scheduler a local cluster of worker
processes is started, listening on 127.0.0.1 only. With --scheduler the workers must have
plorvex installed and see the files under the same names (relative names are made absolute
here). A task whose worker is lost is run again on another worker; the file is replaced
atomically, so it holds the old or the new bytes, never a mixture.
"""

import argparse
import collections
import os
import socket
import sys
import time

import plorvex

# The local cluster's scheduler, workers and their status pages listen on loopback only.
LOOPBACK_ONLY = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0", "worker_dashboard_address": "127.0.0.1:0"}

# Tasks submitted ahead of the report, so that a huge collection does not sit in the
# scheduler's memory all at once.
_tasks_ahead_per_worker = 8


def rewrite_one(path, tree_length, options, dry_run):
    """The task run on a worker for each file: no symbolic link below the first tree_length
    bytes of its name (the folder walked) is followed."""
    return plorvex._rewrite_in_tree(path, tree_length, dry_run, options)


def _absolute(name, tree_length):
    """The name made absolute (the workers may run elsewhere), and its tree length then."""
    encoded = os.fsencode(name)
    if tree_length is None:
        return os.fsdecode(os.path.abspath(encoded)), None
    tree = os.path.abspath(encoded[:tree_length]).rstrip(b"/") or b"/"
    rest = encoded[tree_length:].lstrip(b"/")
    path = tree + (b"" if tree.endswith(b"/") else b"/") + rest
    return os.fsdecode(path), len(tree)


def _state(path):
    """The file's identity and size, or None."""
    try:
        status = os.lstat(path)
    except OSError:
        return None
    return status.st_dev, status.st_ino, status.st_size


def _outcome_of(future, name, before, dry_run):
    try:
        outcome = future.result()
    except Exception as error:  # the task failed or its workers kept dying
        return plorvex.FileOutcome(name, "failed", reason=f"task lost: {error}", dry_run=dry_run)
    outcome.path = name
    # A task run again after its worker was lost finds the file its first attempt already
    # replaced, and keeps it: what happened to the file is that first rewrite.
    after = _state(name)
    if (not dry_run and outcome.status == "kept" and before and after and before[:2] != after[:2]
            and after[2] < before[2]):
        return plorvex.FileOutcome(name, "rewritten", size_before=before[2], size_after=after[2],
                                   messages=outcome.messages)
    return outcome


def _report(outcome, out, err, quiet):
    if quiet:
        return
    for message in outcome.messages:
        print(f"{plorvex.printable_name(outcome.path)}: {message}", file=err)
    print(plorvex.format_report_line(outcome), file=out, flush=True)


def rewrite_collection(client, names, *, recursive=False, dry_run=False, options=None, quiet=False,
                       out=None, err=None, _selection=None):
    """Rewrites the files named (directories walked with recursive) on the client's cluster,
    prints the report lines to out and the codec's messages to err (standard output and
    error by default) and returns the CollectionSummary with its wall time; the summary
    line is left to the caller. (_selection: the files and problems of the names, when the
    caller has selected them already.)"""
    options = dict(options or {})
    out = out or sys.stdout
    err = err or sys.stderr
    start = time.monotonic()
    summary = plorvex.CollectionSummary()
    summary.dry_run = dry_run
    files, problems = _selection or plorvex._select_files_in_trees(list(names), recursive)
    for outcome in problems:
        summary.add(outcome)
        _report(outcome, out, err, quiet)
    if not files:  # nothing for the cluster (which may be None then)
        summary.wall_seconds = time.monotonic() - start
        return summary

    ahead = _tasks_ahead_per_worker * max(1, sum(client.nthreads().values()))
    pending = collections.deque()
    upcoming = iter(files)
    while True:
        for name, tree_length in upcoming:
            path, tree_length = _absolute(name, tree_length)
            before = _state(name)
            future = client.submit(rewrite_one, path, tree_length, options, dry_run, pure=False)
            pending.append((future, name, before))
            if len(pending) >= ahead:
                break
        if not pending:
            break
        future, name, before = pending.popleft()
        outcome = _outcome_of(future, name, before, dry_run)
        del future
        summary.add(outcome)
        _report(outcome, out, err, quiet)
    summary.wall_seconds = time.monotonic() - start
    return summary


def _worker_count(text):
    """At least one: a local cluster without workers would never run a task."""
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a number of workers from 1 up: {text}")
    return int(text)


def _thread_count(text):
    """From 1 to 1024, as the tool's -threads."""
    if not text.isdigit() or not 1 <= int(text) <= 1024:
        raise argparse.ArgumentTypeError(f"not a number of threads from 1 to 1024: {text}")
    return int(text)


class _Parser(argparse.ArgumentParser):
    """Usage errors end with status 1, as the tool's do (2 means warnings there)."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def _forms(name):
    """The option's two forms, as the tool takes its switches: --name and -name."""
    return f"--{name}", f"-{name}"


# The switches without a value, each the rewrite option of its name.
_FLAGS = ("grayscale", "trim", "perfect", "autorotate", "arithmetic", "fastcrush", "revert", "progressive",
          "optimize", "best")


def _parser():
    parser = _Parser(
        prog="python3 -m plorvex.cluster", add_help=False,
        description="Rewrite JPEG files in place on a Dask cluster, one task per file. Every option "
                    "takes one dash or two, abbreviated while it is unambiguous.")
    parser.add_argument("-h", *_forms("help"), action="help", help="show this help and exit")
    parser.add_argument("paths", nargs="+", metavar="PATHS", help="files, or directories with --recursive")
    run = parser.add_argument_group("the run")
    run.add_argument(*_forms("scheduler"), metavar="tcp://HOST:PORT",
                     help="an existing scheduler (default: a local cluster on 127.0.0.1)")
    run.add_argument(*_forms("workers"), type=_worker_count, metavar="N",
                     help="worker processes of the local cluster (default: the processors available)")
    run.add_argument(*_forms("recursive"), action="store_true", help="walk the directories named")
    run.add_argument(*_forms("dryrun"), action="store_true", help="everything but the replacement")
    run.add_argument(*_forms("quiet"), action="store_true", help="print only the summary")
    out = parser.add_argument_group("the rewrite (as the tool's switches)")
    out.add_argument(*_forms("copy"), choices=["none", "comments", "all"], help="extra markers kept (default: all)")
    out.add_argument(*_forms("rotate"), choices=["90", "180", "270"])
    out.add_argument(*_forms("flip"), choices=["horizontal", "vertical"])
    out.add_argument(*_forms("transpose"), action="store_const", const="transpose", dest="transform")
    out.add_argument(*_forms("transverse"), action="store_const", const="transverse", dest="transform")
    out.add_argument(*_forms("crop"), metavar="WxH+X+Y")
    for flag in _FLAGS:
        out.add_argument(*_forms(flag), action="store_true", default=None)
    out.add_argument(*_forms("icc"), metavar="FILE", help="embed this ICC profile")
    out.add_argument(*_forms("restart"), metavar="N", help="MCU rows, or MCUs with NB")
    out.add_argument(*_forms("scans"), metavar="FILE", help="scan script")
    out.add_argument(*_forms("maxmemory"), metavar="N", help="per file, in thousands of bytes (Nm: millions)")
    out.add_argument(*_forms("threads"), type=_thread_count, metavar="N",
                     help="threads of each file's scan search (default: the processors the local workers "
                          "leave, as -jobs does; 1 on an existing cluster)")
    return parser


def _options(arguments, parser):
    transforms = [t for t in (arguments.transform,
                              arguments.rotate and f"rotate_{arguments.rotate}",
                              arguments.flip and f"flip_{arguments.flip}") if t]
    if len(transforms) > 1:
        parser.error("only one transform at a time")
    options = {}
    if transforms:
        options["transform"] = transforms[0]
    for name in ("copy", "crop", "restart", *_FLAGS):
        if getattr(arguments, name) is not None:
            options[name] = getattr(arguments, name)
    if arguments.threads is not None:
        options["threads"] = arguments.threads
    if arguments.maxmemory is not None:
        options["max_memory"] = arguments.maxmemory
    try:
        if arguments.icc:
            with open(arguments.icc, "rb") as file:
                options["icc_profile"] = file.read()
        if arguments.scans:
            with open(arguments.scans, encoding="latin-1") as file:
                options["scan_script"] = file.read()
    except OSError as error:
        parser.error(f"can't read {error.filename}: {error.strerror}")
    # Refused once, before any file and before a cluster is started, as the tool does.
    try:
        plorvex.check_options(**options)
    except (TypeError, ValueError, plorvex.CodecError) as error:
        parser.error(getattr(error, "message", str(error)))
    return options


# How long a scheduler may take to answer, in all, before the run gives up on it (so that
# a wrong address ends the run within 5 s of its start).
_connect_seconds = 4


def _probe(address, deadline):
    """Fails at once when a TCP scheduler's address refuses connections, and by the deadline
    (of time.monotonic()) when nothing answers there; the client itself would retry for 30 s."""
    scheme, _, location = address.rpartition("://")
    if scheme not in ("", "tcp"):
        return  # other transports are left to the client
    host, _, port = location.rpartition(":")
    if not host or not port.isdigit():
        raise ValueError("not an address of the form tcp://HOST:PORT")
    timeout = max(0.1, deadline - time.monotonic())
    with socket.create_connection((host.strip("[]"), int(port)), timeout=timeout):
        pass


def _connect(arguments, options):
    """The client, and the local cluster it runs on (None with --scheduler); sets the
    default threads of each file's search."""
    import logging

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        sys.exit("plorvex.cluster needs Dask's distributed package (Debian: python3-distributed)")

    if arguments.scheduler is not None:
        options.setdefault("threads", 1)
        try:
            deadline = time.monotonic() + _connect_seconds
            _probe(arguments.scheduler, deadline)
            return Client(arguments.scheduler, timeout=max(1.0, deadline - time.monotonic())), None
        except (OSError, ValueError) as error:  # unreachable, refused, or not an address
            sys.exit(f"python3 -m plorvex.cluster: can't reach the scheduler {arguments.scheduler}: {error}")
    processors = len(os.sched_getaffinity(0))
    workers = arguments.workers or processors
    options.setdefault("threads", max(1, processors // workers))
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, **LOOPBACK_ONLY,
                           silence_logs=logging.ERROR)
    return Client(cluster), cluster


def main(argv=None):
    parser = _parser()
    arguments = parser.parse_args(argv)
    if arguments.scheduler is not None and not arguments.scheduler.strip():
        parser.error("--scheduler needs an address, such as tcp://HOST:PORT")
    options = _options(arguments, parser)
    # The names are looked at before any cluster starts: none usable, none started.
    selection = plorvex._select_files_in_trees(arguments.paths, arguments.recursive)
    client, cluster = _connect(arguments, options) if selection[0] else (None, None)
    try:
        summary = rewrite_collection(client, arguments.paths, recursive=arguments.recursive,
                                     dry_run=arguments.dryrun, options=options, quiet=arguments.quiet,
                                     _selection=selection)
    except KeyboardInterrupt:
        # Files whose tasks had not finished hold their old bytes: each replacement is atomic.
        print("interrupted", file=sys.stderr)
        return 130
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    print(plorvex.format_summary(summary), flush=True)
    return plorvex.collection_exit_status(summary)
