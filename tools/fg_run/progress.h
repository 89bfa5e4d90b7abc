// What a run tells about itself on standard error: a progress line while it
// runs (only on a terminal) and the --stats summary at the end.
#ifndef TOOLS_FG_RUN_PROGRESS_H_
#define TOOLS_FG_RUN_PROGRESS_H_

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace fg_run {

struct RunTotals {
  uint64_t rows = 0;
  uint64_t failed_rows = 0;
  uint64_t non_utf8_rows = 0;
  uint64_t bytes = 0;  // input bytes of the rows written
  double seconds = 0;
  bool stopped_by_signal = false;
  bool stopped_at_max_errors = false;
};

// A single status line ("N rows, R rows/s", with the percent done and the
// time left when the input's size is known) rewritten in place, at most
// four times a second. Disabled, it writes nothing, so pipes and log files
// never see it.
class ProgressLine {
 public:
  // input_size: bytes of a file input; 0 when unknown (a pipe).
  ProgressLine(std::FILE* err, bool enabled, uint64_t input_size = 0)
      : err_(err), enabled_(enabled), input_size_(input_size) {}

  void Update(const RunTotals& totals, double seconds);
  // Erases the line so that a message can take its place.
  void Clear();

 private:
  std::FILE* err_;
  bool enabled_;
  uint64_t input_size_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_update_{};
};

// "fg_run: N rows, F failed, S s, R rows/s".
void PrintStats(std::FILE* err, const RunTotals& totals);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_PROGRESS_H_
