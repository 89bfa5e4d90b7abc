#!/usr/bin/python3
"""fg_dask: runs operator configurations over sharded JSON Lines rows on a
Dask cluster, one `fg_run run ... --threads 1 -` per shard.

  fg_dask.py --plugin PLUGIN.so --op NAME --config FILE|{JSON}|[JSON]...
             [--field NAME]... [--keep NAME]...
             [--as str|int32|int64|float|double] [--fg-run PATH]
             [--scheduler tcp://HOST:PORT [--timeout SECONDS] | --workers N]
             [--overwrite] [--stats] INPUT OUTPUT_DIR

--config, --field and --keep are fg_run's, passed to every shard's fg_run
(several configurations: one output field per feature). A local cluster
listens on 127.0.0.1 only, its scheduler, workers and their HTTP ports
alike.

INPUT is a directory (every entry whose name does not start with '.' or
'_') or a glob. Each input shard gives one output shard of the same name in
OUTPUT_DIR, its rows in input order, exactly as fg_run writes them. Every
worker runs fg_run and reads and writes the shards itself, so the plug-in,
the configuration file, the shards and OUTPUT_DIR must be at the same paths
on every worker (a shared file system, packages installed alike).

Exit status, as fg_run's: 0 when every row was done; 1 when some rows failed
(every shard is still written, and each failed row is reported at the end as
"SHARD: row N: reason"); 2 when the job cannot run or fg_run refuses it (a
configuration or plug-in failure, a missing or unreadable shard, an output
directory in the way, a scheduler unreachable or without workers): one
message, and no output shard is written.

Output shards are written under temporary names in a hidden directory inside
OUTPUT_DIR and renamed into place only once every shard is done, so a job
that stops leaves no partial shard behind.
"""

import argparse
import glob
import logging
import os
import shutil
import signal
import subprocess
import sys
import time
import traceback
import uuid

EXIT_OK = 0
EXIT_ROWS_FAILED = 1
EXIT_NOT_RUN = 2

STAGING_PREFIX = ".fg_dask-"


class JobError(Exception):
    """A reason to stop with exit status 2; str() is the whole message."""


# ---------------------------------------------------------------------------
# The task, run by a Dask worker for one shard. Dask pickles it by value from
# this script, so workers need this file neither installed nor on their path.


def run_shard(command, shard_path, staging_dir, name):
    """Runs fg_run over one shard into a new file in staging_dir.

    Returns a dict: name; status (fg_run's exit status, negative for a
    signal, None when fg_run could not be started); part (the written file);
    rows and failed (from fg_run's --stats line); messages (fg_run's other
    standard error lines).
    """
    result = {"name": name, "status": None, "part": None, "rows": 0,
              "failed": 0, "messages": []}

    def cannot(what, error):
        result["messages"] = [f"cannot {what}: {error.strerror or error}"]
        return result

    # A name of its own for every attempt: when Dask retries a shard after
    # losing a worker, the lost worker's fg_run may still be writing its file.
    part = os.path.join(staging_dir, f"{name}.{uuid.uuid4().hex}.part")
    try:
        rows = open(shard_path, "rb")
    except OSError as e:
        return cannot(f"read shard {shard_path}", e)
    with rows:
        try:
            # O_EXCL, and no directory is created: once the job has removed
            # its staging directory, a late attempt fails instead of
            # recreating it.
            out = os.fdopen(os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL,
                                    0o666), "wb")
        except OSError as e:
            return cannot(f"write {part}", e)
        with out:
            result["part"] = part
            try:
                done = subprocess.run(command, stdin=rows, stdout=out,
                                      stderr=subprocess.PIPE, check=False)
            except OSError as e:
                return cannot(f"run {command[0]}", e)
    result["status"] = done.returncode
    stderr = done.stderr.decode("utf-8", errors="backslashreplace")
    for line in stderr.splitlines():
        counts = parse_stats_line(line)
        if counts is None:
            result["messages"].append(line)
        else:
            result["rows"], result["failed"] = counts
    return result


