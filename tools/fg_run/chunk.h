// A run of consecutive input lines and everything their rows produced.
//
// The reader fills a chunk, one worker thread processes it, and the writer
// copies its output out in input order. Bounding the lines and bytes per
// chunk, and the chunks in flight, bounds memory whatever the input's size.
#ifndef TOOLS_FG_RUN_CHUNK_H_
#define TOOLS_FG_RUN_CHUNK_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/fg_run/line_reader.h"
#include "tools/fg_run/row_runner.h"

namespace fg_run {

struct RowFailure {
  uint64_t row;        // line number, counted from 1
  std::string reason;
  size_t output_size;  // bytes of the chunk's output before this row's line
};

struct Chunk {
  uint64_t first_row = 1;
  std::string lines;               // the lines as read, '\n' included
  std::vector<size_t> line_ends;   // offset just past each line in `lines`
  std::string output;              // one JSON line per processed row
  std::vector<RowFailure> failures;
  uint64_t non_utf8_rows = 0;      // rows whose output had to be escaped
  uint64_t first_non_utf8_row = 0;
  std::exception_ptr fatal;        // a failure of fg_run itself, not of a row

  size_t rows() const { return line_ends.size(); }
  std::string_view line(size_t i) const {
    const size_t begin = i == 0 ? 0 : line_ends[i - 1];
    size_t end = line_ends[i];
    if (end > begin && lines[end - 1] == '\n') --end;
    return std::string_view(lines).substr(begin, end - begin);
  }
};

// Empties chunk and reads the next lines into it, starting at line number
// first_row. Returns false when the input had no more lines.
bool FillChunk(LineReader& reader, uint64_t first_row, const LineLimits& limits,
               Chunk& chunk);

// Runs every row of the chunk, writing "null" for a failed row. With a
// fail-fast gate (the lowest failed line number seen by any thread, or
// UINT64_MAX) it stops at the chunk's first failure and skips rows after
// a failure already seen, since their output will never be written.
void ProcessChunk(RowRunner& runner, std::atomic<uint64_t>* fail_fast_gate,
                  Chunk& chunk);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_CHUNK_H_
