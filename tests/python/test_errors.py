"""Failures through the module: a configuration the operator refuses raises
the operator's own error; a row that fails raises after the whole batch has
been computed, naming the row, with every other row's result attached."""

import json

import pytest

import regex_replace

FEATURE = {"feature_name": "f"}


# (configuration, exception type, text the message contains, regex code)
CONFIGS = [
    ("", ValueError, "parse RegexReplace config failed", None),
    ('{"feature_name": "f", "regex_patten": "a"} x', ValueError,
     "parse RegexReplace config failed", None),
    ("{}", ValueError, "key 'feature_name' not found", None),
    ('{"feature_name": "f", "regex_pattern": "a"}', ValueError,
     "key 'regex_patten' not found", None),
    ('{"feature_name": "f", "regex_patten": "a", "icase": 1}', ValueError,
     "type must be boolean", None),
    ('{"feature_name": "f", "regex_patten": "a", "replacement": null}',
     ValueError, "type must be string", None),
    ("[1]", ValueError, "type_error", None),
    ('{"feature_name": "f", "regex_patten": "(a"}', regex_replace.RegexError,
     "", "error_paren"),
    ('{"feature_name": "f", "regex_patten": "a{2,1}"}',
     regex_replace.RegexError, "", "error_badbrace"),
    ('{"feature_name": "f", "regex_patten": "(a)\\\\4294967297"}',
     regex_replace.RegexError, "", "error_backref"),
]


@pytest.mark.parametrize("config,error,text,code", CONFIGS)
def test_configuration_errors_are_the_operators(config, error, text, code):
    with pytest.raises(error) as raised:
        regex_replace.RegexReplace.from_config(config)
    assert text in str(raised.value)
    if code is not None:
        assert raised.value.code == code
        assert raised.value.position is None
        assert isinstance(raised.value, ValueError)


def test_keyword_and_dict_forms_reach_the_same_checks():
    with pytest.raises(regex_replace.RegexError) as raised:
        regex_replace.RegexReplace("[b-a]")
    assert raised.value.code == "error_range"
    with pytest.raises(regex_replace.RegexError):
        regex_replace.RegexReplace.from_config(
            dict(FEATURE, regex_patten="("))
    with pytest.raises(TypeError, match="pattern must be str"):
        regex_replace.RegexReplace(5)
    with pytest.raises(TypeError, match="replacement must be str"):
        regex_replace.RegexReplace("a", b"x")
    with pytest.raises(TypeError, match="configuration must be"):
        regex_replace.RegexReplace.from_config(b"{}")
    # Keys the operator does not know are its business: ignored.
    op = regex_replace.RegexReplace.from_config(
        dict(FEATURE, regex_patten="a", replacement="b", other=[1]))
    assert op.rewrite("aa") == "bb"
    # Text that needs JSON escapes survives the keyword form.
    op = regex_replace.RegexReplace('"\\\\', replacement='\'$&\'')
    assert op.rewrite('x"\\y') == "x'\"\\'y"
    assert json.loads(op.config)["regex_patten"] == '"\\\\'


def test_call_arguments_are_checked():
    op = regex_replace.RegexReplace("a")
    with pytest.raises(ValueError, match="output must be one of"):
        op(["a"], output="int")
    with pytest.raises(ValueError, match="threads must be at least 1"):
        op(["a"], threads=0)
    # A single text is not a batch of characters.
    with pytest.raises(TypeError, match="rewrite"):
        op("abc")
    with pytest.raises(TypeError, match="rewrite"):
        op(b"abc")
    with pytest.raises(TypeError):
        op(5)
    import pandas
    with pytest.raises(TypeError, match="DataFrame"):
        op(pandas.DataFrame({"a": ["a"]}))
    with pytest.raises(TypeError, match="got int"):
        op.rewrite(5)


@pytest.mark.parametrize("threads", [1, 3])
def test_non_text_rows_are_named_and_the_rest_computed(threads):
    op = regex_replace.RegexReplace(r"[^0-9]+")
    texts = ["a1", 5, "b2", [3], None, 2.5, b"c3", "\ud800"]
    with pytest.raises(TypeError) as raised:
        op(texts, threads=threads)
    error = raised.value
    assert error.position == 1
    assert str(error).startswith("row 1: expected str, bytes or None, got int")
    assert error.results == ["1", None, "2", None, None, None, b"3", None]
    assert [(p, kind) for p, kind, _ in error.failures] == [
        (1, "TypeError"), (3, "TypeError"), (5, "TypeError"),
        (7, "ValueError")]
    # A lone surrogate that is no escaped byte has no bytes to match.
    assert "surrogate" in error.failures[-1][2]


# std::regex_replace runs for hours on this row; the operator refuses it
# with error_complexity (about 0.7 s of work) and the batch goes on.
REFUSED = "a" * 40 + "b"


def test_refused_row_raises_after_the_batch_with_its_position():
    op = regex_replace.RegexReplace(r"()(a+)+\1$", "<$&>")
    texts = ["aa", "xaaa", REFUSED, "b", None]
    with pytest.raises(regex_replace.RegexError) as raised:
        op(texts, threads=2)
    error = raised.value
    assert error.position == 2 and error.code == "error_complexity"
    assert str(error).startswith("row 2: ")
    assert error.results == ["<aa>", "x<aaa>", None, "b", None]
    assert error.failures == [(2, "error_complexity", str(error)[len(
        "row 2: "):])]
    # The first failed row decides the exception; every failure is listed.
    with pytest.raises(TypeError) as raised:
        op(["aa", 1, REFUSED])
    assert raised.value.position == 1
    assert [(p, kind) for p, kind, _ in raised.value.failures] == [
        (1, "TypeError"), (2, "error_complexity")]
    assert raised.value.results == ["<aa>", None, None]


def test_refused_row_in_a_series_keeps_the_series():
    import pandas
    op = regex_replace.RegexReplace(r"()(a+)+\1$", "<$&>")
    series = pandas.Series(["aa", REFUSED], index=[7, 8], name="t")
    with pytest.raises(regex_replace.RegexError) as raised:
        op(series)
    results = raised.value.results
    assert isinstance(results, pandas.Series)
    assert list(results.index) == [7, 8] and results.name == "t"
    assert results.tolist() == ["<aa>", None]
    # The position counts rows, whatever the index.
    assert raised.value.position == 1


def test_refused_single_text():
    op = regex_replace.RegexReplace(r"()(a+)+\1$")
    with pytest.raises(regex_replace.RegexError) as raised:
        op.rewrite(REFUSED)
    assert raised.value.code == "error_complexity"
    assert raised.value.position is None


@pytest.mark.parametrize("threads", [1, 2])
def test_failures_far_into_a_long_batch_name_their_rows(threads):
    # Long enough that the batch runs in several blocks of rows.
    import pandas
    op = regex_replace.RegexReplace(r"[^0-9]+", default_value="-1")
    texts = [f"n{i}x" for i in range(40_000)]
    bad = [9_000, 17_000, 39_999]
    for i in bad:
        texts[i] = i
    with pytest.raises(TypeError) as raised:
        op(texts, threads=threads)
    assert raised.value.position == bad[0]
    assert [p for p, _, _ in raised.value.failures] == bad
    expected = [None if i in bad else str(i) for i in range(len(texts))]
    assert raised.value.results == expected

    numbers = pandas.Series([f"n{i}x" for i in range(40_000)])
    numbers[25_000] = None
    got = op(numbers, output="int64", threads=threads)
    assert got.tolist() == [-1 if i == 25_000 else i for i in range(40_000)]
