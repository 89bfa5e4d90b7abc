// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Up to eight bytes near a text's end as one word, without reading past
// them: two loads of the first and the last 4 (or 2) bytes, overlapping,
// the last shifted into place. A copy to memory and a load of it back
// would wait on the stores, and a loop over the bytes costs more than
// what the word is read for (a word lookup, a literal's test).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SHORT_LOAD_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SHORT_LOAD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fg {
namespace regex_replace_internal {

// The `size` bytes at `at` (size <= 8) in memory order, as an 8-byte copy
// of them followed by zeros would read, zeros above. Reads only those
// bytes.
__attribute__((always_inline)) inline std::uint64_t LoadUpTo8(
    const void* at, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  std::uint64_t word = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (size >= 8) {
    std::memcpy(&word, bytes, 8);
  } else if (size >= 4) {
    std::uint32_t first, last;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + size - 4, 4);
    word = first | (std::uint64_t{last} << (8 * (size - 4)));
  } else if (size >= 2) {
    std::uint16_t first, last;
    std::memcpy(&first, bytes, 2);
    std::memcpy(&last, bytes + size - 2, 2);
    word = first | (std::uint64_t{last} << (8 * (size - 2)));
  } else if (size == 1) {
    word = bytes[0];
  }
#else
  unsigned char copy[8] = {};
  for (std::size_t i = 0; i < size && i < 8; ++i) copy[i] = bytes[i];
  std::memcpy(&word, copy, 8);
#endif
  return word;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_SHORT_LOAD_H_