def parse_stats_line(line):
    """(rows, failed) from fg_run's "fg_run: N rows, F failed, ..." line."""
    words = line.split()
    if (len(words) >= 5 and words[0] == "fg_run:" and words[2] == "rows,"
            and words[4] == "failed," and words[1].isdigit()
            and words[3].isdigit()):
        return int(words[1]), int(words[3])
    return None


def fatal_reason(result):
    """Why a shard's result stops the job, or None when its rows were run."""
    status = result["status"]
    if status in (EXIT_OK, EXIT_ROWS_FAILED):
        return None
    if status is None:
        ending = []
    elif status < 0:
        ending = [f"fg_run was killed by signal {-status}"]
    elif status != EXIT_NOT_RUN or not result["messages"]:
        ending = [f"fg_run exited with status {status}"]
    else:
        ending = []
    return "\n".join(result["messages"] + ending)


# ---------------------------------------------------------------------------
# The job's inputs and outputs, checked on the client before any work.


def hidden(name):
    # Hadoop's and Spark's markers (_SUCCESS) and dot files are not shards.
    return name.startswith((".", "_"))


def find_shards(pattern):
    """[(name, absolute path)] in name order; JobError when there is none."""
    if os.path.isdir(pattern):
        paths = [os.path.join(pattern, entry.name)
                 for entry in os.scandir(pattern)
                 if not hidden(entry.name) and not entry.is_dir()]
        if not paths:
            raise JobError(f"no shards in directory {pattern}")
    elif glob.has_magic(pattern):
        paths = [p for p in glob.glob(pattern) if not os.path.isdir(p)]
        if not paths:
            raise JobError(f"no shards match {pattern}")
    elif os.path.exists(pattern):
        paths = [pattern]
    else:
        raise JobError(f"no such shard directory: {pattern}")
    shards = sorted((os.path.basename(p), os.path.abspath(p)) for p in paths)
    for (name, first), (next_name, second) in zip(shards, shards[1:]):
        if name == next_name:
            raise JobError(f"two shards are named {name} ({first} and "
                           f"{second}): their outputs would collide")
    for name, path in shards:
        try:
            with open(path, "rb"):
                pass
        except OSError as e:
            raise JobError(f"cannot read shard {path}: {e.strerror}") from e
    return shards


def prepare_output(output_dir, shards, overwrite):
    """Checks output_dir and creates it if missing; True when it was created."""
    if os.path.exists(output_dir) and not os.path.isdir(output_dir):
        raise JobError(f"output {output_dir} exists and is not a directory")
    if not os.path.exists(output_dir):
        try:
            os.makedirs(output_dir)
        except OSError as e:
            raise JobError(f"cannot create output directory {output_dir}: "
                           f"{e.strerror}") from e
        return True
    for _, path in shards:
        if os.path.samefile(os.path.dirname(path), output_dir):
            raise JobError(f"output directory {output_dir} holds the input "
                           f"shard {path}")
    if os.listdir(output_dir) and not overwrite:
        raise JobError(f"output directory {output_dir} is not empty "
                       "(--overwrite replaces the shards of the same names)")
    return False


def fg_run_command(args):
    """Every shard's fg_run command line. Workers need not share this
    process's working directory, so paths are made absolute; a name without
    '/' is left for the worker to find (fg_run on its PATH, a plug-in such
    as libregex_replace.so.1 in the loader's directories)."""
    def located(path):
        return os.path.abspath(path) if os.sep in path else path

    command = [located(args.fg_run), "run", "--plugin", located(args.plugin),
               "--op", args.op]
    for config in args.config:
        if not config.startswith(("{", "[")):  # fg_run's inline JSON
            config = os.path.abspath(config)
        command += ["--config", config]
    for field in args.field:
        command += ["--field", field]
    for field in args.keep:
        command += ["--keep", field]
    return command + ["--as", args.output_kind, "--threads", "1", "--stats",
                      "-"]


