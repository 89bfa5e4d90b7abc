"""The operator's rows through the module: formats, absent values, defaults,
str and bytes, numeric outputs, and every input form of a batch."""

import math
import random
import struct

import numpy
import pandas
import pytest

import regex_replace
from conftest import as_bytes, fg_run_rows, is_utf8

# (pattern, replacement, options, text, expected): what std::regex_replace
# gives, and the operator's absent-value and default rules around it.
ROWS = [
    ("b", "X", {}, "abcb", "aXcX"),
    ("b", "X", {}, "xyz", "xyz"),
    # An empty result is the default value.
    ("b", "", {}, "b", ""),
    ("b", "", {"default_value": "none"}, "b", "none"),
    # An absent or empty text gives nothing without a default value ...
    ("b", "X", {}, None, None),
    ("b", "X", {}, "", None),
    # ... and is rewritten as the empty text with one.
    ("b", "X", {"default_value": "none"}, None, "none"),
    ("b", "X", {"default_value": "none"}, "", "none"),
    ("^$", "EMPTY", {"default_value": "none"}, None, "EMPTY"),
    ("b", "[$&]", {}, "abcb", "a[b]c[b]"),
    ("b", "$$", {}, "abcb", "a$c$"),
    ("b", "[$`|$']", {}, "abc", "a[a|c]c"),
    ("(b)", "<$1>", {}, "abcb", "a<b>c<b>"),
    ("(b)", "<$2>", {}, "abc", "a<>c"),
    ("x*", "-", {}, "ab", "-a-b-"),
    (r"(\d{4})-(\d{2})-(\d{2})", "$3/$2/$1", {}, "on 2024-06-01.",
     "on 01/06/2024."),
    (r"\bcolou?r\b", "hue", {"icase": True}, "Colour, COLOR, colors",
     "hue, hue, colors"),
    (r"^\s+|\s+$", "", {}, "  padded \t", "padded"),
    (r"[^0-9]+", "", {}, "+1 (555) 987-6543", "15559876543"),
    # UTF-8 in and out, and a result that cuts a character in half: the
    # stray byte comes back as a surrogate escape.
    ("é", "e", {}, "café crème", "cafe crème"),
    (r"\d+", "#", {}, "日本😀12日", "日本😀#日"),
    (r"\xA9", "", {}, "café", "caf\udcc3"),
    # A str that carries non-UTF-8 bytes as surrogate escapes is rewritten
    # over those bytes.
    (r"[\x80-\xff]", "?", {}, "a\udcffb", "a?b"),
    # bytes in, bytes out, whatever the bytes.
    ("b", "X", {}, b"abcb", b"aXcX"),
    (r"[^0-9]+", "", {}, b"\xff\xfe1\x002", b"12"),
    ("b", "X", {}, b"", None),
    ("b", "", {"default_value": "none"}, b"b", b"none"),
]


@pytest.mark.parametrize("pattern,replacement,options,text,expected", ROWS)
def test_one_text_and_batch_give_the_operators_result(
        pattern, replacement, options, text, expected):
    op = regex_replace.RegexReplace(pattern, replacement, **options)
    assert op.rewrite(text) == expected
    # The same row in the middle of a batch, and as a one-row batch.
    assert op(["b", text, "xyz"])[1] == expected
    assert op((text,)) == [expected]


def test_table_agrees_with_fg_run():
    # Every row of the table that JSON can carry through a host of the
    # plug-in, byte for byte.
    for pattern, replacement, options, text, _ in ROWS:
        if text is not None and not is_utf8(text):
            continue
        op = regex_replace.RegexReplace(pattern, replacement, **options)
        assert as_bytes([op.rewrite(text)]) == fg_run_rows(op.config, [text])


# Texts through the numeric outputs; the pattern matches none of them, so
# each converts as it stands (an empty one through the default value).
NUMBERS = ["42", " 42 ", "+42", "4.9", "12abc", "nan", "inf", "x",
           "99999999999", "-99999999999", "1e39", "0x1A", ""]


@pytest.mark.parametrize("output", ["int32", "int64", "float", "double"])
def test_numeric_outputs_are_the_operators_conversions(output):
    op = regex_replace.RegexReplace("QQQ", default_value="-7")
    got = op(NUMBERS + [None], output=output)
    # The same conversions as fg_run's --as, through the same operator.
    expected = fg_run_rows(op.config, NUMBERS + [None], output=output)
    for g, e in zip(got, expected):
        if isinstance(e, str):  # fg_run writes NaN and infinities as text
            e = float(e)
        if output == "float" and e is not None:
            e = float(numpy.float32(e))  # fg_run writes the shortest form
        if isinstance(g, float) and math.isnan(g):
            assert math.isnan(e)
        else:
            assert g == e
    # repr: NaN equals NaN there.
    assert repr([op.rewrite(t, output=output) for t in NUMBERS]) == repr(
        got[:-1])


