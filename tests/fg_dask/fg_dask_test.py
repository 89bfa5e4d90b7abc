#!/usr/bin/python3
"""fg_dask end to end, as a subprocess over generated shards: on a local
cluster of its own and on a running one, with rows that fail, with a
configuration fg_run refuses, and with jobs refused before they start.

Environment (set by CTest): FG_DASK, FG_RUN, REGEX_REPLACE_PLUGIN,
EXAMPLES_DIR.
"""

import importlib.util
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

FG_DASK = os.environ["FG_DASK"]
FG_RUN = os.environ["FG_RUN"]
PLUGIN = os.environ["REGEX_REPLACE_PLUGIN"]
CONFIG = os.path.join(os.environ["EXAMPLES_DIR"], "phone_digits.json")

SHARDS = 8
ROWS_PER_SHARD = 20_000
BAD_SHARD = "shard-05.jsonl"
# Row numbers (from 1) in BAD_SHARD that fg_run fails, with what they hold:
# not JSON, a boolean, and no inputs at all (the operator refuses that).
BAD_ROWS = {7: "not json", 9_999: "[true]", 20_000: ""}


# The test's own clusters open no port to the network either.
LOOPBACK_ONLY = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0",
                 "worker_dashboard_address": "127.0.0.1:0"}


def shard_name(index):
    return f"shard-{index:02d}.jsonl"


def generate_rows(rng, count):
    """Rows of the kinds fg_run reads: plain texts read directly, texts with
    escapes and non-ASCII through the JSON library, lists and nulls."""
    forms = [
        lambda: f'["({rng.randint(100, 999)}) {rng.randint(100, 999)}-{rng.randint(1000, 9999)}"]',
        lambda: f'["+1 555 {rng.randint(0, 9999999):07d}", "x"]',
        lambda: f'[["{rng.randint(0, 99)}-{rng.randint(0, 99)}", "tel. {rng.randint(0, 9)}"]]',
        lambda: '["caf\\u00e9 \\"7\\" \u00fcber 8"]',
        lambda: "[null]",
        lambda: '["no digits here"]',
    ]
    return [rng.choice(forms)() for _ in range(count)]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, check=False,
                          **kwargs)


