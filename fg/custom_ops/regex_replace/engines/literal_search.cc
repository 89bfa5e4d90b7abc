/*
 * Searches texts for a literal given as one ByteSet per position. The constructor builds a
 * 256-entry flag table per set, picks as anchor the set with the smallest SetShare, and fixes one
 * strategy. Find checks bounds and dispatches to that strategy. Each strategy only proposes
 * candidate starts, and MatchesAt confirms each one against every table.
 */
#include "fg/custom_ops/regex_replace/engines/literal_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// Below this share memchr's hits are rare enough that checking each one
// costs less than testing a second set along with every block.
constexpr double kMemchrShare = 0.005;

#if defined(__SSE2__)
// kBlocks is chosen only when this is true, so the scalar FindWithBlocks below is never dispatched
// to.
constexpr bool kHaveBlocks = true;
#else
constexpr bool kHaveBlocks = false;
#endif

}  // namespace

LiteralSearch::LiteralSearch(const std::vector<ByteSet>& sets) {
  // Any share below 2 replaces this, and the strict < keeps the earlier of two sets with equal
  // shares.
  double anchor_share = 2;
  bool any_empty = false;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    std::array<bool, 256> table{};
    for (unsigned b = 0; b < 256; ++b) table[b] = sets[i].Contains(b);
    tables_.push_back(table);
    any_empty = any_empty || sets[i].Empty();
    const double share = SetShare(sets[i]);
    if (share < anchor_share) {
      anchor_share = share;
      anchor_ = i;
    }
  }
  // A set with no members can match no byte, so no text holds the literal.
  if (any_empty) {
    strategy_ = Strategy::kNever;
    return;
  }
  const ByteSet& anchor = sets[anchor_];
  const bool single = anchor.Count() == 1;
  // Set whenever the anchor is one byte, since the memchr fallback at the end needs it too.
  if (single) anchor_byte_ = anchor.Single();
  // A single byte with share 0.003 goes to memchr here; with share 0.05 it is tried as a block
  // test first.
  if (single && anchor_share <= kMemchrShare) {
    strategy_ = Strategy::kMemchr;
    return;
  }
  if (kHaveBlocks && AsBlockTest(anchor, &first_test_)) {
    first_test_.index = anchor_;
    // The second test starts as the anchor, so a literal with no other block-testable set tests
    // the anchor twice.
    second_test_ = first_test_;
    double second_share = 2;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      BlockTest test;
      const double share = SetShare(sets[i]);
      // Picks the rarest other set that is expressible as a block test.
      if (i != anchor_ && share < second_share && AsBlockTest(sets[i], &test)) {
        second_share = share;
        second_test_ = test;
        second_test_.index = i;
      }
    }
    strategy_ = Strategy::kBlocks;
    return;
  }
  strategy_ = single ? Strategy::kMemchr : Strategy::kTable;
}

// {'A','a'} (0x41, 0x61) differ only in bit 5: agree is 0xDF, one bit is free, and the count is 2,
// giving masked 0xDF/0x41. '0'..'9' has 3 free bits but count 10, so it fails that test and passes
// the range test with low 0x30, span 9.
bool LiteralSearch::AsBlockTest(const ByteSet& set, BlockTest* test) {
  const std::size_t count = set.Count();
  if (count == 0) return false;
  // The bits every member shares with the first.
  int first = -1;
  int last = 0;
  unsigned agree = 0xFF;
  for (unsigned b = 0; b < 256; ++b) {
    if (!set.Contains(b)) continue;
    if (first < 0) first = static_cast<int>(b);
    last = static_cast<int>(b);
    agree &= ~(b ^ static_cast<unsigned>(first));
  }
  int free_bits = 0;
  for (unsigned bit = 0; bit < 8; ++bit) free_bits += (agree >> bit & 1) == 0;
  if (count == std::size_t{1} << free_bits) {
    test->kind = BlockTest::Kind::kMasked;
    test->mask = static_cast<std::uint8_t>(agree);
    test->value = static_cast<std::uint8_t>(first & agree);
    return true;
  }
  if (count == static_cast<std::size_t>(last - first + 1)) {
    test->kind = BlockTest::Kind::kRange;
    test->low = static_cast<std::uint8_t>(first);
    test->span = static_cast<std::uint8_t>(last - first);
    return true;
  }
  return false;
}

bool LiteralSearch::MatchesAt(std::string_view text, std::size_t at) const {
  // Also rejects starts too close to the end to hold every set.
  if (at > text.size() || text.size() - at < tables_.size()) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    if (!tables_[i][bytes[i]]) return false;
  }
  return true;
}

