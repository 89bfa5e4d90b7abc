// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Finds a literal of byte sets (pattern/required_literal.h) in texts: the
// first position at or after a given one where each set matches its byte.
// The set the text is searched for first is the one that looks rarest
// (byte_frequency.h): a rare single byte goes to memchr; a set SSE2 can
// test sixteen bytes at a time (one byte, both cases of a letter, a range
// such as \d) is looked for thirty-two positions at a time, and where it
// shows up, tested together with a second such set of the literal (where
// the anchor is common, as a letter in either case is, the two are looked
// for together from the start); a rare set of at most three runs of byte
// values ({H, S}, {R, L}) is looked for thirty-two positions at a time by
// a compare per run; other small sets are tested sixteen at a time by
// byte shuffles where the CPU has SSSE3, the anchor with a second set; any
// other set is looked up byte by byte. Every hit is checked against the
// whole literal (sixteen sets in one SSE2 test) before it is reported.
//
// Immutable once built; Find may run on many threads at once.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_SEARCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_SEARCH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/block_byte_set.h"
#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class LiteralSearch {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // `sets` is not empty.
  explicit LiteralSearch(const std::vector<ByteSet>& sets);

  // The first position p >= from where text[p + i] is in sets[i] for every
  // i, or kNone.
  std::size_t Find(std::string_view text, std::size_t from) const {
    if (text.size() < tables_.size()) return kNone;
    const std::size_t last = text.size() - tables_.size();
    if (from > last) return kNone;
    switch (strategy_) {
      case Strategy::kNever:
        return kNone;
      case Strategy::kMemchr:
        return FindWithMemchr(text, from, last);
      case Strategy::kBlocks:
        return FindWithBlocks(text, from, last);
      case Strategy::kTable:
        return FindWithTable(text, from, last);
      case Strategy::kNibbles:
        return FindWithNibbles(text, from, last);
      case Strategy::kRuns:
        return FindWithRuns(text, from, last);
    }
    return kNone;
  }

  // Whether the literal lies at `at`, with `room` bytes of text from there
  // (at least the literal's size): one SSE2 test for literals of up to
  // sixteen sets, whatever their kind.
  bool MatchesAt(const unsigned char* at, std::size_t room) const;
  // Whether the literal lies at `at`.
  bool MatchesAt(std::string_view text, std::size_t at) const {
    return at <= text.size() && text.size() - at >= tables_.size() &&
           MatchesAt(reinterpret_cast<const unsigned char*>(text.data()) + at,
                     text.size() - at);
  }

  std::size_t size() const { return tables_.size(); }
  // Whether Find passes over many positions per step (memchr, or SSE2
  // blocks), rather than looking a position at a time.
  bool skips_ahead() const {
    return strategy_ == Strategy::kMemchr || strategy_ == Strategy::kBlocks ||
           strategy_ == Strategy::kNibbles || strategy_ == Strategy::kRuns;
  }

 private:
  // A set SSE2 tests a block at a time: the bytes b with
  // (b & mask) == value and b - low (wrapping) <= span, where one of the
  // two conditions is left to always hold.
  struct BlockTest {
    std::uint8_t mask = 0;
    std::uint8_t value = 0;
    std::uint8_t low = 0;
    std::uint8_t span = 0xFF;
    std::size_t index = 0;  // which set of the literal
  };
  enum class Strategy { kNever, kMemchr, kBlocks, kTable, kNibbles, kRuns };

  static bool AsBlockTest(const ByteSet& set, BlockTest* test);
  void PlanLanes(const std::vector<ByteSet>& sets);
  // Sets up kBlocks, first_test_ being the anchor's test; `shares` is
  // SetShare of each set.
  void PlanBlocks(const std::vector<ByteSet>& sets,
                  const std::vector<double>& shares);
  // Each searches the positions from `from` to `last`, the last one with
  // room for the literal; from <= last.
  std::size_t FindWithMemchr(std::string_view text, std::size_t from,
                             std::size_t last) const;
  std::size_t FindWithBlocks(std::string_view text, std::size_t from,
                             std::size_t last) const;
  std::size_t FindWithTable(std::string_view text, std::size_t from,
                            std::size_t last) const;
  // kNibbles: sixteen positions at a time, two sets tested by byte
  // shuffles (SSSE3).
  std::size_t FindWithNibbles(std::string_view text, std::size_t from,
                              std::size_t last) const;
  // kRuns: thirty-two positions at a time, the anchor alone tested as a
  // few runs of byte values (SSE2).
  std::size_t FindWithRuns(std::string_view text, std::size_t from,
                           std::size_t last) const;
  // Sets up kRuns where the anchor is a few runs ({H, S}, {E-F, R}).
  bool PlanRuns(const std::vector<ByteSet>& sets);
  // Sets up kNibbles where the anchor and another set are small sets the
  // shuffles test (two letters that are not one's two cases: {H, S}).
  bool PlanNibbles(const std::vector<ByteSet>& sets,
                   const std::vector<double>& shares);
  // The first position at + k, for the bits k of `bits` from the lowest,
  // where the literal lies in `text` (each with room for it), or kNone.
  std::size_t FirstMatchAmong(std::string_view text, std::size_t at,
                              unsigned bits) const;
  // Whether the sets listed in `checks` match at `at`.
  bool SetsMatch(const unsigned char* at,
                 const std::vector<std::size_t>& checks) const {
    const ByteTable* tables = tables_.data();
    for (const std::size_t* i = checks.data(), *end = i + checks.size();
         i != end; ++i) {
      if (!tables[*i].Contains(at[*i])) return false;
    }
    return true;
  }

  std::vector<ByteTable> tables_;
  // All sets in the order of checking, the rarest-looking first, so that a
  // miss is found early.
  std::vector<std::size_t> checks_;
  // Where sixteen bytes can be loaded: lane i of one SSE2 test checks set i
  // when it is a BlockTest, (b & mask) == value and b - low <= span, with
  // the half of the other kind made to always hold, as are lanes past the
  // literal. The sets no lane checks are listed in lane_misses_.
  std::array<std::uint8_t, 16> lane_mask_{};
  std::array<std::uint8_t, 16> lane_value_{};
  std::array<std::uint8_t, 16> lane_low_{};
  std::array<std::uint8_t, 16> lane_span_{};
  std::vector<std::size_t> lane_misses_;
  Strategy strategy_ = Strategy::kTable;
  std::size_t anchor_ = 0;  // the set searched for first
  unsigned char anchor_byte_ = 0;
  BlockTest first_test_;   // kBlocks: the anchor
  bool anchor_is_range_ = false;  // first_test_ is a range, not a mask
  BlockTest second_test_;  // kBlocks: another set, or the anchor again
  // kBlocks: blocks without both tests' sets lined up are skipped, where
  // the anchor alone is common.
  bool skip_pairs_ = false;
  bool skip_pairs_masked_ = false;  // ... and both are masks, not ranges
  // kBlocks: the two tests' mask, value, low and span, each in all sixteen
  // lanes, ready to load.
  std::array<std::array<std::uint8_t, 16>, 8> block_constants_{};
#ifdef FG_REGEX_REPLACE_SSE2
  // kRuns: the anchor's runs of byte values [low, low + span], the first
  // repeated where there are fewer than three, so that every block makes
  // the same compares; `singles` where each run is one byte (a compare
  // apiece, where a range takes three instructions).
  struct AnchorRuns {
    __m128i low[3];
    __m128i span[3];
    bool singles = true;
  };
  AnchorRuns anchor_runs_;
  // kNibbles: the anchor's set and a second one, at these offsets; on the
  // heap, as a BlockByteSet is large and most searches have none.
  struct NibbleSets {
    BlockByteSet first;
    BlockByteSet second;
    std::size_t first_index = 0;
    std::size_t second_index = 0;
  };
  std::shared_ptr<const NibbleSets> nibbles_;
#endif
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_SEARCH_H_