def fg_dask(*args):
    return run([sys.executable, FG_DASK, "--plugin", PLUGIN, "--op",
                "RegexReplace", "--fg-run", FG_RUN, *args])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def load_fg_dask():
    """fg_dask.py as a module, for its helpers."""
    module_source = importlib.util.spec_from_file_location("fg_dask", FG_DASK)
    module = importlib.util.module_from_spec(module_source)
    module_source.loader.exec_module(module)
    return module


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def process_tree(root):
    """root and every process below it, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    tree, todo = set(), [root]
    while todo:
        pid = todo.pop()
        tree.add(pid)
        todo.extend(children.get(pid, []))
    return tree


def listening_addresses(pids):
    """The local addresses of the TCP sockets the processes listen on."""
    lines = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    found = []
    for line in lines:
        owners = {int(pid) for pid in re.findall(r"pid=(\d+)", line)}
        if owners & pids:
            found.append(line.split()[3])
    return found


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class FgDaskTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="fg_dask_test.")
        cls.shards = os.path.join(cls.tmp, "shards")
        os.mkdir(cls.shards)
        rng = random.Random(20240601)
        for index in range(SHARDS):
            rows = generate_rows(rng, ROWS_PER_SHARD)
            if shard_name(index) == BAD_SHARD:
                for number, row in BAD_ROWS.items():
                    rows[number - 1] = row
            with open(os.path.join(cls.shards, shard_name(index)), "w",
                      encoding="utf-8") as f:
                f.write("\n".join(rows) + "\n")
        # Not shards: a job marker and a dot file.
        for marker in ("_SUCCESS", ".crc"):
            open(os.path.join(cls.shards, marker), "w").close()
        cls.cluster = None

    @classmethod
    def tearDownClass(cls):
        if cls.cluster is not None:
            cls.client.close()
            cls.cluster.close()
        shutil.rmtree(cls.tmp)

    @classmethod
    def scheduler(cls):
        """The address of a running two-worker cluster, started once."""
        if cls.cluster is None:
            from distributed import Client, LocalCluster
            cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1,
                                       processes=True, **LOOPBACK_ONLY)
            cls.client = Client(cls.cluster)
        return cls.cluster.scheduler_address

    def one_fg_run(self, names):
        """fg_run's output over the named shards, concatenated."""
        rows = b"".join(read_bytes(os.path.join(self.shards, n)) for n in names)
        done = subprocess.run(
            [FG_RUN, "run", "--plugin", PLUGIN, "--op", "RegexReplace",
             "--config", CONFIG, "-"], input=rows, capture_output=True,
            check=False)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return done.stdout

    def assert_outputs(self, output_dir, names, others=()):
        """Output shards named as the inputs, concatenated byte for byte as
        one fg_run over the inputs concatenated; each shard complete; beside
        them only the files named in others."""
        written = sorted(os.listdir(output_dir))
        self.assertEqual(written, sorted([*names, *others]))
        outputs = [read_bytes(os.path.join(output_dir, n)) for n in names]
        for name, output in zip(names, outputs):
            self.assertEqual(output.count(b"\n"), ROWS_PER_SHARD, name)
        self.assertEqual(b"".join(outputs), self.one_fg_run(names))

    def test_shards_on_its_own_cluster_match_one_fg_run_and_report_bad_rows(self):
        out = os.path.join(self.tmp, "own-cluster")
        done = fg_dask("--config", CONFIG, "--workers", "2", self.shards, out)
        self.assertEqual(done.returncode, 1, done.stderr)
        names = [shard_name(i) for i in range(SHARDS)]
        self.assert_outputs(out, names)

        # Every failed row, under its shard's name and its line number in
        # that shard; nothing reported of any other shard.
        reported = re.findall(r"^(\S+): row (\d+): ", done.stderr, re.M)
        self.assertEqual(sorted((n, int(r)) for n, r in reported),
                         [(BAD_SHARD, r) for r in sorted(BAD_ROWS)])
        self.assertIn(f"fg_dask: {len(BAD_ROWS)} rows failed in 1 of "
                      f"{SHARDS} shards", done.stderr)

    def test_glob_on_a_running_cluster_replaces_shards_with_overwrite(self):
        out = os.path.join(self.tmp, "running-cluster")
        os.mkdir(out)
        names = [shard_name(i) for i in (0, 1, 2)]
        with open(os.path.join(out, names[0]), "w") as f:
            f.write("stale\n")
        open(os.path.join(out, "notes.txt"), "w").close()
        pattern = os.path.join(self.shards, "shard-0[0-2].jsonl")

        refused = fg_dask("--config", CONFIG, "--scheduler", self.scheduler(),
                          pattern, out)
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertIn("is not empty", refused.stderr)

        done = fg_dask("--config", CONFIG, "--scheduler", self.scheduler(),
                       "--overwrite", "--stats", pattern, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_outputs(out, names, others=["notes.txt"])
        self.assertIn(f"fg_dask: 3 shards, {3 * ROWS_PER_SHARD} rows, 0 failed",
                      done.stderr)

    def test_configuration_error_stops_the_job_without_output(self):
        out = os.path.join(self.tmp, "bad-config")
        done = fg_dask("--config", '{"feature_name": "x"}', "--scheduler",
                       self.scheduler(), self.shards, out)
        self.assertEqual(done.returncode, 2, done.stderr)
        # fg_run's own message, under the shard it stopped on.
        self.assertRegex(done.stderr, r"fg_dask: shard-\d\d\.jsonl: fg_run: "
                                      r"configuration --config: no key "
                                      r"\"regex_patten\"")
        self.assertFalse(os.path.exists(out))

    def test_jobs_refused_before_they_start(self):
        """One message, exit 2, and the output directory as it was."""
        dangling = os.path.join(self.tmp, "dangling")
        os.mkdir(dangling)
        os.symlink(os.path.join(self.tmp, "nowhere"),
                   os.path.join(dangling, "lost.jsonl"))
        second = os.path.join(self.tmp, "second")
        os.mkdir(second)
        shutil.copy(os.path.join(self.shards, shard_name(0)), second)
        not_empty = os.path.join(self.tmp, "not-empty")
        os.mkdir(not_empty)
        open(os.path.join(not_empty, "keep"), "w").close()

        cases = [
            ("missing directory", os.path.join(self.tmp, "absent"), "out1", [],
             "no such shard directory"),
            ("empty glob", os.path.join(self.shards, "*.csv"), "out2", [],
             "no shards match"),
            ("unreadable shard", dangling, "out3", [], "cannot read shard"),
            ("output not empty", self.shards, not_empty, [],
             "is not empty (--overwrite replaces"),
            ("output among the inputs", self.shards, self.shards,
             ["--overwrite"], "holds the input shard"),
            ("two shards of one name", os.path.join(self.tmp, "s*",
                                                    shard_name(0)),
             "out4", [], "two shards are named shard-00.jsonl"),
        ]
        for label, source, out, extra, message in cases:
            with self.subTest(label):
                out = os.path.join(self.tmp, out)
                before = sorted(os.listdir(out)) if os.path.isdir(out) else None
                # Were a check missed, this scheduler would fail the job too,
                # with another message.
                done = fg_dask("--config", CONFIG, "--scheduler",
                               "tcp://127.0.0.1:1", "--timeout", "1", *extra,
                               source, out)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)
                after = sorted(os.listdir(out)) if os.path.isdir(out) else None
                self.assertEqual(after, before)

    def test_options_reach_every_fg_run_and_object_rows_run(self):
        module = load_fg_dask()
        args = module.parse_args([
            "--plugin", "p.so", "--op", "Op", "--config", "a.json",
            "--config", '[{"feature_name":"x"}]', "--field", "text",
            "--field", "lang", "--keep", "id", "in", "out"])
        self.assertEqual(module.fg_run_command(args), [
            "fg_run", "run", "--plugin", "p.so", "--op", "Op",
            "--config", os.path.abspath("a.json"),
            "--config", '[{"feature_name":"x"}]',
            "--field", "text", "--field", "lang", "--keep", "id",
            "--as", "str", "--threads", "1", "--stats", "-"])

        shards = os.path.join(self.tmp, "objects")
        os.mkdir(shards)
        with open(os.path.join(shards, "a.jsonl"), "w") as f:
            f.write('{"id": 1, "t": "(555) 1-2"}\n{"id": 2, "t": "x+1"}\n')
        second = '{"feature_name": "plus", "regex_patten": "\\\\+"}'
        out = os.path.join(self.tmp, "objects-out")
        done = fg_dask("--config", CONFIG, "--config", second, "--field", "t",
                       "--keep", "id", "--scheduler", self.scheduler(),
                       shards, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_bytes(os.path.join(out, "a.jsonl")),
                         b'{"id":1,"phone_digits":["55512"],'
                         b'"plus":["(555) 1-2"]}\n'
                         b'{"id":2,"phone_digits":["1"],"plus":["x1"]}\n')

    def test_a_lost_worker_is_reported_and_its_shard_run_again(self):
        # The first fg_run started kills the worker that runs it.
        marker = os.path.join(self.tmp, "killed-once")
        fake = write_script(os.path.join(self.tmp, "fg_run_killing"), f"""#!/bin/sh
if mkdir {marker} 2>/dev/null; then kill -9 $PPID; exit 0; fi
exec {FG_RUN} "$@"
""")
        out = os.path.join(self.tmp, "lost-worker")
        names = [shard_name(i) for i in (0, 1, 2)]
        done = run([sys.executable, FG_DASK, "--plugin", PLUGIN, "--op",
                    "RegexReplace", "--fg-run", fake, "--config", CONFIG,
                    "--workers", "2",
                    os.path.join(self.shards, "shard-0[0-2].jsonl"), out])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_outputs(out, names)
        self.assertRegex(done.stderr, r"fg_dask: lost worker tcp://127\.0\.0\.1:")
        self.assertRegex(done.stderr, r"fg_dask: shard-0[0-2]\.jsonl: run 2 "
                                      r"times \(a worker was lost\)")

    def test_ctrl_c_stops_the_job_in_one_line_and_listens_on_loopback(self):
        # fg_run stand-in: says it started, then waits to be stopped.
        started = os.path.join(self.tmp, "started")
        fake = write_script(os.path.join(self.tmp, "fg_run_waiting"), f"""#!/bin/sh
touch {started}
exec sleep 60
""")
        out = os.path.join(self.tmp, "interrupted")
        job = subprocess.Popen(
            [sys.executable, FG_DASK, "--plugin", PLUGIN, "--op",
             "RegexReplace", "--fg-run", fake, "--config", CONFIG,
             "--workers", "1", self.shards, out],
            stderr=subprocess.PIPE, text=True, start_new_session=True,
            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(started) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(started), "no shard started")
            # The scheduler, the worker and every HTTP server of the
            # cluster: on the loopback interface only.
            addresses = listening_addresses(process_tree(job.pid))
            self.assertGreaterEqual(len(addresses), 3, addresses)
            for address in addresses:
                self.assertTrue(address.startswith("127.0.0.1:"), addresses)
            # Ctrl-C: the whole process group, as a terminal sends it.
            os.killpg(job.pid, signal.SIGINT)
            _, err = job.communicate(timeout=60)
        finally:
            if job.poll() is None:
                os.killpg(job.pid, signal.SIGKILL)
                job.wait()
        self.assertEqual(job.returncode, 130, err)
        self.assertEqual(err, "fg_dask: interrupted; no output shard was "
                              "written\n")
        self.assertFalse(os.path.exists(out))

    def test_an_interpreter_without_dask_is_named_in_one_line(self):
        out = os.path.join(self.tmp, "no-dask")
        # -S: no site packages, so no Dask.
        done = run([sys.executable, "-S", FG_DASK, "--plugin", PLUGIN,
                    "--op", "RegexReplace", "--fg-run", FG_RUN, "--config",
                    CONFIG, self.shards, out])
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        self.assertIn(f"{sys.executable} cannot import dask: run fg_dask "
                      "with /usr/bin/python3", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_scheduler_unreachable_or_without_workers(self):
        from distributed import LocalCluster
        idle = LocalCluster(n_workers=0, processes=True, **LOOPBACK_ONLY)
        try:
            cases = [
                (f"tcp://127.0.0.1:{free_port()}", "cannot reach scheduler"),
                (idle.scheduler_address, "has no workers (waited 1 s)"),
            ]
            for address, message in cases:
                with self.subTest(message):
                    out = os.path.join(self.tmp, "no-workers")
                    done = fg_dask("--config", CONFIG, "--scheduler", address,
                                   "--timeout", "1", self.shards, out)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(len(done.stderr.splitlines()), 1,
                                     done.stderr)
                    self.assertTrue(done.stderr.startswith("fg_dask: "))
                    self.assertIn(message, done.stderr)
                    self.assertIn(address, done.stderr)
                    self.assertFalse(os.path.exists(out))
        finally:
            idle.close()


# The workers of the cluster this test starts import this file again.
if __name__ == "__main__":
    unittest.main()
