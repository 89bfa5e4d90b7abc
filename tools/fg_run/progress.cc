#include "tools/fg_run/progress.h"

#include <algorithm>

namespace fg_run {
namespace {

constexpr auto kMinInterval = std::chrono::milliseconds(250);

double RowsPerSecond(uint64_t rows, double seconds) {
  return seconds > 0 ? static_cast<double>(rows) / seconds : 0.0;
}

}  // namespace

void ProgressLine::Update(const RunTotals& totals, double seconds) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_update_ < kMinInterval) return;
  last_update_ = now;
  char done[64] = "";
  if (input_size_ > 0 && totals.bytes > 0 && seconds > 0) {
    const double fraction =
        std::min(1.0, static_cast<double>(totals.bytes) / input_size_);
    // The time left at the pace so far, in bytes: rows vary in length.
    const double left = seconds * (1 - fraction) / fraction;
    const long minutes = static_cast<long>(left) / 60;
    std::snprintf(done, sizeof done, ", %.0f%%, ETA %ld:%02ld",
                  100 * fraction, minutes, static_cast<long>(left) % 60);
  }
  // \r returns to the start of the line, ESC[K erases what a longer earlier
  // line left behind.
  std::fprintf(err_, "\rfg_run: %llu rows, %.0f rows/s%s\x1b[K",
               static_cast<unsigned long long>(totals.rows),
               RowsPerSecond(totals.rows, seconds), done);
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