def test_numeric_outputs_by_hand():
    op = regex_replace.RegexReplace("QQQ")
    assert op(["42", " 42 ", "4.9", "12abc", "99999999999", "-99999999999",
               "x"], output="int32") == [42, 42, 4, 12, 2147483647,
                                          -2147483648, 0]
    assert op(["99999999999"], output="int64") == [99999999999]
    # A float result is the float's value, widened.
    assert op(["4.9"], output="float") == [struct.unpack(
        "f", struct.pack("f", 4.9))[0]]
    assert op(["1e39"], output="float") == [math.inf]
    assert op(["1e39"], output="double") == [1e39]
    # Nothing to convert: no number, and None in the list.
    assert op([None, ""], output="int64") == [None, None]


def test_input_forms_give_the_same_results():
    op = regex_replace.RegexReplace(r"[^0-9]+", "-")
    texts = ["a1b2", None, "", "c3", "44"]
    expected = ["-1-2", None, None, "-3", "44"]
    assert op(texts) == expected
    assert op(tuple(texts)) == expected
    assert op(iter(texts)) == expected
    assert op(numpy.array(texts, dtype=object)) == expected
    # Every other element of an array: not laid out one after another.
    assert op(numpy.array(texts * 2, dtype=object)[::2]) == [
        "-1-2", None, "44", None, "-3"]
    assert op(numpy.array(["a1b2", "c3"])) == ["-1-2", "-3"]
    assert op(numpy.array([b"a1b2", b"c3"])) == [b"-1-2", b"-3"]
    assert op([]) == []


def test_series_keeps_index_and_name_and_reads_pandas_missing_values():
    op = regex_replace.RegexReplace(r"[^0-9]+", default_value="none")
    index = pandas.Index([30, 10, 20, 99], name="id")
    series = pandas.Series(["a1b2", None, float("nan"), "x"], index=index,
                           name="phone")
    got = op(series)
    assert isinstance(got, pandas.Series)
    assert got.index.equals(index) and got.name == "phone"
    assert got.tolist() == ["12", "none", "none", "none"]

    # pandas' own string dtype marks missing values as pd.NA.
    strings = pandas.Series(["a1", pandas.NA, "b22"], dtype="string")
    assert regex_replace.RegexReplace(r"[^0-9]+")(strings).tolist() == [
        "1", None, "22"]

    numbers = op(pandas.Series(["a1", "b2"], index=["x", "y"]),
                 output="int32")
    assert numbers.dtype == numpy.int32 and numbers.tolist() == [1, 2]
    assert list(numbers.index) == ["x", "y"]
    # Rows without a number: pandas' nullable integers, NaN for floats.
    sparse = regex_replace.RegexReplace("x")(
        pandas.Series(["7", None]), output="int64")
    assert str(sparse.dtype) == "Int64" and sparse.isna().tolist() == [
        False, True]
    floats = regex_replace.RegexReplace("x")(
        pandas.Series(["7.5", None]), output="double")
    assert floats.dtype == numpy.float64 and math.isnan(floats.iloc[1])


def random_texts(rng, count):
    pieces = ["a", "b", " ", "1", "42", "é", "\udcff", "ab", "2024-06-01",
              "colour", "\t"]
    texts = []
    for _ in range(count):
        kind = rng.random()
        if kind < 0.05:
            texts.append(None)
        elif kind < 0.15:
            texts.append("".join(rng.choice(pieces) for _ in range(
                rng.randint(0, 8))).encode("utf-8", "surrogateescape"))
        else:
            texts.append("".join(rng.choice(pieces) for _ in range(
                rng.randint(0, 12))))
    return texts


CONFIGS = [
    dict(pattern=r"[^0-9]+"),
    dict(pattern=r"\s+", replacement=" ", default_value="blank"),
    dict(pattern=r"(\d{4})-(\d{2})-(\d{2})", replacement="$3.$2.$1"),
    dict(pattern=r"\bcolou?r\b", replacement="[$&]", icase=True),
    dict(pattern=r"(a|ab)(b*)", replacement="<$2|$1>"),
    dict(pattern="", replacement="."),
]


@pytest.mark.parametrize("config", CONFIGS)
def test_threads_give_one_threads_results_and_fg_runs(config):
    op = regex_replace.RegexReplace(**config)
    texts = random_texts(random.Random(7), 5_000)
    one = op(texts)
    for threads in (2, 3, 16):
        assert op(texts, threads=threads) == one
    # A batch smaller than the thread count.
    assert op(texts[:3], threads=8) == one[:3]
    clean = [i for i, t in enumerate(texts) if t is None or is_utf8(t)]
    one_bytes = as_bytes(one)
    assert [one_bytes[i] for i in clean] == fg_run_rows(
        op.config, [texts[i] for i in clean])
    # bytes rows stay bytes, str rows str.
    for text, result in zip(texts, one):
        if text is not None and result is not None:
            assert type(result) is type(text)