std::size_t LiteralSearch::Find(std::string_view text, std::size_t from) const {
  if (text.size() < tables_.size()) return kNotFound;
  // last is the greatest start with room for the whole literal.
  const std::size_t last = text.size() - tables_.size();
  if (from > last) return kNotFound;
  switch (strategy_) {
    case Strategy::kNever:
      return kNotFound;
    case Strategy::kMemchr:
      return FindWithMemchr(text, from);
    case Strategy::kBlocks:
      return FindWithBlocks(text, from);
    case Strategy::kTable:
      return FindWithTable(text, from, last);
  }
  // Reached only if strategy_ holds none of the enumerators.
  return kNotFound;
}

std::size_t LiteralSearch::FindWithMemchr(std::string_view text,
                                          std::size_t from) const {
  const std::size_t last = text.size() - tables_.size();
  while (from <= last) {
    // The window covers anchor bytes for starts from..last: with from 0, last 10 and anchor_ 2, it
    // scans text[2..12].
    const char* hit = static_cast<const char*>(
        std::memchr(text.data() + from + anchor_, anchor_byte_,
                    last - from + 1));
    if (hit == nullptr) return kNotFound;
    const std::size_t at = static_cast<std::size_t>(hit - text.data()) - anchor_;
    if (MatchesAt(text, at)) return at;
    // Resumes one past the rejected start, so a later start is never skipped.
    from = at + 1;
  }
  return kNotFound;
}

std::size_t LiteralSearch::FindWithTable(std::string_view text,
                                         std::size_t from,
                                         std::size_t last) const {
  const std::array<bool, 256>& anchor = tables_[anchor_];
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = from; at <= last; ++at) {
    // The anchor's flag is checked first as a cheap filter before the full comparison.
    if (anchor[bytes[at + anchor_]] && MatchesAt(text, at)) return at;
  }
  return kNotFound;
}

#if defined(__SSE2__)
namespace {

// Builds the same lane tests as InRange and MaskedEquals in simd.h, choosing between them by the
// test's kind.
__m128i Test(const __m128i bytes, std::uint8_t kind_is_range,
             const __m128i mask_or_low, const __m128i value_or_span) {
  if (kind_is_range) {
    const __m128i offset = _mm_sub_epi8(bytes, mask_or_low);
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, value_or_span), offset);
  }
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, mask_or_low), value_or_span);
}

}  // namespace

std::size_t LiteralSearch::FindWithBlocks(std::string_view text,
                                          std::size_t from) const {
  const std::size_t last = text.size() - tables_.size();
  const auto constants = [](const BlockTest& test, __m128i* a, __m128i* b) {
    const bool range = test.kind == BlockTest::Kind::kRange;
    *a = _mm_set1_epi8(static_cast<char>(range ? test.low : test.mask));
    *b = _mm_set1_epi8(static_cast<char>(range ? test.span : test.value));
    return static_cast<std::uint8_t>(range);
  };
  __m128i a1, b1, a2, b2;
  const std::uint8_t range1 = constants(first_test_, &a1, &b1);
  const std::uint8_t range2 = constants(second_test_, &a2, &b2);
  // Offsetting by each set's index makes lane j of the block at at test text[at + j + index].
  const char* first = text.data() + first_test_.index;
  const char* second = text.data() + second_test_.index;
  std::size_t at = from;
  // Every position of a block has the whole literal's room before the end.
  for (; at <= last && last - at >= 15; at += 16) {
    const __m128i hits = _mm_and_si128(
        Test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + at)),
             range1, a1, b1),
        Test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(second + at)),
             range2, a2, b2));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hits));
    // Bits are visited lowest first, so the first confirmed candidate is the earliest start.
    while (bits != 0) {
      const std::size_t candidate =
          at + static_cast<unsigned>(__builtin_ctz(bits));
      if (MatchesAt(text, candidate)) return candidate;
      bits &= bits - 1;
    }
  }
  // The fewer than 16 starts left go through the table.
  return FindWithTable(text, at, last);
}
#else
std::size_t LiteralSearch::FindWithBlocks(std::string_view text,
                                          std::size_t from) const {
  // Never dispatched to, since kBlocks needs kHaveBlocks.
  return FindWithTable(text, from, text.size() - tables_.size());
}
#endif

}  // namespace regex_replace_internal
}  // namespace fg
