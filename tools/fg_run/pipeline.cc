#include "tools/fg_run/pipeline.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include "tools/fg_run/chunk.h"
#include "tools/fg_run/chunk_workers.h"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/line_reader.h"

namespace fg_run {
namespace {

constexpr size_t kLinesPerChunk = 4096;
constexpr size_t kBytesPerChunk = 4 << 20;
constexpr auto kProgressTick = std::chrono::milliseconds(250);

void Write(std::FILE* output, const char* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, output) != size) {
    throw FatalError(std::string("cannot write output: ") +
                             std::strerror(errno));
  }
}

// Copies finished chunks to the output and their failures to the error
// stream, keeping the totals.
class ChunkWriter {
 public:
  ChunkWriter(std::FILE* output, std::FILE* errors, uint64_t max_failed_rows,
              bool interactive, ProgressLine& progress)
      : output_(output), errors_(errors), max_failed_rows_(max_failed_rows),
        interactive_(interactive), progress_(progress) {}

  // Returns false when the run must stop here (too many failed rows).
  bool Write(const Chunk& chunk) {
    if (chunk.fatal) std::rethrow_exception(chunk.fatal);
    const uint64_t allowed = max_failed_rows_ - totals_.failed_rows;
    if (chunk.failures.size() > allowed) {
      // The failure past the limit: every earlier row is written, it is not.
      const RowFailure& last = chunk.failures[allowed];
      fg_run::Write(output_, chunk.output.data(), last.output_size);
      totals_.rows += last.row - chunk.first_row + 1;
      for (size_t i = 0; i <= allowed; ++i) Report(chunk.failures[i]);
      totals_.stopped_at_max_errors = true;
      return false;
    }
    fg_run::Write(output_, chunk.output.data(), chunk.output.size());
    if (interactive_) std::fflush(output_);
    totals_.rows += chunk.rows();
    totals_.bytes += chunk.lines.size();
    for (const RowFailure& failure : chunk.failures) Report(failure);
    NoteInvalidUtf8(chunk);
    return true;
  }

  void Finish() {
    if (std::fflush(output_) != 0) {
      throw FatalError(std::string("cannot write output: ") +
                               std::strerror(errno));
    }
    progress_.Clear();
    if (totals_.non_utf8_rows > 1) {
      std::fprintf(errors_,
                   "fg_run: %llu rows had output that is not valid UTF-8\n",
                   static_cast<unsigned long long>(totals_.non_utf8_rows));
    }
  }

  RunTotals& totals() { return totals_; }

 private:
  void Report(const RowFailure& failure) {
    ++totals_.failed_rows;
    progress_.Clear();
    std::fprintf(errors_, "row %llu: %s\n",
                 static_cast<unsigned long long>(failure.row),
                 failure.reason.c_str());
  }

  // Said once, at the first such row, so that a large run does not drown
  // its real errors; Finish gives the count.
  void NoteInvalidUtf8(const Chunk& chunk) {
    if (chunk.non_utf8_rows == 0) return;
    if (totals_.non_utf8_rows == 0) {
      progress_.Clear();
      std::fprintf(errors_,
                   "row %llu: output is not valid UTF-8; its invalid bytes "
                   "are written as \\udcXX escapes\n",
                   static_cast<unsigned long long>(chunk.first_non_utf8_row));
    }
    totals_.non_utf8_rows += chunk.non_utf8_rows;
  }

  std::FILE* output_;
  std::FILE* errors_;
  uint64_t max_failed_rows_;
  bool interactive_;
  ProgressLine& progress_;
  RunTotals totals_;
};

// One run: the reader fills chunks ahead of the workers, the writer takes
// them back in order.
class ChunkPipeline {
 public:
  ChunkPipeline(const RowLayout& layout, std::FILE* input, std::FILE* output,
                std::FILE* errors, const PipelineOptions& options,
                ProgressLine& progress)
      : limits_{options.interactive ? 1 : kLinesPerChunk, kBytesPerChunk},
        // Enough chunks for every thread to hold one while the next ones
        // wait. A person typing rows sees each row's output before typing
        // the next.
        max_in_flight_(options.interactive
                           ? 1
                           : 2 * static_cast<size_t>(options.threads) + 1),
        reader_(input, options.stop),
        progress_(progress),
        writer_(output, errors, MaxFailedRows(options), options.interactive,
                progress),
        workers_(options.threads, layout,
                 options.fail_fast ? &fail_fast_gate_ : nullptr) {}

  RunTotals Run() {
    do {
      ReadAhead();
    } while (!in_flight_.empty() && WriteOldest());
    writer_.Finish();
    writer_.totals().seconds = Seconds();
    writer_.totals().stopped_by_signal = reader_.stopped();
    return writer_.totals();
  }

 private:
  static uint64_t MaxFailedRows(const PipelineOptions& options) {
    if (options.fail_fast) return 0;
    if (options.has_max_errors) return options.max_errors;
    return std::numeric_limits<uint64_t>::max();
  }

  // Submits chunks until enough are in flight or the input ends.
  void ReadAhead() {
    while (!input_done_ && in_flight_.size() < max_in_flight_) {
      std::unique_ptr<Chunk> chunk = SpareChunk();
      if (!FillChunk(reader_, next_row_, limits_, *chunk)) {
        input_done_ = true;
        return;
      }
      next_row_ += chunk->rows();
      workers_.Submit(chunk.get());
      in_flight_.push_back(std::move(chunk));
    }
  }

  // Waits for the oldest chunk and writes it; false when the run stops.
  bool WriteOldest() {
    while (!workers_.WaitDone(in_flight_.front().get(), kProgressTick)) {
      progress_.Update(writer_.totals(), Seconds());
    }
    if (!writer_.Write(*in_flight_.front())) return false;
    progress_.Update(writer_.totals(), Seconds());
    spare_.push_back(std::move(in_flight_.front()));
    in_flight_.pop_front();
    return true;
  }

  // Reuses a written chunk, and with it its buffers' capacity.
  std::unique_ptr<Chunk> SpareChunk() {
    if (spare_.empty()) return std::make_unique<Chunk>();
    std::unique_ptr<Chunk> chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
  }

  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start_)
        .count();
  }

  const std::chrono::steady_clock::time_point start_ =
      std::chrono::steady_clock::now();
  const LineLimits limits_;
  const size_t max_in_flight_;
  LineReader reader_;
  ProgressLine& progress_;
  ChunkWriter writer_;
  std::atomic<uint64_t> fail_fast_gate_{std::numeric_limits<uint64_t>::max()};
  uint64_t next_row_ = 1;
  bool input_done_ = false;
  // Declared before the workers, so that the chunks outlive the threads
  // that may still be working on them.
  std::deque<std::unique_ptr<Chunk>> in_flight_;
  std::vector<std::unique_ptr<Chunk>> spare_;
  ChunkWorkers workers_;
};

}  // namespace

RunTotals RunPipeline(const RowLayout& layout, std::FILE* input,
                      std::FILE* output, std::FILE* errors,
                      const PipelineOptions& options) {
  ProgressLine progress(errors, options.show_progress, options.input_size);
  try {
    return ChunkPipeline(layout, input, output, errors, options, progress)
        .Run();
  } catch (...) {
    progress.Clear();  // the message about to be printed takes its place
    throw;
  }
}

}  // namespace fg_run
