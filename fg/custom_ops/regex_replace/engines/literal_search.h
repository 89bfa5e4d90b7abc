// engines/: the engines that match rows, one folder each, and what the
// engines that find one match at a time share.
//
// Finds a literal of byte sets (pattern/required_literal.h) in texts: the
// first position at or after a given one where each set matches its byte.
// The set the text is searched for first is the one that looks rarest
// (byte_frequency.h): a single byte goes to memchr; a set SSE2 can test
// sixteen bytes at a time (one byte, both cases of a letter, a range such
// as \d) is tested together with a second such set of the literal, so few
// blocks hold a hit; any other set is looked up byte by byte.
// Every hit is checked against the whole literal before it is reported.
//
// Immutable once built; Find may run on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LITERAL_SEARCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LITERAL_SEARCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class LiteralSearch {
 public:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // `sets` is not empty.
  explicit LiteralSearch(const std::vector<ByteSet>& sets);

  // The first position p >= from where text[p + i] is in sets[i] for every
  // i, or kNotFound.
  std::size_t Find(std::string_view text, std::size_t from) const;
  // Whether the literal lies at `at`.
  bool MatchesAt(std::string_view text, std::size_t at) const;

  std::size_t size() const { return tables_.size(); }

 private:
  // A set SSE2 tests a block at a time: the bytes b with
  // (b & mask) == value, or with b - low (wrapping) <= span.
  struct BlockTest {
    enum class Kind { kMasked, kRange } kind = Kind::kMasked;
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
    std::uint8_t low = 0;
    std::uint8_t span = 0;
    std::size_t index = 0;  // which set of the literal
  };
  enum class Strategy { kNever, kMemchr, kBlocks, kTable };

  static bool AsBlockTest(const ByteSet& set, BlockTest* test);
  std::size_t FindWithMemchr(std::string_view text, std::size_t from) const;
  std::size_t FindWithBlocks(std::string_view text, std::size_t from) const;
  std::size_t FindWithTable(std::string_view text, std::size_t from,
                            std::size_t last) const;

  std::vector<std::array<bool, 256>> tables_;
  Strategy strategy_ = Strategy::kTable;
  std::size_t anchor_ = 0;  // the set searched for first
  unsigned char anchor_byte_ = 0;
  BlockTest first_test_;   // kBlocks: the anchor
  BlockTest second_test_;  // kBlocks: another set, or the anchor again
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LITERAL_SEARCH_H_
