"""The operator object across threads and processes: pickled by its
configuration, batches that let other Python threads run, and one copy of
the plug-in shared with hosts in the same process."""

import concurrent.futures
import copy
import ctypes
import multiprocessing
import os
import pickle
import threading
import time

import numpy
import pytest
import pandas

import regex_replace

TEXTS = ["(555) 123-4567", None, "", "no digits", b"\xff7\xfe8"]


def test_pickle_carries_the_configuration():
    op = regex_replace.RegexReplace(r"[^0-9]+", "-", icase=True,
                                    default_value="none", feature_name="tel")
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        clone = pickle.loads(pickle.dumps(op, protocol=protocol))
        assert type(clone) is regex_replace.RegexReplace
        assert clone.config == op.config
        assert clone(TEXTS) == op(TEXTS)
    assert copy.deepcopy(op)(TEXTS) == op(TEXTS)
    assert eval(repr(op), {"regex_replace": regex_replace}).config == op.config


def test_operator_travels_to_worker_processes():
    op = regex_replace.RegexReplace(r"[^0-9]+", "")
    chunks = [TEXTS, ["a1", "b22"], []]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(
            max_workers=2, mp_context=context) as pool:
        assert list(pool.map(op, chunks)) == [op(c) for c in chunks]


def test_python_threads_share_one_operator():
    op = regex_replace.RegexReplace(r"(\w+)@(\w+)", "$2 at $1")
    texts = [f"user{i}@host{i % 7} and x@y" for i in range(2_000)]
    expected = op(texts)
    results = [None] * 8

    def work(slot):
        results[slot] = op(texts, threads=1 + slot % 3)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 8


def test_batch_lets_other_python_threads_run():
    # One row the operator spends a long time refusing: while it runs, the
    # calling thread holds no interpreter lock, so this thread keeps
    # running. Holding it would stall this thread for the whole call.
    op = regex_replace.RegexReplace(r"()(a+)+\1$")
    started = threading.Event()
    span = []

    def call():
        started.set()
        begin = time.monotonic()
        try:
            op(["a" * 40 + "b"])
        except regex_replace.RegexError:
            pass
        span.extend([begin, time.monotonic()])

    worker = threading.Thread(target=call)
    worker.start()
    started.wait()
    ticks = []
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    begin, end = span
    inside = [t for t in ticks if begin <= t <= end]
    gaps = [b - a for a, b in zip([begin] + inside, inside + [end])]
    assert max(gaps) < (end - begin) / 2, (max(gaps), end - begin)


@pytest.mark.parametrize("threads", [1, 2])
@pytest.mark.parametrize("container", ["list", "object array", "series"])
def test_texts_replaced_during_a_batch_stay_the_batchs(container, threads):
    # The batch reads its texts where they lie and runs without the
    # interpreter lock; meanwhile this thread replaces every element, which
    # frees the only other reference to each text. The batch must still
    # rewrite the texts it was given (read from freed memory, it would give
    # other bytes, or crash). The first row of each thread's first block
    # (of 8,192 rows) is one the operator spends a long time refusing, so
    # that the replacing happens while every thread is in a block, rows
    # still to run after the refused one.
    op = regex_replace.RegexReplace(r"()(a+)+\1$|(\d+)", "<$3>")
    refused = [0, 8_192][:threads]
    originals = [f"row {i} " * 3 for i in range(20_000)]
    for i in refused:
        originals[i] = "a" * 40 + "b"
    expected = [None if i in refused else op.rewrite(t)
                for i, t in enumerate(originals)]
    texts = [str(t.encode().decode()) for t in originals]  # one owner each
    if container == "list":
        batch = texts
    elif container == "object array":
        batch = numpy.empty(len(texts), dtype=object)
        batch[:] = texts
    else:
        batch = pandas.Series(texts, dtype=object)
    del texts
    started = threading.Event()
    outcome = {}

    def call():
        started.set()
        try:
            op(batch, threads=threads)
        except regex_replace.RegexError as error:
            outcome["results"] = list(error.results)

    worker = threading.Thread(target=call)
    worker.start()
    started.wait()
    time.sleep(0.05)
    for i in range(len(batch)):
        batch[i] = "replaced"
    # New texts of the same sizes take the memory the replaced ones freed,
    # so that a text read from freed memory has other bytes.
    scribbles = ["#" * len(t) for t in originals]
    worker.join()
    assert outcome["results"] == expected
    del scribbles


def test_module_uses_the_public_plugin():
    # The module links libregex_replace.so.1, so a host that dlopens the
    # plug-in in this process gets the same library and registry.
    with open("/proc/self/maps") as maps:
        mapped = {line.split()[-1] for line in maps if "libregex_replace" in line}
    assert mapped and all(os.path.basename(p).startswith(
        "libregex_replace.so.1") for p in mapped), mapped
    plugin = ctypes.CDLL(os.environ.get("REGEX_REPLACE_PLUGIN",
                                        "libregex_replace.so.1"))
    count = ctypes.c_size_t()
    plugin.get_register_names.restype = ctypes.POINTER(ctypes.c_char_p)
    names = plugin.get_register_names(ctypes.byref(count))
    assert [names[i] for i in range(count.value)] == [b"RegexReplace"]
    plugin.free_register_names(names)
    with open("/proc/self/maps") as maps:
        assert {line.split()[-1] for line in maps
                if "libregex_replace" in line} == mapped