def attempts_per_shard(staging_dir):
    """{shard name: attempts that started}, read from the staging directory:
    each attempt of run_shard creates a part file of its own there."""
    attempts = {}
    try:
        entries = os.listdir(staging_dir)
    except OSError:
        return attempts
    for entry in entries:
        name, dot, rest = entry.rpartition(".")
        if rest != "part" or not dot:
            continue
        name = name.rpartition(".")[0]  # drop the attempt's own id
        attempts[name] = attempts.get(name, 0) + 1
    return attempts


# ---------------------------------------------------------------------------
# Running the shards on the cluster.


class ProgressBar:
    """A bar over shards rewritten in place on standard error, shown only
    when standard error is a terminal, so pipes and logs never see it."""

    WIDTH = 30

    def __init__(self, total):
        self.total = total
        self.enabled = sys.stderr.isatty()

    def update(self, done, rows):
        if not self.enabled:
            return
        filled = self.WIDTH * done // self.total
        bar = "#" * filled + " " * (self.WIDTH - filled)
        sys.stderr.write(f"\rfg_dask: [{bar}] {done}/{self.total} shards, "
                         f"{rows} rows\x1b[K")
        sys.stderr.flush()

    def clear(self):
        if self.enabled:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


def import_dask():
    """The dask and distributed modules; JobError naming the interpreter to
    use when this one lacks them."""
    try:
        import dask  # pylint: disable=import-outside-toplevel
        import distributed  # pylint: disable=import-outside-toplevel
    except ImportError as e:
        raise JobError(f"{sys.executable} cannot import {e.name or 'dask'}: "
                       "run fg_dask with /usr/bin/python3, which sees "
                       "Debian's python3-dask and python3-distributed") from e
    return dask, distributed


def connect(args):
    """A Client, and the LocalCluster it runs on when there is no scheduler."""
    dask, distributed = import_dask()

    # Workers are expected to come and go quietly; fg_dask reports failures
    # (lost workers too). Dask set its loggers up when it was imported, so
    # the level is set on them as well as in its configuration.
    dask.config.set({"logging.distributed": "error"})
    logging.getLogger("distributed").setLevel(logging.ERROR)
    if args.scheduler:
        try:
            client = distributed.Client(args.scheduler, timeout=args.timeout)
        except (OSError, TimeoutError) as e:
            raise JobError(f"cannot reach scheduler {args.scheduler}: "
                           f"{e}") from e
        # Without a worker, the shards would wait for one for ever.
        try:
            client.wait_for_workers(1, timeout=args.timeout)
        except (OSError, TimeoutError) as e:
            client.close()
            raise JobError(f"scheduler {args.scheduler} has no workers "
                           f"(waited {args.timeout:g} s)") from e
        return client, None
    # Workers forked from a fresh single-threaded server start in about half
    # the time that spawned ones (Dask's default) take, and stop at once;
    # forking this process itself is not safe, as its event loop runs in a
    # thread.
    dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"})
    # Everything the cluster opens listens on the loopback interface only:
    # its scheduler and workers, and the HTTP servers each of them starts
    # even without a dashboard (on every interface, port 8787 first, unless
    # told otherwise). A job on a laptop opens no port to the network.
    #
    # Ctrl-C reaches every process of the terminal's process group. The
    # workers are forked by a server started here with SIGINT ignored,
    # which they keep (and so do the fg_runs they start): Ctrl-C is left to
    # this process, which stops the job in one line rather than each worker
    # printing its traceback.
    import multiprocessing.forkserver  # pylint: disable=import-outside-toplevel
    from distributed.utils import get_mp_context  # pylint: disable=import-outside-toplevel
    get_mp_context()  # sets what the server loads before it forks
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        multiprocessing.forkserver.ensure_running()
    finally:
        signal.signal(signal.SIGINT, previous)
    # A Ctrl-C while the cluster starts is noted and acted on once it has
    # started, so that it is closed like any other (an interrupted start
    # leaves Dask half-started objects that complain at exit).
    interrupted = []
    previous = signal.signal(signal.SIGINT,
                             lambda *_: interrupted.append(True))
    try:
        cluster = distributed.LocalCluster(
            n_workers=args.workers, threads_per_worker=1, processes=True,
            host="127.0.0.1", dashboard_address="127.0.0.1:0",
            worker_dashboard_address="127.0.0.1:0")
        client = distributed.Client(cluster)
    finally:
        signal.signal(signal.SIGINT, previous)
    if interrupted:
        client.close()
        cluster.close()
        raise KeyboardInterrupt
    return client, cluster


