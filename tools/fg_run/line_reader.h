// Reads an input stream line by line, lines of any length and any bytes.
#ifndef TOOLS_FG_RUN_LINE_READER_H_
#define TOOLS_FG_RUN_LINE_READER_H_

#include <cstdio>
#include <string>

namespace fg_run {

class LineReader {
 public:
  explicit LineReader(std::FILE* in) : in_(in) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Appends the next line, without its '\n', to text. A last line without
  // '\n' is a line; the '\n' that ends the input does not start another.
  // Returns false at the end of the input. Throws FatalError on a read
  // error.
  bool ReadLine(std::string& text);

 private:
  std::FILE* in_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_LINE_READER_H_
