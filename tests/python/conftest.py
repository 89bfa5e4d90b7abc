"""Shared helpers: fg_run over the same rows, as the reference a host gets
from the plug-in through JSON Lines.

Environment (set by CTest): PYTHONPATH holding the built module, FG_RUN,
REGEX_REPLACE_PLUGIN.
"""

import json
import os
import subprocess
import tempfile

import pytest

FG_RUN = os.environ.get("FG_RUN", "")
PLUGIN = os.environ.get("REGEX_REPLACE_PLUGIN", "")


def is_utf8(text):
    """Whether fg_run can read the text: JSON carries only valid UTF-8."""
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    try:
        text.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return True


def fg_run_rows(config, texts, output="str"):
    """Each text (None or valid UTF-8) through `fg_run --threads 1` as a row
    of one input: the row's one output (bytes for str outputs, as fg_run's
    \\udcXX escapes recover them), or None where fg_run writes []."""
    if not FG_RUN:
        pytest.skip("fg_run is not built")
    with tempfile.NamedTemporaryFile("wb", suffix=".jsonl") as rows:
        for text in texts:
            assert text is None or is_utf8(text), text
            if isinstance(text, bytes):
                text = text.decode("utf-8")
            rows.write(json.dumps([text]).encode("utf-8", "surrogatepass"))
            rows.write(b"\n")
        rows.flush()
        run = subprocess.run(
            [FG_RUN, "run", "--plugin", PLUGIN, "--op", "RegexReplace",
             "--config", config, "--as", output, "--threads", "1", rows.name],
            capture_output=True, check=False)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    results = []
    for line in run.stdout.decode("utf-8").splitlines():
        row = json.loads(line)
        assert len(row) <= 1, line
        if not row:
            results.append(None)
        elif isinstance(row[0], str) and output == "str":
            results.append(row[0].encode("utf-8", "surrogateescape"))
        else:
            results.append(row[0])
    assert len(results) == len(texts)
    return results


def as_bytes(results):
    """Module results in fg_run_rows's terms."""
    return [r.encode("utf-8", "surrogateescape") if isinstance(r, str) else r
            for r in results]
