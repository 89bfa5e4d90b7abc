/*
 * Fills a chunk with the next input lines and runs each of its rows, recording failures and
 * non-UTF-8 rows. A shared fail-fast gate lets threads lower the gate to the smallest failed row
 * and stop past it.
 */
#include "tools/fg_run/chunk.h"

namespace fg_run {
namespace {

// Lowers the gate only when row is smaller; a failed compare_exchange reloads current, so the loop
// ends once any thread holds an equal or lower row.
void LowerTo(std::atomic<uint64_t>& gate, uint64_t row) {
  uint64_t current = gate.load();
  while (row < current && !gate.compare_exchange_weak(current, row)) {
  }
}

}  // namespace

bool FillChunk(LineReader& reader, uint64_t first_row, const LineLimits& limits,
               Chunk& chunk) {
  chunk.first_row = first_row;
  chunk.output.clear();
  chunk.failures.clear();
  chunk.non_utf8_rows = 0;
  chunk.first_non_utf8_row = 0;
  chunk.fatal = nullptr;
  return reader.ReadLines(limits, chunk.lines, chunk.line_ends);
}

void ProcessChunk(RowRunner& runner, std::atomic<uint64_t>* fail_fast_gate,
                  Chunk& chunk) {
  for (size_t i = 0; i < chunk.rows(); ++i) {
    const uint64_t row = chunk.first_row + i;
    if (fail_fast_gate != nullptr && row > fail_fast_gate->load()) return;
    const size_t output_size = chunk.output.size();
    RowResult result = runner.Run(chunk.line(i), chunk.output);
    if (!result.valid_utf8) {
      // The post-increment makes only the chunk's first non-UTF-8 row record its number.
      if (chunk.non_utf8_rows++ == 0) chunk.first_non_utf8_row = row;
    }
    if (!result.ok) {
      if (!result.line_written) {
        chunk.output.resize(output_size);  // drop a line cut short by a throw
        chunk.output += "null\n";
      }
      chunk.failures.push_back({row, std::move(result.error), output_size});
      if (fail_fast_gate != nullptr) {
        LowerTo(*fail_fast_gate, row);
        return;
      }
    }
  }
}

}  // namespace fg_run