class WorkerWatch:
    """Notes the workers a job sees leave the cluster."""

    def __init__(self, client):
        self.client = client
        self.seen = set()
        self.lost = []

    def check(self):
        # Asked of the scheduler itself: the client's own view is refreshed
        # only every few seconds, in which a worker can die and be replaced.
        try:
            workers = set(self.client.run_on_scheduler(
                lambda dask_scheduler: list(dask_scheduler.workers)))
        except Exception:  # pylint: disable=broad-except
            return  # the next check sees the cluster again
        for address in sorted(self.seen - workers):
            if address not in self.lost:
                self.lost.append(address)
        self.seen |= workers


def run_shards(client, command, shards, staging_dir):
    """Every shard's result, in shard order. A fatal shard cancels the rest
    and raises JobError."""
    from distributed import as_completed

    futures = [client.submit(run_shard, command, path, staging_dir, name,
                             key=f"fg_run-{name}-{uuid.uuid4().hex}",
                             pure=False)
               for name, path in shards]
    names = {future.key: name for future, (name, _) in zip(futures, shards)}
    results = {}
    progress = ProgressBar(len(shards))
    rows = 0
    progress.update(0, 0)
    watch = WorkerWatch(client)
    watch.check()
    try:
        for future in as_completed(futures):
            watch.check()
            name = names[future.key]
            try:
                result = future.result()
            except Exception as e:  # the task or its worker failed
                raise JobError(f"{name}: {type(e).__name__}: {e}") from e
            reason = fatal_reason(result)
            if reason is not None:
                raise JobError("\n".join(f"{name}: {line}"
                                         for line in reason.splitlines()))
            results[name] = result
            rows += result["rows"]
            progress.update(len(results), rows)
    except BaseException:
        client.cancel(futures)
        raise
    finally:
        progress.clear()
    watch.check()
    return [results[name] for name, _ in shards], watch.lost


def publish(results, output_dir):
    for result in results:
        os.replace(result["part"], os.path.join(output_dir, result["name"]))


def report(results, stats, seconds, startup_seconds, lost_workers=(),
           attempts=None):
    """Prints every shard's messages; returns the exit status."""
    for result in results:
        for line in result["messages"]:
            print(f"{result['name']}: {line}", file=sys.stderr)
    # A lost worker's shards are run again elsewhere; their output is the
    # retry's, whole.
    for address in lost_workers:
        print(f"fg_dask: lost worker {address}; its shards ran again on "
              "other workers", file=sys.stderr)
    for name, count in sorted((attempts or {}).items()):
        if count > 1:
            print(f"fg_dask: {name}: run {count} times (a worker was lost); "
                  "written from the last run", file=sys.stderr)
    rows = sum(r["rows"] for r in results)
    failed = sum(r["failed"] for r in results)
    failed_shards = sum(1 for r in results if r["status"] == EXIT_ROWS_FAILED)
    if failed_shards:
        print(f"fg_dask: {failed} rows failed in {failed_shards} of "
              f"{len(results)} shards; every shard was written",
              file=sys.stderr)
    if stats:
        rate = rows / seconds if seconds > 0 else 0.0
        print(f"fg_dask: {len(results)} shards, {rows} rows, {failed} failed, "
              f"{seconds:.3f} s, {rate:.0f} rows/s (cluster ready in "
              f"{startup_seconds:.3f} s)", file=sys.stderr)
    return EXIT_ROWS_FAILED if failed_shards else EXIT_OK


