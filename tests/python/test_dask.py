"""The Dask recipe: a DataFrame column rewritten with map_partitions on a
local cluster, the operator pickled to its worker, byte for byte what
fg_run writes for the same rows."""

import random

import pandas
import pytest

import regex_replace
from conftest import as_bytes, fg_run_rows

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


def test_map_partitions_on_a_local_cluster_matches_fg_run():
    rng = random.Random(11)
    forms = [
        lambda: f"({rng.randint(100, 999)}) {rng.randint(100, 999)}-"
                f"{rng.randint(1000, 9999)}",
        lambda: f"+1 555 {rng.randint(0, 9_999_999):07d} ext. é",
        lambda: None,
        lambda: "",
        lambda: "no digits here",
    ]
    texts = [rng.choice(forms)() for _ in range(4_000)]
    frame = pandas.DataFrame({"id": range(len(texts)), "phone": texts},
                             index=pandas.RangeIndex(100, 100 + len(texts)))
    op = regex_replace.RegexReplace(r"[^0-9]+", "", feature_name="digits",
                                    default_value="none")

    # One worker process: the operator reaches it pickled, as it reaches
    # the workers of any cluster.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2,
                                  processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        frames = dd.from_pandas(frame, npartitions=4)
        frames["digits"] = frames["phone"].map_partitions(
            op, meta=("phone", "object"))
        result = client.compute(frames).result()

    assert result.index.equals(frame.index)
    assert result["digits"].name == "digits"
    assert as_bytes(result["digits"].tolist()) == fg_run_rows(op.config,
                                                              texts)
