// The Python module regex_replace: fg::RegexReplace for notebooks, pandas and
// Dask, driven through the operator interface exactly as a host drives it.
//
// Every result and every error text is the operator's own: the module makes
// the operator with its creator, configures it with Initialize and runs each
// text through the row operations; it only converts between Python objects
// and the operator's strings. Batches run without the interpreter lock, on
// one or several threads sharing the one operator.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "fg/op_registry.h"
#include "python/batch_run.h"
#include "python/block_pipeline.h"

namespace py = pybind11;

namespace regex_replace_python {
namespace {

// Rows run as one block before they are made into Python objects: enough
// to make taking the interpreter lock per block negligible, few enough for
// the results to stay in the cache.
constexpr size_t kRowsPerBlock = 8192;

// regex_replace.RegexError, made when the module loads.
PyObject* g_regex_error = nullptr;

OutputKind ParseOutputKind(const std::string& name) {
  if (const std::optional<OutputKind> kind = fg_run::OutputKindNamed(name)) {
    return *kind;
  }
  throw py::value_error("output must be one of " +
                        fg_run::OutputKindNameList("'") + ", not '" + name +
                        "'");
}

// Raises exception type `type` with message, carrying attributes.
[[noreturn]] void Raise(PyObject* type, const std::string& message,
                        const py::dict& attributes) {
  py::object error = py::reinterpret_borrow<py::object>(type)(message);
  for (auto item : attributes) {
    py::setattr(error, item.first, item.second);
  }
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

// How the module saw a row before the operator ran.
enum class RowKind : uint8_t { kAbsent, kStr, kBytes, kRefused };

// Why a row has no result.
struct Failure {
  size_t row;
  PyObject* type;       // the Python exception type that reports it
  std::string code;     // std::regex_error's code name, else empty
  std::string message;  // without the row prefix
};

// Where a batch's elements are read from, with the lock held: a list, whose
// size is checked at every element (a finalizer that the reading sets off
// could resize it), or elements laid out one after another that no one can
// resize (an object array we hold, or a tuple or list made for the batch).
class TextSource {
 public:
  static TextSource List(py::object list) {
    const size_t n = static_cast<size_t>(PyList_GET_SIZE(list.ptr()));
    return TextSource(std::move(list), n);
  }
  // items[0, n) are kept alive by owner (which may be None where the
  // caller keeps them alive for as long as the source is read).
  static TextSource Items(py::object owner, PyObject* const* items, size_t n) {
    TextSource source(std::move(owner), n);
    source.items_ = items;
    return source;
  }

  size_t size() const { return size_; }
  // Element i, borrowed; null where the list changed size since the batch
  // began.
  PyObject* At(size_t i) const {
    if (items_ != nullptr) return items_[i];
    if (static_cast<size_t>(PyList_GET_SIZE(owner_.ptr())) != size_) {
      return nullptr;
    }
    return PyList_GET_ITEM(owner_.ptr(), i);
  }

 private:
  TextSource(py::object owner, size_t size)
      : owner_(std::move(owner)), size_(size) {}

  py::object owner_;
  PyObject* const* items_ = nullptr;
  size_t size_;
};

// The texts of a batch, borrowed from Python objects that it keeps alive:
// each item is held from the moment it is read until the batch is done, so
// that no other thread can free a text the operator is reading, whatever
// becomes of the sequence it came from once the interpreter lock is
// released. Rows are read in order, a stretch at a time, so that other
// threads may match the rows read while the next are read; a row's view
// does not move once read. Made, read and destroyed with the lock held.
class GatheredRows {
 public:
  // pandas_na: pandas' NA when NaN and NA count as absent, as they do in a
  // Series; else null.
  GatheredRows(TextSource source, PyObject* pandas_na)
      : source_(std::move(source)), pandas_na_(pandas_na) {
    const size_t n = source_.size();
    held_.reserve(n);
    rows_.resize(n);
    kinds_.resize(n, RowKind::kAbsent);
  }
  GatheredRows(const GatheredRows&) = delete;
  GatheredRows& operator=(const GatheredRows&) = delete;

  size_t size() const { return rows_.size(); }
  // Reads rows [read so far, end). A container that changed size while it
  // was read is a RuntimeError, as Python's own iteration gives.
  void ReadUpTo(size_t end) {
    for (; read_ < end; ++read_) {
      PyObject* item = source_.At(read_);
      if (item == nullptr) {
        PyErr_SetString(PyExc_RuntimeError,
                        "the sequence changed size while it was read");
        throw py::error_already_set();
      }
      if (item == Py_None) continue;
      if (pandas_na_ != nullptr &&
          (item == pandas_na_ ||
           (PyFloat_Check(item) && std::isnan(PyFloat_AS_DOUBLE(item))))) {
        continue;
      }
      // Held before anything below can run other Python code (an
      // encoding's allocation may collect garbage, and a finalizer may
      // change the container).
      held_.push_back(py::reinterpret_borrow<py::object>(item));
      Gather(read_, item);
    }
  }

  const std::vector<std::optional<std::string_view>>& rows() const {
    return rows_;
  }
  RowKind kind(size_t i) const { return kinds_[i]; }
  std::vector<Failure>& failures() { return failures_; }

 private:
  void Gather(size_t i, PyObject* item) {
    if (PyUnicode_Check(item)) {
      kinds_[i] = RowKind::kStr;
      if (PyUnicode_READY(item) == 0 && PyUnicode_IS_ASCII(item)) {
        rows_[i] = std::string_view(
            static_cast<const char*>(PyUnicode_DATA(item)),
            static_cast<size_t>(PyUnicode_GET_LENGTH(item)));
        return;
      }
      Py_ssize_t size = 0;
      if (const char* utf8 = PyUnicode_AsUTF8AndSize(item, &size)) {
        rows_[i] = std::string_view(utf8, static_cast<size_t>(size));
        return;
      }
      // Lone surrogates: bytes that were not UTF-8 when the text was
      // decoded with surrogateescape go back to those bytes.
      PyErr_Clear();
      PyObject* bytes =
          PyUnicode_AsEncodedString(item, "utf-8", "surrogateescape");
      if (bytes == nullptr) {
        py::error_already_set error;  // takes the error indicator
        kinds_[i] = RowKind::kRefused;
        failures_.push_back(
            Failure{i, PyExc_ValueError, "", error.what()});
        return;
      }
      encoded_.push_back(py::reinterpret_steal<py::object>(bytes));
      rows_[i] = std::string_view(PyBytes_AS_STRING(bytes),
                                  static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
      return;
    }
    if (PyBytes_Check(item)) {
      kinds_[i] = RowKind::kBytes;
      rows_[i] = std::string_view(PyBytes_AS_STRING(item),
                                  static_cast<size_t>(PyBytes_GET_SIZE(item)));
      return;
    }
    kinds_[i] = RowKind::kRefused;
    failures_.push_back(
        Failure{i, PyExc_TypeError, "",
                std::string("expected str, bytes or None, got ") +
                    Py_TYPE(item)->tp_name});
  }

  TextSource source_;
  PyObject* const pandas_na_;
  size_t read_ = 0;
  std::vector<py::object> held_;
  std::vector<py::object> encoded_;
  std::vector<std::optional<std::string_view>> rows_;
  std::vector<RowKind> kinds_;
  std::vector<Failure> failures_;
};

PyObject* ExceptionTypeOf(const RowFailure& f) {
  if (f.out_of_memory) return PyExc_MemoryError;
  if (!f.regex_code.empty()) return g_regex_error;
  return PyExc_RuntimeError;
}

class PyRegexReplace {
 public:
  explicit PyRegexReplace(std::string config)
      : op_(createRegexReplace(), &destroy_plugin), config_(std::move(config)) {
    try {
      op_->Initialize(config_);
    } catch (const std::regex_error& e) {
      py::dict attributes;
      attributes["code"] = RegexCodeName(e.code());
      attributes["position"] = py::none();
      Raise(g_regex_error, e.what(), attributes);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      // Not JSON, a missing or mistyped key: the JSON library's text or the
      // operator's own.
      throw py::value_error(e.what());
    }
  }

  const std::string& config() const { return config_; }

  py::object Rewrite(py::handle text, const std::string& output) {
    const OutputKind kind = ParseOutputKind(output);
    PyObject* const item = text.ptr();  // held by the caller
    GatheredRows rows(TextSource::Items(py::none(), &item, 1), nullptr);
    rows.ReadUpTo(1);
    if (!rows.failures().empty()) {
      const Failure& f = rows.failures().front();
      PyErr_SetString(f.type, f.message.c_str());
      throw py::error_already_set();
    }
    BatchResult result;
    {
      py::gil_scoped_release release;
      result = RunBatch(*op_, rows.rows().data(), 1, kind);
    }
    if (!result.failures.empty()) {
      const RowFailure& f = result.failures.front();
      py::dict attributes;
      attributes["code"] = f.regex_code.empty() ? py::object(py::none())
                                                : py::str(f.regex_code);
      attributes["position"] = py::none();
      Raise(ExceptionTypeOf(f), f.message, attributes);
    }
    return ToPython(result, 0, rows.kind(0), kind);
  }

  py::object Call(py::handle texts, const std::string& output,
                  py::ssize_t threads) {
    const OutputKind kind = ParseOutputKind(output);
    if (threads < 1) throw py::value_error("threads must be at least 1");
    if (PyUnicode_Check(texts.ptr()) || PyBytes_Check(texts.ptr())) {
      throw py::type_error(
          "expected a sequence of texts; rewrite() takes a single text");
    }
    py::object series = py::none();
    py::object values = py::reinterpret_borrow<py::object>(texts);
    PyObject* pandas_na = nullptr;
    if (PyObject* pandas = PandasIfSeries(texts)) {
      // Whatever a Series' own string methods count as missing (None, NaN,
      // pd.NA) is an absent text.
      series = values;
      pandas_na = PyObject_GetAttrString(pandas, "NA");
      if (pandas_na == nullptr) throw py::error_already_set();
      Py_DECREF(pandas_na);  // a module attribute: it outlives the call
      values = series.attr("to_numpy")(
          py::arg("dtype") = py::reinterpret_borrow<py::object>(
              reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
    }
    GatheredRows rows(SourceOf(values), pandas_na);
    const size_t n = rows.size();

    // Rows run in blocks, each made into Python objects as soon as it is
    // done (on the calling thread, while other threads match the next
    // blocks): its results are still in the cache then, and a batch of any
    // size takes a few blocks' buffers.
    const bool numbers_in_series = !series.is_none() && kind != OutputKind::kStr;
    py::object results;
    PyObject** slots = nullptr;
    BatchResult numbers;  // a Series' numbers, all rows
    if (series.is_none()) {
      results = py::reinterpret_steal<py::object>(PyList_New(n));
      if (!results) throw py::error_already_set();
      slots = PySequence_Fast_ITEMS(results.ptr());
    } else if (kind == OutputKind::kStr) {
      results = py::module_::import("numpy").attr("empty")(
          n, py::arg("dtype") = "object");
      slots = ObjectArrayData(results);
    } else {
      numbers.states.resize(n);
      numbers.integers.resize(n);
      numbers.reals.resize(n);
    }
    std::vector<Failure>& failures = rows.failures();
    auto consume = [&](size_t begin, BatchResult& result) {
      py::gil_scoped_acquire hold;
      const size_t count = result.states.size();
      for (size_t i = 0; i < count; ++i) {
        // A row refused before the operator ran went to it as an absent
        // text, which is not its result.
        if (rows.kind(begin + i) == RowKind::kRefused) {
          result.states[i] = RowState::kFailed;
        }
        if (numbers_in_series) {
          numbers.states[begin + i] = result.states[i];
          if (!result.integers.empty()) {
            numbers.integers[begin + i] = result.integers[i];
          } else {
            numbers.reals[begin + i] = result.reals[i];
          }
          continue;
        }
        PyObject* obj =
            ToPython(result, i, rows.kind(begin + i), kind).release().ptr();
        // A list's slots start empty, an object array's hold None.
        PyObject* old = slots[begin + i];
        slots[begin + i] = obj;
        Py_XDECREF(old);
      }
      for (const RowFailure& f : result.failures) {
        failures.push_back(Failure{begin + f.row, ExceptionTypeOf(f),
                                   f.regex_code, f.message});
      }
    };
    BlockPipeline pipeline(*op_, rows.rows().data(), n, kind,
                           static_cast<size_t>(threads), kRowsPerBlock);
    ReadWhileMatching(rows, pipeline, consume);
    {
      py::gil_scoped_release release;
      pipeline.Finish(consume);
    }

    if (!series.is_none()) {
      results = numbers_in_series ? NumberSeries(numbers, series, kind)
                                  : WrapSeries(results, series);
    }

    if (!failures.empty()) RaiseBatchFailure(failures, results);
    return results;
  }

 private:
  // Reads every row, a block at a time, with the lock held throughout (as
  // reading them all at once would), handing each block to the pipeline's
  // threads as soon as it is read and making the finished blocks into
  // Python objects between reads: the other threads match while this one
  // does the work that needs the lock. With one thread nothing is matched
  // before every row is read.
  static void ReadWhileMatching(GatheredRows& rows, BlockPipeline& pipeline,
                                const BlockPipeline::Consume& consume) {
    try {
      for (size_t read = 0; read < rows.size();) {
        read = std::min(rows.size(), read + kRowsPerBlock);
        rows.ReadUpTo(read);
        pipeline.Supply(read);
        pipeline.ConsumeFinished(consume);
      }
    } catch (...) {
      // The threads stop after their blocks in progress, which need no
      // lock: other Python threads run meanwhile.
      py::gil_scoped_release release;
      pipeline.Stop();
      throw;
    }
  }

  // pandas, when obj is one of its Series; null otherwise. A DataFrame is
  // refused: iterating it would give its column names as texts.
  static PyObject* PandasIfSeries(py::handle obj) {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* pandas = PyDict_GetItemString(modules, "pandas");
    if (pandas == nullptr) return nullptr;  // no Series without pandas loaded
    py::object module = py::reinterpret_borrow<py::object>(pandas);
    if (py::isinstance(obj, module.attr("DataFrame"))) {
      throw py::type_error(
          "expected a sequence of texts, got a DataFrame: pass one column");
    }
    return py::isinstance(obj, module.attr("Series")) ? pandas : nullptr;
  }

  static py::object ToPython(const BatchResult& result, size_t i,
                             RowKind row_kind, OutputKind kind) {
    if (result.states.empty() || result.states[i] != RowState::kValue) {
      return py::none();
    }
    switch (kind) {
      case OutputKind::kStr: {
        const std::string_view text = result.Text(i);
        PyObject* obj =
            row_kind == RowKind::kBytes
                ? PyBytes_FromStringAndSize(text.data(), text.size())
                : PyUnicode_DecodeUTF8(text.data(), text.size(),
                                       "surrogateescape");
        if (obj == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(obj);
      }
      case OutputKind::kInt32:
      case OutputKind::kInt64:
        return py::int_(static_cast<long long>(result.integers[i]));
      case OutputKind::kFloat:
      case OutputKind::kDouble:
        return py::float_(result.reals[i]);
    }
    return py::none();
  }

  // A Series with the input's index and name over values.
  static py::object WrapSeries(const py::object& values,
                               const py::object& like) {
    return py::module_::import("pandas").attr("Series")(
        values, py::arg("index") = like.attr("index"),
        py::arg("name") = like.attr("name"), py::arg("copy") = false);
  }

  // The numbers keep a numeric dtype: integers become pandas' nullable
  // integers where a row has no number, floats NaN.
  static py::object NumberSeries(const BatchResult& result,
                                 const py::object& like, OutputKind kind) {
    const size_t n = result.states.size();
    const bool all_present =
        std::all_of(result.states.begin(), result.states.end(),
                    [](RowState s) { return s == RowState::kValue; });
    py::object pandas = py::module_::import("pandas");
    py::object numpy = py::module_::import("numpy");
    py::object values;
    if (kind == OutputKind::kInt32 || kind == OutputKind::kInt64) {
      const bool wide = kind == OutputKind::kInt64;
      values = numpy.attr("array")(
          py::memoryview::from_buffer(
              result.integers.data(), {static_cast<py::ssize_t>(n)},
              {static_cast<py::ssize_t>(sizeof(int64_t))}),
          py::arg("dtype") = wide ? "int64" : "int32");
      if (!all_present) {
        values = pandas.attr("array")(values,
                                      py::arg("dtype") = wide ? "Int64" : "Int32");
        values.attr("__setitem__")(numpy.attr("array")(Absent(result)),
                                   pandas.attr("NA"));
      }
    } else {
      std::vector<double> reals = result.reals;
      for (size_t i = 0; i < n; ++i) {
        if (result.states[i] != RowState::kValue) reals[i] = std::nan("");
      }
      values = numpy.attr("array")(
          py::memoryview::from_buffer(
              reals.data(), {static_cast<py::ssize_t>(n)},
              {static_cast<py::ssize_t>(sizeof(double))}),
          py::arg("dtype") = kind == OutputKind::kFloat ? "float32" : "float64");
    }
    return WrapSeries(values, like);
  }

  static py::list Absent(const BatchResult& result) {
    py::list absent(result.states.size());
    for (size_t i = 0; i < result.states.size(); ++i) {
      PyObject* flag =
          result.states[i] == RowState::kValue ? Py_False : Py_True;
      Py_INCREF(flag);
      PyList_SET_ITEM(absent.ptr(), i, flag);
    }
    return absent;
  }

  // Where the texts of a list, a tuple, a numpy array or any other
  // sequence are read from. A list's and an object array's elements are
  // read where they lie (a Series' column is such an array); GatheredRows
  // holds each itself.
  static TextSource SourceOf(const py::object& values) {
    PyObject* container = values.ptr();
    if (PyList_Check(container)) return TextSource::List(values);
    if (const std::optional<size_t> n = FlatObjectArraySize(values)) {
      // A numpy array we hold cannot be resized, only its elements
      // replaced, which GatheredRows' own references survive.
      return TextSource::Items(values, ObjectArrayData(values), *n);
    }
    py::object items;
    if (py::hasattr(values, "tolist") && py::hasattr(values, "dtype")) {
      // Other numpy arrays: their items as Python objects.
      items = values.attr("tolist")();
    } else {
      items = py::reinterpret_steal<py::object>(PySequence_Tuple(container));
      if (!items) throw py::error_already_set();
    }
    if (!PyList_Check(items.ptr()) && !PyTuple_Check(items.ptr())) {
      throw py::type_error("tolist() gave no list");
    }
    // No one else holds these: nothing can resize them.
    PyObject* const* data = PySequence_Fast_ITEMS(items.ptr());
    const size_t n = static_cast<size_t>(PySequence_Fast_GET_SIZE(items.ptr()));
    return TextSource::Items(std::move(items), data, n);
  }

  // The number of elements of a one-dimensional numpy array of Python
  // objects laid out one after another; nothing for anything else.
  static std::optional<size_t> FlatObjectArraySize(const py::object& obj) {
    if (!py::hasattr(obj, "__array_interface__") || !py::hasattr(obj, "dtype")) {
      return std::nullopt;
    }
    py::dict interface = obj.attr("__array_interface__");
    const py::tuple shape = interface["shape"];
    if (interface["typestr"].cast<std::string>() != "|O" || shape.size() != 1 ||
        !interface["strides"].is_none()) {
      return std::nullopt;
    }
    return shape[0].cast<size_t>();
  }

  static PyObject** ObjectArrayData(const py::object& array) {
    py::dict interface = array.attr("__array_interface__");
    return reinterpret_cast<PyObject**>(
        interface["data"].cast<py::tuple>()[0].cast<uintptr_t>());
  }

  [[noreturn]] static void RaiseBatchFailure(std::vector<Failure>& failures,
                                             const py::object& results) {
    std::sort(failures.begin(), failures.end(),
              [](const Failure& a, const Failure& b) { return a.row < b.row; });
    py::list listed;
    for (const Failure& f : failures) {
      listed.append(py::make_tuple(
          f.row, f.code.empty() ? py::reinterpret_borrow<py::object>(
                                      reinterpret_cast<PyObject*>(f.type))
                                      .attr("__name__")
                                : py::str(f.code),
          f.message));
    }
    const Failure& first = failures.front();
    std::string message = "row " + std::to_string(first.row) + ": " +
                          first.message;
    if (failures.size() > 1) {
      message += " (" + std::to_string(failures.size() - 1) +
                 " more failed rows in .failures)";
    }
    py::dict attributes;
    attributes["position"] = first.row;
    attributes["code"] = first.code.empty() ? py::object(py::none())
                                            : py::str(first.code);
    attributes["results"] = results;
    attributes["failures"] = listed;
    Raise(first.type, message, attributes);
  }

  std::unique_ptr<fg::IFeatureOP, void (*)(fg::IFeatureOP*)> op_;
  std::string config_;
};

}  // namespace
}  // namespace regex_replace_python

namespace {

using regex_replace_python::PyRegexReplace;

// The configuration text of the keyword form, through Python's own JSON
// writer, which escapes every character the operator's parser may not take.
std::string ConfigFromArguments(py::handle pattern, py::handle replacement,
                                bool icase, py::handle default_value,
                                py::handle feature_name) {
  const std::pair<const char*, py::handle> texts[] = {
      {"pattern", pattern},
      {"replacement", replacement},
      {"default_value", default_value},
      {"feature_name", feature_name}};
  for (const auto& [name, value] : texts) {
    if (!PyUnicode_Check(value.ptr())) {
      throw py::type_error(std::string(name) + " must be str, not " +
                           Py_TYPE(value.ptr())->tp_name);
    }
  }
  py::dict config;
  config["feature_name"] = feature_name;
  config["regex_patten"] = pattern;
  config["icase"] = icase;
  config["replacement"] = replacement;
  config["default_value"] = default_value;
  return py::module_::import("json").attr("dumps")(config).cast<std::string>();
}

std::string ConfigText(py::handle config) {
  if (PyUnicode_Check(config.ptr())) return config.cast<std::string>();
  if (PyDict_Check(config.ptr())) {
    return py::module_::import("json").attr("dumps")(config).cast<std::string>();
  }
  throw py::type_error(std::string("configuration must be a JSON text (str) "
                                   "or a dict, not ") +
                       Py_TYPE(config.ptr())->tp_name);
}

}  // namespace

PYBIND11_MODULE(regex_replace, m) {
  m.doc() =
      "fg::RegexReplace from Python: texts rewritten exactly as "
      "std::regex_replace (ECMAScript) rewrites them.";

  PyObject* regex_error = PyErr_NewExceptionWithDoc(
      "regex_replace.RegexError",
      "A std::regex_error from the operator: a pattern it does not accept, "
      "or a row it refuses. .code is the error code's name "
      "(\"error_paren\", \"error_complexity\", ...); in a batch, .position "
      "is the first failed row, .results the batch's results (None where a "
      "row failed) and .failures every failed row as (position, kind, "
      "message).",
      PyExc_ValueError, nullptr);
  if (regex_error == nullptr) throw py::error_already_set();
  py::object error_type = py::reinterpret_steal<py::object>(regex_error);
  for (const char* name : {"code", "position", "results"}) {
    error_type.attr(name) = py::none();
  }
  error_type.attr("failures") = py::tuple();
  m.attr("RegexError") = error_type;
  regex_replace_python::g_regex_error = error_type.ptr();  // the module keeps it

  py::class_<PyRegexReplace>(m, "RegexReplace",
      "One configured fg::RegexReplace operator. Immutable once built; any "
      "number of threads may use it at once.")
      .def(py::init([](py::handle pattern, py::handle replacement, bool icase,
                       py::handle default_value, py::handle feature_name) {
             return std::make_unique<PyRegexReplace>(ConfigFromArguments(
                 pattern, replacement, icase, default_value, feature_name));
           }),
           py::arg("pattern"), py::arg("replacement") = "",
           py::arg("icase") = false, py::arg("default_value") = "",
           py::arg("feature_name") = "regex_replace")
      .def_static(
          "from_config",
          [](py::handle config) {
            return std::make_unique<PyRegexReplace>(ConfigText(config));
          },
          py::arg("config"),
          "An operator configured from its JSON configuration (a str, or a "
          "dict written with json.dumps), keys as the operator reads them.")
      .def_property_readonly("config", &PyRegexReplace::config,
                             "The JSON text the operator was configured with.")
      .def("rewrite", &PyRegexReplace::Rewrite, py::arg("text"),
           py::arg("output") = "str",
           "The result of one text (str, bytes or None), or None where the "
           "operator gives nothing.")
      .def("__call__", &PyRegexReplace::Call, py::arg("texts"),
           py::arg("output") = "str", py::arg("threads") = 1,
           "The results of a sequence of texts: a list, or a Series for a "
           "Series.")
      // By configuration: the receiving process configures its own
      // operator, as the sender's was.
      .def("__reduce__",
           [](const PyRegexReplace& op) {
             py::object module = py::module_::import("regex_replace");
             return py::make_tuple(module.attr("_from_config"),
                                   py::make_tuple(op.config()));
           })
      .def("__repr__", [](const PyRegexReplace& op) {
        return "regex_replace.RegexReplace.from_config(" +
               py::repr(py::str(op.config())).cast<std::string>() + ")";
      });

  // What an unpickled operator is made by: a Python function at module
  // level, which pickle finds by its name (a compiled function would carry
  // its binding record, which does not pickle).
  py::exec(
      "def _from_config(config):\n"
      "    return RegexReplace.from_config(config)\n",
      m.attr("__dict__"));
}