def remove_staging(staging_dir):
    # A task that was already running when the job stopped may still add a
    # file between rmtree's listing and its rmdir; a second pass takes it.
    for attempt in range(2):
        try:
            shutil.rmtree(staging_dir)
            return
        except FileNotFoundError:
            return
        except OSError:
            if attempt == 1:
                raise


def run_job(args):
    shards = find_shards(args.input)
    output_dir = os.path.abspath(args.output)
    created = prepare_output(output_dir, shards, args.overwrite)
    staging_dir = os.path.join(output_dir,
                               f"{STAGING_PREFIX}{os.getpid()}-{uuid.uuid4().hex}")
    try:
        os.mkdir(staging_dir)
    except OSError as e:
        raise JobError(f"cannot write in output directory {output_dir}: "
                       f"{e.strerror}") from e
    client = cluster = None
    published = False
    try:
        started = time.monotonic()
        client, cluster = connect(args)
        ready = time.monotonic()
        results, lost = run_shards(client, fg_run_command(args), shards,
                                   staging_dir)
        attempts = attempts_per_shard(staging_dir)
        publish(results, output_dir)
        published = True
        return report(results, args.stats, time.monotonic() - ready,
                      ready - started, lost, attempts)
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
        remove_staging(staging_dir)
        if created and not published:
            os.rmdir(output_dir)


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="fg_dask.py",
        description="Runs an operator over JSON Lines shards on a Dask "
                    "cluster, one fg_run per shard.")
    parser.add_argument("--plugin", required=True, help="the plug-in (.so)")
    parser.add_argument("--op", required=True, help="the operator's name")
    parser.add_argument("--config", required=True, action="append",
                        help="a configuration file, or inline JSON "
                             "starting with '{' or '[' (a JSON array holds "
                             "several); may be given more than once")
    parser.add_argument("--field", action="append", default=[],
                        metavar="NAME",
                        help="read the next input from field NAME of JSON "
                             "object rows (fg_run's --field)")
    parser.add_argument("--keep", action="append", default=[],
                        metavar="NAME",
                        help="copy field NAME of object rows to the output "
                             "(fg_run's --keep)")
    parser.add_argument("--as", dest="output_kind", default="str",
                        choices=["str", "int32", "int64", "float", "double"],
                        help="the row operation (fg_run's --as)")
    parser.add_argument("--fg-run", default="fg_run",
                        help="fg_run on the workers (default: fg_run on "
                             "their PATH)")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT",
                       help="a running cluster's scheduler")
    where.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                       help="worker processes of a local cluster, when no "
                            "scheduler is given (default: one per core)")
    parser.add_argument("--timeout", type=float, default=10.0,
                        help="seconds to wait for the scheduler, and for it "
                             "to have a worker (default 10)")
    parser.add_argument("--overwrite", action="store_true",
                        help="write into a non-empty output directory, "
                             "replacing shards of the same names")
    parser.add_argument("--stats", action="store_true",
                        help="print rows, time and rows/s at the end")
    parser.add_argument("input", help="a shard directory or a glob")
    parser.add_argument("output", help="the output directory")
    args = parser.parse_args(argv)
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.keep and not args.field:
        parser.error("--keep needs --field: only object rows have fields")
    return args


def main(argv):
    args = parse_args(argv)
    try:
        return run_job(args)
    except JobError as e:
        for line in str(e).splitlines():
            print(f"fg_dask: {line}", file=sys.stderr)
        return EXIT_NOT_RUN
    except KeyboardInterrupt:
        # The cluster's shutdown may log on its way out; nothing of it is
        # the user's concern once the job is stopped.
        sys.stderr.flush()
        print("fg_dask: interrupted; no output shard was written",
              file=sys.stderr)
        return 130
    except Exception:  # pylint: disable=broad-except
        # Python's own exit status for an uncaught exception is 1, which
        # would read as "some rows failed".
        traceback.print_exc()
        print("fg_dask: stopped by an unexpected error", file=sys.stderr)
        return EXIT_NOT_RUN


# Worker processes of a LocalCluster import this file again; only the
# program itself runs a job.
if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
