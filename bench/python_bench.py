#!/usr/bin/python3
"""Throughput of the Python module regex_replace.

1. The same rows (about 100 bytes each) through op(list) and through
   `fg_run --threads 1` over JSON Lines, with the same configuration; and
   op(list, threads=2) beside one thread.
2. A pandas Series through op(series) beside Series.str.replace(regex=True)
   (Python's re), for a pattern the dedicated loops serve and one PCRE2
   serves, after checking that both give the same column.

Rows per second, best and median of --repetitions runs; the machine's load
average is printed before and after, since other jobs share its cores.

    /usr/bin/python3 bench/python_bench.py --build build [--rows 1000000]
"""

import argparse
import os
import random
import resource
import statistics
import subprocess
import sys
import tempfile
import time

# (name, pattern, operator format, Python re's format)
PATTERNS = [
    ("loops: strip non-digits", r"[^0-9]+", "", ""),
    ("PCRE2: number pairs", r"(\d{4})-(\d+)", "$2.$1", r"\2.\1"),
]


def make_rows(count, seed=2026):
    """ASCII rows of about 100 bytes, of the kind feature pipelines clean:
    names, phone numbers, dates, order and route numbers."""
    rng = random.Random(seed)
    names = ["Jane Roe", "John Smith", "A. Lovelace", "Ines Ortega", "Li Wei"]
    rows = []
    for _ in range(count):
        rows.append(
            f"order {rng.randint(10000, 99999)} for {rng.choice(names)}, "
            f"tel +1 ({rng.randint(200, 999)}) {rng.randint(100, 999)}-"
            f"{rng.randint(1000, 9999)}, shipped {rng.randint(2019, 2026)}-"
            f"{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d} via route "
            f"{rng.randint(1000, 9999)}-{rng.choice('abcdef')}")
    return rows


def cpu_seconds():
    """CPU time of this process and of its finished children: on a shared
    machine, what a run cost rather than how long it waited."""
    own = time.process_time()
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own + children.ru_utime + children.ru_stime


def timed(function, repetitions):
    """Best and median wall-clock seconds, and the best CPU seconds."""
    best, median, cpu, _ = timed_with_caller(function, repetitions)
    return best, median, cpu


def timed_with_caller(function, repetitions):
    """timed(), and the best CPU seconds of the calling thread alone: with
    several threads, the work only it can do (what needs the interpreter
    lock), which bounds the wall clock from below however free the cores."""
    wall, cpu, caller = [], [], []
    for _ in range(repetitions):
        start, start_cpu = time.perf_counter(), cpu_seconds()
        start_caller = time.thread_time()
        function()
        wall.append(time.perf_counter() - start)
        cpu.append(cpu_seconds() - start_cpu)
        caller.append(time.thread_time() - start_caller)
    return min(wall), statistics.median(wall), min(cpu), min(caller)


def rate(rows, seconds):
    return f"{rows / seconds / 1e6:.2f} M"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import pandas  # noqa: E402
    import regex_replace  # noqa: E402

    fg_run = os.path.join(args.build, "fg_run")
    plugin = os.path.join(args.build, "libregex_replace.so")
    print(f"load average before: {os.getloadavg()}")
    rows = make_rows(args.rows)
    print(f"{len(rows)} rows, {sum(map(len, rows)) / len(rows):.0f} bytes "
          f"on average; best / median of {args.repetitions} runs, rows/s")

    with tempfile.NamedTemporaryFile("w", suffix=".jsonl") as jsonl:
        for row in rows:
            jsonl.write(f'["{row}"]\n')
        jsonl.flush()
        print("\nWall clock: best / median; CPU: best.\n")
        print("| pattern | fg_run --threads 1 | op(list) | op / fg_run | "
              "fg_run CPU | op CPU | op / fg_run, CPU |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        threads_lines = []
        for name, pattern, fmt, _ in PATTERNS:
            op = regex_replace.RegexReplace(pattern, fmt)

            def run_fg_run():
                subprocess.run(
                    [fg_run, "run", "--plugin", plugin, "--op",
                     "RegexReplace", "--config", op.config, "--threads", "1",
                     jsonl.name], stdout=subprocess.DEVNULL, check=True)

            fg_best, fg_median, fg_cpu = timed(run_fg_run, args.repetitions)
            one_best, one_median, one_cpu = timed(lambda: op(rows),
                                                  args.repetitions)
            two_best, two_median, two_cpu, two_caller = timed_with_caller(
                lambda: op(rows, threads=2), args.repetitions)
            n = len(rows)
            print(f"| {name} | {rate(n, fg_best)} / {rate(n, fg_median)} | "
                  f"{rate(n, one_best)} / {rate(n, one_median)} | "
                  f"{fg_best / one_best:.2f}x / {fg_median / one_median:.2f}x"
                  f" | {rate(n, fg_cpu)} | {rate(n, one_cpu)} | "
                  f"{fg_cpu / one_cpu:.2f}x |")
            threads_lines.append(
                f"| {name} | {rate(n, one_best)} / {rate(n, one_median)} | "
                f"{rate(n, two_best)} / {rate(n, two_median)} | "
                f"{one_best / two_best:.2f}x / "
                f"{one_median / two_median:.2f}x | {rate(n, one_cpu)} | "
                f"{rate(n, two_cpu)} | {rate(n, two_caller)} | "
                f"{one_cpu / two_caller:.2f}x |")
        print("\nop(list, threads=2) beside one thread. CPU: of all threads, "
              "and of the calling thread alone, whose share is what a "
              "second thread cannot take; op CPU / calling thread's CPU is "
              "what two free cores would give.\n")
        print("| pattern | threads=1 | threads=2 | 2 threads / 1 | "
              "threads=1 CPU | threads=2 CPU | calling thread's CPU | "
              "1 thread's CPU / calling thread's |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        print("\n".join(threads_lines))

    series = pandas.Series(rows, name="text")
    print("\n| pattern | Series.str.replace(regex=True) | op(series) | "
          "speedup | speedup, CPU |")
    print("|---|---:|---:|---:|---:|")
    for name, pattern, fmt, python_fmt in PATTERNS:
        op = regex_replace.RegexReplace(pattern, fmt)
        ours = op(series)
        theirs = series.str.replace(pattern, python_fmt, regex=True)
        if not ours.equals(theirs):
            print(f"| {name} | results differ: not compared | | | |")
            continue
        re_best, re_median, re_cpu = timed(
            lambda: series.str.replace(pattern, python_fmt, regex=True),
            max(1, args.repetitions // 2))
        op_best, op_median, op_cpu = timed(lambda: op(series),
                                           args.repetitions)
        n = len(rows)
        print(f"| {name} | {rate(n, re_best)} / {rate(n, re_median)} | "
              f"{rate(n, op_best)} / {rate(n, op_median)} | "
              f"{re_best / op_best:.1f}x / {re_median / op_median:.1f}x | "
              f"{re_cpu / op_cpu:.1f}x |")
    print(f"\nload average after: {os.getloadavg()}")


if __name__ == "__main__":
    main()
