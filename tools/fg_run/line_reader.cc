#include "tools/fg_run/line_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/fg_run/fatal_error.h"

namespace fg_run {

LineReader::~LineReader() { std::free(buffer_); }

bool LineReader::ReadLine(std::string& text) {
  errno = 0;
  const ssize_t length = getline(&buffer_, &capacity_, in_);
  if (length < 0) {
    if (std::ferror(in_)) {
      throw FatalError(std::string("cannot read input: ") +
                               std::strerror(errno));
    }
    return false;
  }
  const bool has_newline = length > 0 && buffer_[length - 1] == '\n';
  text.append(buffer_, has_newline ? length - 1 : length);
  return true;
}

}  // namespace fg_run
