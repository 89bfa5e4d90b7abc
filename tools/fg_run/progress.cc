#include "tools/fg_run/progress.h"

namespace fg_run {
namespace {

constexpr auto kMinInterval = std::chrono::milliseconds(250);

double RowsPerSecond(uint64_t rows, double seconds) {
  return seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
}

}  // namespace

void ProgressLine::Update(uint64_t rows, double seconds) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_update_ < kMinInterval) return;
  last_update_ = now;
  // \r returns to the start of the line, ESC[K erases what a longer earlier
  // line left behind.
  std::fprintf(err_, "\rfg_run: %llu rows, %.0f rows/s\x1b[K",
               static_cast<unsigned long long>(rows),
               RowsPerSecond(rows, seconds));
  std::fflush(err_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  shown_ = false;
}

void PrintStats(std::FILE* err, const RunTotals& totals) {
  std::fprintf(err, "fg_run: %llu rows, %llu failed, %.3f s, %.0f rows/s\n",
               static_cast<unsigned long long>(totals.rows),
               static_cast<unsigned long long>(totals.failed_rows),
               totals.seconds, RowsPerSecond(totals.rows, totals.seconds));
}

}  // namespace fg_run
