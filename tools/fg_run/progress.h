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
  double seconds = 0;
};

// A single status line ("N rows, R rows/s") rewritten in place, at most four
// times a second. Disabled, it writes nothing, so pipes and log files never
// see it.
class ProgressLine {
 public:
  ProgressLine(std::FILE* err, bool enabled) : err_(err), enabled_(enabled) {}

  void Update(uint64_t rows, double seconds);
  // Erases the line so that a message can take its place.
  void Clear();

 private:
  std::FILE* err_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_update_{};
};

// "fg_run: N rows, F failed, S s, R rows/s".
void PrintStats(std::FILE* err, const RunTotals& totals);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_PROGRESS_H_
