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
  ChunkWriter(std::FILE* output, std::FILE* errors, bool fail_fast,
              bool interactive, ProgressLine& progress)
      : output_(output), errors_(errors), fail_fast_(fail_fast),
        interactive_(interactive), progress_(progress) {}

  // Returns false when the run must stop here (fail-fast).
  bool Write(const Chunk& chunk) {
    if (chunk.fatal) std::rethrow_exception(chunk.fatal);
    if (fail_fast_ && !chunk.failures.empty()) {
      const RowFailure& failure = chunk.failures.front();
      fg_run::Write(output_, chunk.output.data(), failure.output_size);
      totals_.rows += failure.row - chunk.first_row + 1;
      Report(failure);
      return false;
    }
    fg_run::Write(output_, chunk.output.data(), chunk.output.size());
    if (interactive_) std::fflush(output_);
    totals_.rows += chunk.rows();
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
  bool fail_fast_;
  bool interactive_;
  ProgressLine& progress_;
  RunTotals totals_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

RunTotals RunChunks(fg::IFeatureOP& op, std::FILE* input, std::FILE* output,
                    std::FILE* errors, const PipelineOptions& options,
                    ProgressLine& progress) {
  const auto start = std::chrono::steady_clock::now();
  const ChunkLimits limits{options.interactive ? 1 : kLinesPerChunk,
                           kBytesPerChunk};
  // Enough chunks for every thread to hold one while the next ones wait. A
  // person typing rows sees each row's output before typing the next.
  const size_t max_in_flight =
      options.interactive ? 1 : 2 * static_cast<size_t>(options.threads) + 1;

  LineReader reader(input);
  ChunkWriter writer(output, errors, options.fail_fast, options.interactive,
                     progress);
  std::atomic<uint64_t> fail_fast_gate{std::numeric_limits<uint64_t>::max()};

  // Declared before the workers so that they outlive the threads.
  std::deque<std::unique_ptr<Chunk>> in_flight;
  std::vector<std::unique_ptr<Chunk>> spare;
  ChunkWorkers workers(options.threads, op, options.output_kind,
                       options.fail_fast ? &fail_fast_gate : nullptr);

  uint64_t next_row = 1;
  bool input_done = false;
  for (;;) {
    while (!input_done && in_flight.size() < max_in_flight) {
      std::unique_ptr<Chunk> chunk;
      if (spare.empty()) {
        chunk = std::make_unique<Chunk>();
      } else {
        chunk = std::move(spare.back());
        spare.pop_back();
      }
      if (!FillChunk(reader, next_row, limits, *chunk)) {
        input_done = true;
        break;
      }
      next_row += chunk->rows();
      workers.Submit(chunk.get());
      in_flight.push_back(std::move(chunk));
    }
    if (in_flight.empty()) break;
    while (!workers.WaitDone(in_flight.front().get(), kProgressTick)) {
      progress.Update(writer.totals().rows, SecondsSince(start));
    }
    if (!writer.Write(*in_flight.front())) break;
    progress.Update(writer.totals().rows, SecondsSince(start));
    spare.push_back(std::move(in_flight.front()));
    in_flight.pop_front();
  }
  writer.Finish();
  writer.totals().seconds = SecondsSince(start);
  return writer.totals();
}

}  // namespace

RunTotals RunPipeline(fg::IFeatureOP& op, std::FILE* input, std::FILE* output,
                      std::FILE* errors, const PipelineOptions& options) {
  ProgressLine progress(errors, options.show_progress);
  try {
    return RunChunks(op, input, output, errors, options, progress);
  } catch (...) {
    progress.Clear();  // the message about to be printed takes its place
    throw;
  }
}

}  // namespace fg_run
