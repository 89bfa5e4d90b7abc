// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Writes one rewrite result into a std::string in a single pass.
//
// The string is sized once, for the text as long as it came in, and grows
// geometrically only when replacements longer than their matches outrun that.
// Hot loops keep the write cursor in a local `char*` (a member would have to
// be reloaded after every byte stored through a char pointer) and hand it
// back to Reserve and Finish.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_OUTPUT_BUFFER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string>

#include "fg/custom_ops/regex_replace/engines/common/string_length.h"

namespace fg {
namespace regex_replace_internal {

// Sets out's size to `size`; bytes past the old size are left as they are
// (string_length.h), for the caller to write over. A call only where it
// grows past the string's capacity.
inline void SetSize(std::string* out, size_t size) {
  SetLengthUnwrittenInline(out, size);
}

class OutputBuffer {
 public:
  // Writes over all of `*out`, whose size is the starting capacity (sized by
  // the caller at construction, which is cheaper than a later resize).
  explicit OutputBuffer(std::string* out)
      : out_(out), limit_(out->data() + out->size()) {}

  char* begin() { return out_->data(); }

  // A cursor equivalent to `cursor` with at least `bytes` of room after it.
  char* Reserve(char* cursor, size_t bytes) {
    if (static_cast<size_t>(limit_ - cursor) >= bytes) return cursor;
    return Grow(cursor, bytes);
  }

  // Trims the string to what was written up to `cursor`.
  void Finish(char* cursor) { out_->erase(cursor - out_->data()); }

 private:
  char* Grow(char* cursor, size_t bytes) {
    const size_t used = cursor - out_->data();
    size_t capacity = out_->size() * 2;
    if (capacity < used + bytes) capacity = used + bytes;
    SetSize(out_, capacity);
    limit_ = out_->data() + capacity;
    return out_->data() + used;
  }

  std::string* out_;
  char* limit_;
};

// Copies `size` bytes to `cursor` (room already reserved); returns the
// advanced cursor. `from` may be null when `size` is 0.
inline char* CopyBytes(char* cursor, const char* from, size_t size) {
  // Gaps and replacements are mostly a few bytes long, where a call to
  // memcpy costs more than the copy: up to 16 bytes are moved by two
  // fixed-size, possibly overlapping, loads and stores.
  if (size > 16) {
    std::memcpy(cursor, from, size);
  } else if (size >= 8) {
    std::memcpy(cursor, from, 8);
    std::memcpy(cursor + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(cursor, from, 4);
    std::memcpy(cursor + size - 4, from + size - 4, 4);
  } else if (size >= 2) {
    std::memcpy(cursor, from, 2);
    std::memcpy(cursor + size - 2, from + size - 2, 2);
  } else if (size == 1) {
    *cursor = *from;
  }
  return cursor + size;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_OUTPUT_BUFFER_H_
