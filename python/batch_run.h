// Runs a batch of texts through one configured operator, row by row, on one
// or several threads, without touching Python: the module gathers the texts
// while it holds the interpreter lock and runs this without it.
//
// Guarantees: every row is a single text (or an absent one) given to the
// operator's own row operation, so each result is exactly the operator's;
// a row the operator refuses (any exception) is recorded with its position
// and what it threw, and every other row is still computed. Several threads
// may run batches on the one operator at once (BlockPipeline does), which
// allows concurrent row operations after Initialize.
// Not guaranteed: the texts are borrowed and must outlive the run; the
// operator must not be reconfigured while a run is in progress.
#ifndef PYTHON_BATCH_RUN_H_
#define PYTHON_BATCH_RUN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "fg/feature_op.h"
#include "tools/fg_run/output_kind.h"

namespace regex_replace_python {

// Which row operation serves the batch, by the names fg_run's --as takes.
using OutputKind = fg_run::OutputKind;

// What became of one row.
enum class RowState : uint8_t {
  kNothing,  // the operator produced no output (absent or empty text)
  kValue,    // one output
  kFailed,   // the operator threw; see BatchResult::failures
};

struct RowFailure {
  size_t row;
  // The std::regex_error code's name ("error_complexity"), or empty for any
  // other exception.
  std::string regex_code;
  std::string message;
  bool out_of_memory = false;
};

struct BatchResult {
  std::vector<RowState> states;
  // For kStr: row i's text is bytes[text_end[i-1], text_end[i]) (from 0
  // for row 0; empty for rows without a value). Offsets rather than views,
  // so the result may be moved.
  std::string bytes;
  std::vector<size_t> text_end;
  std::string_view Text(size_t i) const {
    const size_t begin = i == 0 ? 0 : text_end[i - 1];
    return std::string_view(bytes).substr(begin, text_end[i] - begin);
  }
  // For the numeric kinds: row i's number (int32 and float widened).
  std::vector<int64_t> integers;
  std::vector<double> reals;
  // Ascending by row.
  std::vector<RowFailure> failures;
};

// The name of a std::regex_error code, as the standard spells it
// ("error_paren").
const char* RegexCodeName(std::regex_constants::error_type code);

// Runs rows on the calling thread. rows[i], i < count, is the text of row
// i, or nullopt for an absent one.
BatchResult RunBatch(fg::IFeatureOP& op,
                     const std::optional<std::string_view>* rows, size_t count,
                     OutputKind kind);

}  // namespace regex_replace_python

#endif  // PYTHON_BATCH_RUN_H_
