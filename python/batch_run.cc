#include "python/batch_run.h"

#include <algorithm>
#include <exception>
#include <new>
#include <regex>
#include <thread>
#include <utility>

#include "fg/feature_value.h"

namespace regex_replace_python {
const char* RegexCodeName(std::regex_constants::error_type code) {
  namespace rc = std::regex_constants;
  switch (code) {
    case rc::error_collate: return "error_collate";
    case rc::error_ctype: return "error_ctype";
    case rc::error_escape: return "error_escape";
    case rc::error_backref: return "error_backref";
    case rc::error_brack: return "error_brack";
    case rc::error_paren: return "error_paren";
    case rc::error_brace: return "error_brace";
    case rc::error_badbrace: return "error_badbrace";
    case rc::error_range: return "error_range";
    case rc::error_space: return "error_space";
    case rc::error_badrepeat: return "error_badrepeat";
    case rc::error_complexity: return "error_complexity";
    case rc::error_stack: return "error_stack";
  }
  return "error_unknown";
}

namespace {

// One thread's share: rows [begin, end).
class ChunkRunner {
 public:
  ChunkRunner(fg::IFeatureOP& op, const std::optional<std::string_view>* rows,
              OutputKind kind, BatchResult& result, std::string& bytes,
              std::vector<size_t>& text_end,
              std::vector<RowFailure>& failures)
      : op_(op), rows_(rows), kind_(kind), result_(result), bytes_(bytes),
        text_end_(text_end), failures_(failures), inputs_(1) {}

  void Run(size_t begin, size_t end) {
    for (size_t row = begin; row < end; ++row) {
      // A single text, borrowed: the operator reads it during the call only.
      inputs_[0] = rows_[row];
      try {
        RunRow(row);
      } catch (const std::regex_error& e) {
        Fail(row, RegexCodeName(e.code()), e.what(), false);
      } catch (const std::bad_alloc& e) {
        Fail(row, "", e.what(), true);
      } catch (const std::exception& e) {
        Fail(row, "", e.what(), false);
      } catch (...) {
        Fail(row, "", "unknown exception", false);
      }
      text_end_[row] = bytes_.size();
    }
  }

 private:
  void RunRow(size_t row) {
    switch (kind_) {
      case OutputKind::kStr:
        // The vector is passed again row after row, so the operator reuses
        // its string as the result buffer.
        op_.ProcessWithStrOutputs(inputs_, strings_);
        if (strings_.empty()) break;
        bytes_.append(strings_.front());
        result_.states[row] = RowState::kValue;
        break;
      case OutputKind::kInt32:
        Number(row, &fg::IFeatureOP::ProcessWithInt32Outputs, int32s_,
               result_.integers);
        break;
      case OutputKind::kInt64:
        Number(row, &fg::IFeatureOP::ProcessWithInt64Outputs, int64s_,
               result_.integers);
        break;
      case OutputKind::kFloat:
        Number(row, &fg::IFeatureOP::ProcessWithFloatOutputs, floats_,
               result_.reals);
        break;
      case OutputKind::kDouble:
        Number(row, &fg::IFeatureOP::ProcessWithDoubleOutputs, doubles_,
               result_.reals);
        break;
    }
  }

  template <class N, class Wide>
  void Number(size_t row,
              int (fg::IFeatureOP::*process)(const std::vector<FeatureValue>&,
                                             std::vector<N>&),
              std::vector<N>& outputs, std::vector<Wide>& into) {
    (op_.*process)(inputs_, outputs);
    if (outputs.empty()) return;
    into[row] = static_cast<Wide>(outputs.front());
    result_.states[row] = RowState::kValue;
  }

  void Fail(size_t row, std::string code, const char* message,
            bool out_of_memory) {
    result_.states[row] = RowState::kFailed;
    failures_.push_back(
        RowFailure{row, std::move(code), message, out_of_memory});
  }

  fg::IFeatureOP& op_;
  const std::optional<std::string_view>* rows_;
  const OutputKind kind_;
  BatchResult& result_;
  std::string& bytes_;
  std::vector<size_t>& text_end_;
  std::vector<RowFailure>& failures_;
  std::vector<FeatureValue> inputs_;
  std::vector<std::string> strings_;
  std::vector<int> int32s_;
  std::vector<long> int64s_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
};

}  // namespace

BatchResult RunBatch(fg::IFeatureOP& op,
                     const std::optional<std::string_view>* rows, size_t count,
                     OutputKind kind, size_t threads) {
  const size_t n = count;
  threads = std::max<size_t>(1, std::min(threads, n));
  BatchResult result;
  result.states.assign(n, RowState::kNothing);
  if (kind == OutputKind::kStr) {
    result.texts.resize(n);
  } else if (kind == OutputKind::kInt32 || kind == OutputKind::kInt64) {
    result.integers.assign(n, 0);
  } else {
    result.reals.assign(n, 0.0);
  }
  // Sized once: the texts point into these buffers, which must not move.
  result.chunk_bytes.resize(threads);
  std::vector<size_t> text_end(n, 0);
  std::vector<std::vector<RowFailure>> failures(threads);
  std::vector<size_t> first(threads + 1);
  for (size_t t = 0; t <= threads; ++t) first[t] = n * t / threads;

  // Whatever escapes a chunk (only memory running out while recording a
  // failure) is rethrown once every thread has been joined.
  std::vector<std::exception_ptr> escaped(threads);
  auto run_chunk = [&](size_t t) {
    try {
      ChunkRunner(op, rows, kind, result, result.chunk_bytes[t], text_end,
                  failures[t])
          .Run(first[t], first[t + 1]);
    } catch (...) {
      escaped[t] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  size_t started = 1;
  for (; started < threads; ++started) {
    try {
      workers.emplace_back(run_chunk, started);
    } catch (const std::exception&) {
      break;  // no thread to be had: the calling thread takes the rest
    }
  }
  run_chunk(0);
  for (size_t t = started; t < threads; ++t) run_chunk(t);
  for (std::thread& w : workers) w.join();
  for (const std::exception_ptr& e : escaped) {
    if (e) std::rethrow_exception(e);
  }

  for (size_t t = 0; t < threads; ++t) {
    if (kind == OutputKind::kStr) {
      const std::string& bytes = result.chunk_bytes[t];
      size_t begin = 0;
      for (size_t row = first[t]; row < first[t + 1]; ++row) {
        result.texts[row] =
            std::string_view(bytes.data() + begin, text_end[row] - begin);
        begin = text_end[row];
      }
    }
    for (RowFailure& f : failures[t]) result.failures.push_back(std::move(f));
  }
  return result;
}

}  // namespace regex_replace_python
