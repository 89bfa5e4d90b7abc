// Runs every line of the input through the configured operators and writes
// one output line per input line, in input order.
//
// The calling thread reads chunks of lines and writes finished chunks; the
// worker threads run the rows. At most a fixed number of chunks is in flight,
// so memory stays flat on inputs of any size.
//
// A failed row writes "null" and "row N: <reason>" to the error stream, in
// row order. With fail_fast the run stops at the first failed row: every
// earlier row's output is written, the failed row's null line is not.
// max_errors N stops the same way at the failed row after the Nth.
#ifndef TOOLS_FG_RUN_PIPELINE_H_
#define TOOLS_FG_RUN_PIPELINE_H_

#include <cstdio>

#include <atomic>
#include <cstdint>

#include "tools/fg_run/progress.h"
#include "tools/fg_run/row_layout.h"

namespace fg_run {

struct PipelineOptions {
  int threads = 1;
  bool fail_fast = false;
  bool has_max_errors = false;
  uint64_t max_errors = 0;     // failed rows allowed before the run stops
  bool show_progress = false;  // the progress line on the error stream
  bool interactive = false;    // input typed by hand: run each line at once
  uint64_t input_size = 0;     // bytes of a file input, for percent and ETA
  // Non-zero asks the run to stop reading (see stop_signal.h); null: never.
  const std::atomic<int>* stop = nullptr;
};

// Throws FatalError when the input cannot be read or the output
// cannot be written.
// totals.stopped_by_signal tells a run that the stop flag ended.
RunTotals RunPipeline(const RowLayout& layout, std::FILE* input,
                      std::FILE* output, std::FILE* errors,
                      const PipelineOptions& options);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_PIPELINE_H_
