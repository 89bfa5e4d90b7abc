#!/usr/bin/python3
"""Throughput of fg_dask with two worker processes beside one
`fg_run --threads 2`, over 16 shards of 250,000 rows made of
examples/phone_digits.jsonl's rows (4,000,000 rows, about 120 MB).

  /usr/bin/python3 bench/fg_dask_bench.py [--build DIR] [--repetitions N]

Each repetition runs, back to back:
  fg_run         one `fg_run run --threads 2` over the 16 shards concatenated
                 into one file, writing one output file;
  fg_dask own    fg_dask --workers 2: the whole program, starting and closing
                 its LocalCluster;
  fg_dask job    the same run's job alone (its --stats: from the cluster
                 being ready to the last shard renamed into place);
  2 at a time    no Dask: one `fg_run --threads 1` per shard, two at a time,
                 each from its shard's file into its output file (what the
                 job does, without a cluster);
  fg_dask ready  fg_dask --scheduler on a two-worker LocalCluster this
                 script keeps running: the whole program, connecting included.
and rows/s are printed for the median and the fastest run of each, with
their ratios to fg_run's.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHARDS = 16
ROWS_PER_SHARD = 250_000

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")
FG_DASK = os.path.join(ROOT, "tools", "fg_dask", "fg_dask.py")
CONFIG = os.path.join(EXAMPLES, "phone_digits.json")


def make_shards(work):
    with open(os.path.join(EXAMPLES, "phone_digits.jsonl"), "rb") as f:
        sample = f.read()
    lines = sample.count(b"\n")
    assert ROWS_PER_SHARD % lines == 0
    shard = sample * (ROWS_PER_SHARD // lines)
    shards = os.path.join(work, "shards")
    os.mkdir(shards)
    for index in range(SHARDS):
        with open(os.path.join(shards, f"part-{index:05d}.jsonl"), "wb") as f:
            f.write(shard)
    with open(os.path.join(work, "all.jsonl"), "wb") as f:
        f.write(shard * SHARDS)
    return shards


def timed(command, **kwargs):
    started = time.monotonic()
    kwargs.setdefault("stdout", subprocess.DEVNULL)
    done = subprocess.run(command, stderr=subprocess.PIPE, check=False,
                          **kwargs)
    seconds = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}):\n"
                 f"{done.stderr.decode(errors='replace')}")
    return seconds, done.stderr.decode(errors="replace")


def run_fg_run(build, work):
    with open(os.path.join(work, "all.out"), "wb") as out:
        seconds, _ = timed([os.path.join(build, "fg_run"), "run", "--plugin",
                            os.path.join(build, "libregex_replace.so"),
                            "--op", "RegexReplace", "--config", CONFIG,
                            "--threads", "2", os.path.join(work, "all.jsonl")],
                           stdout=out)
    return seconds


def run_two_at_a_time(build, shards, out):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)

    def one(name):
        with open(os.path.join(shards, name), "rb") as rows, \
                open(os.path.join(out, name), "wb") as features:
            subprocess.run([os.path.join(build, "fg_run"), "run", "--plugin",
                            os.path.join(build, "libregex_replace.so"),
                            "--op", "RegexReplace", "--config", CONFIG,
                            "--threads", "1", "-"],
                           stdin=rows, stdout=features, check=True)

    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        list(pool.map(one, sorted(os.listdir(shards))))
    return time.monotonic() - started


def run_fg_dask(build, shards, out, where):
    shutil.rmtree(out, ignore_errors=True)
    seconds, stderr = timed(
        ["/usr/bin/python3", FG_DASK, "--plugin",
         os.path.join(build, "libregex_replace.so"), "--op", "RegexReplace",
         "--config", CONFIG, "--fg-run", os.path.join(build, "fg_run"),
         "--stats", *where, shards, out])
    job = re.search(r"rows, \d+ failed, ([0-9.]+) s,", stderr)
    return seconds, float(job.group(1))


def check_same_output(work, out):
    names = sorted(os.listdir(out))
    with open(os.path.join(work, "all.out"), "rb") as f:
        expected = f.read()
    actual = b"".join(open(os.path.join(out, n), "rb").read() for n in names)
    if actual != expected:
        sys.exit("fg_dask's shards differ from fg_run's output")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    from distributed import LocalCluster
    work = tempfile.mkdtemp(prefix="fg_dask_bench.")
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    try:
        shards = make_shards(work)
        out = os.path.join(work, "out")
        times = {"fg_run": [], "fg_dask own": [], "fg_dask job": [],
                 "2 at a time": [], "fg_dask ready": []}
        for _ in range(args.repetitions):
            times["fg_run"].append(run_fg_run(build, work))
            whole, job = run_fg_dask(build, shards, out, ["--workers", "2"])
            times["fg_dask own"].append(whole)
            times["fg_dask job"].append(job)
            check_same_output(work, out)
            times["2 at a time"].append(run_two_at_a_time(build, shards, out))
            whole, _ = run_fg_dask(build, shards, out,
                                   ["--scheduler", cluster.scheduler_address])
            times["fg_dask ready"].append(whole)
        rows = SHARDS * ROWS_PER_SHARD
        baseline = rows / statistics.median(times["fg_run"])
        fastest = rows / min(times["fg_run"])
        print(f"{SHARDS} shards x {ROWS_PER_SHARD} rows, {args.repetitions} "
              "repetitions: rows/s of the median and of the fastest run, "
              "each against fg_run's")
        for name, seconds in times.items():
            median = rows / statistics.median(seconds)
            best = rows / min(seconds)
            print(f"  {name:14s} median {median:10,.0f} {median / baseline:5.2f}x"
                  f"   fastest {best:10,.0f} {best / fastest:5.2f}x")
    finally:
        cluster.close()
        shutil.rmtree(work)


# The cluster's worker processes import this file again.
if __name__ == "__main__":
    main()
