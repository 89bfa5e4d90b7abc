// Reads an input stream in blocks and hands it out as whole lines, lines of
// any length and any bytes.
//
// One read(2) brings in many lines at once, so a thread that feeds workers
// spends little time per line. A read returns what is there, so input
// typed at a terminal or trickling through a pipe is handed out as soon as
// a whole line has arrived, never held back to fill a block.
#ifndef TOOLS_FG_RUN_LINE_READER_H_
#define TOOLS_FG_RUN_LINE_READER_H_

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace fg_run {

struct LineLimits {
  size_t max_lines;
  size_t max_bytes;  // no line is added once the lines reach this size
};

class LineReader {
 public:
  // Reads the stream's file descriptor directly: nothing may have been
  // read from the stream through stdio before.
  // stop: when it holds a non-zero value, the reader hands out no more
  // lines, checked before each read and at least every 200 ms while a
  // read waits for input.
  explicit LineReader(std::FILE* in, const std::atomic<int>* stop = nullptr);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Replaces bytes with the next lines as they stand in the input, '\n'
  // included, and ends with the offset just past each line. A last line
  // without '\n' is a line; the '\n' that ends the input does not start
  // another. A line longer than max_bytes is still handed out whole.
  // Returns false at the end of the input. Throws FatalError on a read
  // error. Once stopped, the lines already read are handed out, but not a
  // last line whose '\n' has not arrived: it may be cut.
  bool ReadLines(const LineLimits& limits, std::string& bytes,
                 std::vector<size_t>& ends);

 private:
  // Appends what one read gives to bytes; false at the end of the input.
  bool Refill(std::string& bytes);

 public:
  // True once the stop flag ended the input.
  bool stopped() const { return stopped_; }

 private:
  const int fd_;
  const std::atomic<int>* const stop_;
  bool stopped_ = false;
  std::string pending_;  // read, but past the last line handed out
  bool at_end_ = false;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_LINE_READER_H_
