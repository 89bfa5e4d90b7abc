// Runs every line of the input through one configured operator and writes
// one output line per input line, in input order.
//
// The calling thread reads chunks of lines and writes finished chunks; the
// worker threads run the rows. At most a fixed number of chunks is in flight,
// so memory stays flat on inputs of any size.
//
// A failed row writes "null" and "row N: <reason>" to the error stream, in
// row order. With fail_fast the run stops at the first failed row: every
// earlier row's output is written, the failed row's null line is not.
#ifndef TOOLS_FG_RUN_PIPELINE_H_
#define TOOLS_FG_RUN_PIPELINE_H_

#include <cstdio>

#include "fg/feature_op.h"
#include "tools/fg_run/output_kind.h"
#include "tools/fg_run/progress.h"

namespace fg_run {

struct PipelineOptions {
  int threads = 1;
  OutputKind output_kind = OutputKind::kStr;
  bool fail_fast = false;
  bool show_progress = false;  // the progress line on the error stream
  bool interactive = false;    // input typed by hand: run each line at once
};

// Throws FatalError when the input cannot be read or the output
// cannot be written.
RunTotals RunPipeline(fg::IFeatureOP& op, std::FILE* input, std::FILE* output,
                      std::FILE* errors, const PipelineOptions& options);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_PIPELINE_H_
