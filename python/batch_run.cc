/*
 * Turns a run of borrowed texts into a BatchResult by calling the operator's row operation once
 * per row, in order, on the calling thread. RunBatch sizes every per-row vector for count rows up
 * front. A ChunkRunner then writes straight into that result through references. String outputs go
 * into one shared byte buffer located by cumulative end offsets, numeric outputs are widened into
 * one integer or real column, and exceptions are caught per row so later rows still run.
 */
#include "python/batch_run.h"

#include <new>
#include <regex>
#include <utility>

#include "fg/feature_value.h"

namespace regex_replace_python {
// Each standard code maps to its own spelling; a code outside these cases leaves the switch and
// gets "error_unknown".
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

// Runs rows one by one, recording each result or failure.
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
      // The catch order matters: regex_error and bad_alloc come before std::exception so they keep
      // their code name or memory flag.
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
      // Set even for failed or empty rows so offsets stay cumulative: rows giving "ab", nothing
      // and "c" give text_end 2, 2, 3, and Text(1) is empty.
      text_end_[row] = bytes_.size();
    }
  }

 private:
  // Only the front output is used; an empty output vector leaves the row at the kNothing that
  // RunBatch set.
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

  // Shared by the four numeric kinds: it calls the given member operation through a pointer and
  // widens the first output into the integer or real column.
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

  // Rows run in ascending order, so pushing here keeps failures sorted by row.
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
  // Holds exactly one element, overwritten each row, so every operator call sees a single-text
  // input.
  std::vector<FeatureValue> inputs_;
  // Output vectors are members rather than locals so their storage carries over from row to row.
  std::vector<std::string> strings_;
  std::vector<int> int32s_;
  std::vector<long> int64s_;
  std::vector<float> floats_;
  std::vector<double> doubles_;
};

}  // namespace

BatchResult RunBatch(fg::IFeatureOP& op,
                     const std::optional<std::string_view>* rows, size_t count,
                     OutputKind kind) {
  BatchResult result;
  // Rows the runner never sets keep kNothing and offset 0.
  result.states.assign(count, RowState::kNothing);
  result.text_end.assign(count, 0);
  // Only this kind's column is allocated and kStr gets neither, so which vector is non-empty tells
  // integers from reals.
  if (kind == OutputKind::kInt32 || kind == OutputKind::kInt64) {
    result.integers.assign(count, 0);
  } else if (kind != OutputKind::kStr) {
    result.reals.assign(count, 0.0);
  }
  // The result's own members are passed by reference, so the runner fills the result in place.
  ChunkRunner(op, rows, kind, result, result.bytes, result.text_end,
              result.failures)
      .Run(0, count);
  return result;
}

}  // namespace regex_replace_python
