#include "fg/custom_ops/regex_replace/engines/common/literal_search.h"

#include <algorithm>
#include <cstring>

#include "fg/custom_ops/regex_replace/engines/common/short_load.h"
#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// Below this share memchr's hits are rare enough that checking each one
// costs less than testing a second set along with every block.
constexpr double kMemchrShare = 0.005;
// At most this share of the anchor, a set no mask or range serves is
// searched for by its runs of byte values or by byte shuffles.
constexpr double kNibbleAnchorShare = 1.0 / 64;
// At most this many runs, the anchor's compares cost less than a pair of
// shuffles with the second set's (which, SSE having no three-operand
// forms, take copies of their tables too): {H, S} or {E-F} alone are
// about half the instructions a block.
constexpr std::size_t kMaxAnchorRuns = 3;
// Above this share of the anchor, blocks are skipped by two sets at once.
constexpr double kPairSkipShare = 1.0 / 256;

#ifdef FG_REGEX_REPLACE_SSE2
constexpr bool kHaveBlocks = true;
#else
constexpr bool kHaveBlocks = false;
#endif

}  // namespace

LiteralSearch::LiteralSearch(const std::vector<ByteSet>& sets) {
  double anchor_share = 2;
  bool any_empty = false;
  std::vector<double> shares;
  shares.reserve(sets.size());
  tables_.reserve(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    tables_.emplace_back(sets[i]);
    any_empty = any_empty || sets[i].Empty();
    shares.push_back(SetShare(sets[i]));
    if (shares[i] < anchor_share) {
      anchor_share = shares[i];
      anchor_ = i;
    }
  }
  for (std::size_t i = 0; i < sets.size(); ++i) checks_.push_back(i);
  std::stable_sort(checks_.begin(), checks_.end(),
                   [&shares](std::size_t a, std::size_t b) {
                     return shares[a] < shares[b];
                   });
  PlanLanes(sets);
  if (any_empty) {
    strategy_ = Strategy::kNever;
    return;
  }
  const ByteSet& anchor = sets[anchor_];
  const bool single = anchor.Count() == 1;
  if (single) anchor_byte_ = anchor.Single();
  if (single && anchor_share <= kMemchrShare) {
    strategy_ = Strategy::kMemchr;
    return;
  }
  if (kHaveBlocks && AsBlockTest(anchor, &first_test_)) {
    PlanBlocks(sets, shares);
    return;
  }
  // Shuffles only for an anchor rare in ordinary text: where it is common
  // (two common letters, {g, a}), a search that skips ahead would stop at
  // most blocks, and where the guess is wrong (DNA, all four letters
  // common) would make callers prefer it to their own scan.
  if (!single && anchor_share <= kNibbleAnchorShare &&
      (PlanRuns(sets) || PlanNibbles(sets, shares))) {
    return;
  }
  strategy_ = single ? Strategy::kMemchr : Strategy::kTable;
}

bool LiteralSearch::PlanRuns(const std::vector<ByteSet>& sets) {
#ifdef FG_REGEX_REPLACE_SSE2
  const ByteSet& set = sets[anchor_];
  std::size_t count = 0;
  unsigned lows[kMaxAnchorRuns];
  unsigned spans[kMaxAnchorRuns];
  for (unsigned b = set.Contains(0) ? 0 : set.NextAfter(0); b < 256;
       b = set.NextAfter(static_cast<unsigned char>(b))) {
    if (count > 0 && lows[count - 1] + spans[count - 1] + 1 == b) {
      ++spans[count - 1];
      continue;
    }
    if (count == kMaxAnchorRuns) return false;
    lows[count] = b;
    spans[count] = 0;
    ++count;
  }
  for (std::size_t i = 0; i < kMaxAnchorRuns; ++i) {
    const std::size_t run = i < count ? i : 0;
    anchor_runs_.low[i] = _mm_set1_epi8(static_cast<char>(lows[run]));
    anchor_runs_.span[i] = _mm_set1_epi8(static_cast<char>(spans[run]));
    anchor_runs_.singles = anchor_runs_.singles && spans[run] == 0;
  }
  strategy_ = Strategy::kRuns;
  return true;
#else
  (void)sets;
  return false;
#endif
}

bool LiteralSearch::PlanNibbles(const std::vector<ByteSet>& sets,
                                const std::vector<double>& shares) {
#ifdef FG_REGEX_REPLACE_SSE2
  if (!CpuHasSsse3()) return false;
  auto nibbles = std::make_shared<NibbleSets>();
  nibbles->first = BlockByteSet(sets[anchor_]);
  if (!nibbles->first.nibbles_usable()) return false;
  nibbles->first_index = anchor_;
  nibbles->second = nibbles->first;
  nibbles->second_index = anchor_;
  double second_share = 2;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    if (i == anchor_ || shares[i] >= second_share) continue;
    BlockByteSet candidate(sets[i]);
    if (!candidate.nibbles_usable()) continue;
    second_share = shares[i];
    nibbles->second = candidate;
    nibbles->second_index = i;
  }
  nibbles_ = std::move(nibbles);
  strategy_ = Strategy::kNibbles;
  return true;
#else
  (void)sets;
  (void)shares;
  return false;
#endif
}

void LiteralSearch::PlanBlocks(const std::vector<ByteSet>& sets,
                               const std::vector<double>& shares) {
  strategy_ = Strategy::kBlocks;
  first_test_.index = anchor_;
  anchor_is_range_ = first_test_.span != 0xFF;
  // The second test: the rarest-looking other set SSE2 can test, or the
  // anchor again.
  second_test_ = first_test_;
  double second_share = 2;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    BlockTest test;
    const double share = shares[i];
    if (i != anchor_ && share < second_share && AsBlockTest(sets[i], &test)) {
      second_share = share;
      second_test_ = test;
      second_test_.index = i;
    }
  }
  // An anchor found once in 256 bytes already stops the skip at one block
  // of 32 in eight, and a letter of an icase name (either case, 1-2% of
  // prose) at nearly every other.
  skip_pairs_ = second_test_.index != first_test_.index &&
                shares[anchor_] > kPairSkipShare;
  skip_pairs_masked_ =
      skip_pairs_ && first_test_.span == 0xFF && second_test_.span == 0xFF;
  const BlockTest* tests[] = {&first_test_, &second_test_};
  for (int t = 0; t < 2; ++t) {
    block_constants_[4 * t].fill(tests[t]->mask);
    block_constants_[4 * t + 1].fill(tests[t]->value);
    block_constants_[4 * t + 2].fill(tests[t]->low);
    block_constants_[4 * t + 3].fill(tests[t]->span);
  }
}

void LiteralSearch::PlanLanes(const std::vector<ByteSet>& sets) {
  lane_span_.fill(0xFF);
  for (const std::size_t i : checks_) {
    BlockTest test;
    if (i >= lane_mask_.size() || !AsBlockTest(sets[i], &test)) {
      lane_misses_.push_back(i);
      continue;
    }
    lane_mask_[i] = test.mask;
    lane_value_[i] = test.value;
    lane_low_[i] = test.low;
    lane_span_[i] = test.span;
  }
}

bool LiteralSearch::AsBlockTest(const ByteSet& set, BlockTest* test) {
  const std::size_t count = set.Count();
  if (count == 0) return false;
  // The bits every member shares with the first; member by member, as
  // literals of classes ask this of each of their sets.
  const int first = set.Single();
  int last = first;
  unsigned agree = 0xFF;
  for (unsigned b = set.NextAfter(static_cast<unsigned char>(first)); b < 256;
       b = set.NextAfter(static_cast<unsigned char>(b))) {
    last = static_cast<int>(b);
    agree &= ~(b ^ static_cast<unsigned>(first));
  }
  int free_bits = 0;
  for (unsigned bit = 0; bit < 8; ++bit) free_bits += (agree >> bit & 1) == 0;
  if (count == std::size_t{1} << free_bits) {
    test->mask = static_cast<std::uint8_t>(agree);
    test->value = static_cast<std::uint8_t>(first & agree);
    return true;
  }
  if (count == static_cast<std::size_t>(last - first + 1)) {
    test->low = static_cast<std::uint8_t>(first);
    test->span = static_cast<std::uint8_t>(last - first);
    return true;
  }
  return false;
}

std::size_t LiteralSearch::FindWithMemchr(std::string_view text,
                                          std::size_t from,
                                          std::size_t last) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (from <= last) {
    const auto* hit = static_cast<const unsigned char*>(
        std::memchr(bytes + from + anchor_, anchor_byte_, last - from + 1));
    if (hit == nullptr) return kNone;
    const std::size_t at = static_cast<std::size_t>(hit - bytes) - anchor_;
    if (MatchesAt(bytes + at, text.size() - at)) return at;
    from = at + 1;
  }
  return kNone;
}

std::size_t LiteralSearch::FindWithTable(std::string_view text,
                                         std::size_t from,
                                         std::size_t last) const {
  const ByteTable& anchor = tables_[anchor_];
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = from; at <= last; ++at) {
    if (anchor.Contains(bytes[at + anchor_]) &&
        MatchesAt(bytes + at, text.size() - at)) {
      return at;
    }
  }
  return kNone;
}

#ifdef FG_REGEX_REPLACE_SSE2
namespace {

__m128i Load(const std::uint8_t* bytes) { return LoadBlock(bytes); }

template <class Word>
Word LoadWord(const std::uint8_t* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The `size` bytes at `at`, size < 16, in the low lanes, the others
// unspecified: loads of the first and the last bytes, overlapping, put
// together in registers (short_load.h).
__m128i LoadShort(const std::uint8_t* at, std::size_t size) {
  if (size >= 8) {
    const std::uint64_t last = LoadWord<std::uint64_t>(at + size - 8);
    // Bytes 8 on in the low lanes of the high half; two shifts, each under
    // 64, where size is 8.
    const std::uint64_t high = (last >> 8) >> (8 * (15 - size));
    return _mm_set_epi64x(static_cast<long long>(high),
                          static_cast<long long>(LoadWord<std::uint64_t>(at)));
  }
  return _mm_set_epi64x(0, static_cast<long long>(LoadUpTo8(at, size)));
}

// Lane by lane, 0xFF where (byte & mask) == value and byte - low <= span.
__m128i Test(const __m128i bytes, const __m128i mask, const __m128i value,
             const __m128i low, const __m128i span) {
  return _mm_and_si128(MaskedEquals(bytes, mask, value),
                       InRange(bytes, low, span));
}

// A BlockTest's constants, four rows of sixteen lanes.
struct BlockConstants {
  explicit BlockConstants(const std::array<std::uint8_t, 16>* rows)
      : mask(Load(rows[0].data())),
        value(Load(rows[1].data())),
        low(Load(rows[2].data())),
        span(Load(rows[3].data())) {}

  __m128i Test(const __m128i bytes) const {
    return regex_replace_internal::Test(bytes, mask, value, low, span);
  }

  __m128i mask, value, low, span;
};

// The first block of 32 positions from `at` on where the anchor test
// (bytes & mask) == value holds at `anchor` + the position, or the first
// position from which fewer than 32 lie before `last`. The common case on
// long texts, where the anchor is rare: one half of the test, two loads per
// 32 positions.
std::size_t SkipMasked(const unsigned char* anchor, std::size_t at,
                       std::size_t last, const BlockConstants& test) {
  for (; at <= last && last - at >= 31; at += 32) {
    const __m128i hits =
        _mm_or_si128(MaskedEquals(Load(anchor + at), test.mask, test.value),
                     MaskedEquals(Load(anchor + at + 16), test.mask,
                                  test.value));
    if (LaneBits(hits) != 0) break;
  }
  return at;
}

// The same for both tests at once, the second at `second` + the position:
// where the anchor alone turns up every few dozen bytes (a letter in
// either case, as icase names have), a block stops only where two bytes of
// the literal line up, at the cost of two more loads and tests.
std::size_t SkipPair(const unsigned char* anchor, const unsigned char* second,
                     std::size_t at, std::size_t last,
                     const BlockConstants& first_test,
                     const BlockConstants& second_test) {
  for (; at <= last && last - at >= 31; at += 32) {
    const __m128i low = _mm_and_si128(first_test.Test(Load(anchor + at)),
                                      second_test.Test(Load(second + at)));
    const __m128i high =
        _mm_and_si128(first_test.Test(Load(anchor + at + 16)),
                      second_test.Test(Load(second + at + 16)));
    if (LaneBits(_mm_or_si128(low, high)) != 0) break;
  }
  return at;
}

// The same where both tests are (bytes & mask) == value, half the work.
std::size_t SkipPairMasked(const unsigned char* anchor,
                           const unsigned char* second, std::size_t at,
                           std::size_t last, const BlockConstants& first_test,
                           const BlockConstants& second_test) {
  for (; at <= last && last - at >= 31; at += 32) {
    const __m128i low = _mm_and_si128(
        MaskedEquals(Load(anchor + at), first_test.mask, first_test.value),
        MaskedEquals(Load(second + at), second_test.mask, second_test.value));
    const __m128i high =
        _mm_and_si128(MaskedEquals(Load(anchor + at + 16), first_test.mask,
                                   first_test.value),
                      MaskedEquals(Load(second + at + 16), second_test.mask,
                                   second_test.value));
    if (LaneBits(_mm_or_si128(low, high)) != 0) break;
  }
  return at;
}

// The same for a range test, byte - low <= span.
std::size_t SkipRange(const unsigned char* anchor, std::size_t at,
                      std::size_t last, const BlockConstants& test) {
  for (; at <= last && last - at >= 31; at += 32) {
    const __m128i hits =
        _mm_or_si128(InRange(Load(anchor + at), test.low, test.span),
                     InRange(Load(anchor + at + 16), test.low, test.span));
    if (LaneBits(hits) != 0) break;
  }
  return at;
}

}  // namespace
#endif

std::size_t LiteralSearch::FirstMatchAmong(std::string_view text,
                                           std::size_t at,
                                           unsigned bits) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (; bits != 0; bits &= bits - 1) {
    const std::size_t candidate =
        at + static_cast<unsigned>(__builtin_ctz(bits));
    if (MatchesAt(bytes + candidate, text.size() - candidate)) return candidate;
  }
  return kNone;
}

bool LiteralSearch::MatchesAt(const unsigned char* at, std::size_t room) const {
#ifdef FG_REGEX_REPLACE_SSE2
  if (tables_.size() <= 16) {
    // Near the end of the text only the literal's bytes are read, so that
    // no load reaches past the text; the lanes past the literal hold anyway.
    const __m128i bytes = room < 16 ? LoadShort(at, tables_.size()) : Load(at);
    const __m128i hits = Test(bytes, Load(lane_mask_.data()),
                              Load(lane_value_.data()), Load(lane_low_.data()),
                              Load(lane_span_.data()));
    return LaneBits(hits) == 0xFFFF && SetsMatch(at, lane_misses_);
  }
#endif
  (void)room;
  return SetsMatch(at, checks_);
}

#ifdef FG_REGEX_REPLACE_SSE2
std::size_t LiteralSearch::FindWithBlocks(std::string_view text,
                                          std::size_t from,
                                          std::size_t last) const {
  const BlockConstants first(&block_constants_[0]);
  const BlockConstants second(&block_constants_[4]);
  // Bit k: the two sets hold at base + k.
  const auto hits = [&](const unsigned char* base) {
    return LaneBits(
        _mm_and_si128(first.Test(Load(base + first_test_.index)),
                      second.Test(Load(base + second_test_.index))));
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto first_match = [&](std::size_t at, unsigned bits) {
    return FirstMatchAmong(text, at, bits);
  };
  const unsigned char* anchor = bytes + first_test_.index;
  std::size_t at = from;
  // Every position of a block has the whole literal's room before the end.
  for (; at <= last && last - at >= 15; at += 16) {
    at = skip_pairs_masked_
             ? SkipPairMasked(anchor, bytes + second_test_.index, at, last,
                              first, second)
         : skip_pairs_ ? SkipPair(anchor, bytes + second_test_.index, at, last,
                                  first, second)
         : anchor_is_range_ ? SkipRange(anchor, at, last, first)
                            : SkipMasked(anchor, at, last, first);
    if (at > last || last - at < 15) break;
    const std::size_t found = first_match(at, hits(bytes + at));
    if (found != kNone) return found;
  }
  if (at > last) return kNone;
  if (tables_.size() > 16) return FindWithTable(text, at, last);
  // The last positions, fewer than sixteen, in a copy padded so that the
  // loads stay inside it; bits past `last` are dropped.
  std::uint8_t tail[48] = {};
  std::memcpy(tail, bytes + at, text.size() - at);
  return first_match(at, hits(tail) & ((2u << (last - at)) - 1));
}

namespace {

// Bit k: both sets hold, the first at base + first_index + k and the
// second at base + second_index + k.
__attribute__((target("ssse3"))) unsigned NibbleHits(
    const unsigned char* base, const BlockByteSet& first,
    std::size_t first_index, const BlockByteSet& second,
    std::size_t second_index) {
  return first.MembersByNibbles(Load(base + first_index)) &
         second.MembersByNibbles(Load(base + second_index));
}

// The first block of 32 positions from `at` on where NibbleHits has a bit
// in either half, with *bits those of the 32 (bit k: at + k), or the first
// position from which fewer than 32 lie before `last`: the loop in one
// function of SSSE3 code, so that the tests are inlined, and the four
// tests combined as lanes before one LaneBits.
__attribute__((target("ssse3"))) std::size_t SkipNibbles(
    const unsigned char* bytes, std::size_t at, std::size_t last,
    const BlockByteSet& first, std::size_t first_index,
    const BlockByteSet& second, std::size_t second_index, unsigned* bits) {
  const unsigned char* first_bytes = bytes + first_index;
  const unsigned char* second_bytes = bytes + second_index;
  for (; at <= last && last - at >= 31; at += 32) {
    const __m128i low_misses =
        _mm_or_si128(first.OutsideByNibbles(Load(first_bytes + at)),
                     second.OutsideByNibbles(Load(second_bytes + at)));
    const __m128i high_misses =
        _mm_or_si128(first.OutsideByNibbles(Load(first_bytes + at + 16)),
                     second.OutsideByNibbles(Load(second_bytes + at + 16)));
    if (LaneBits(_mm_and_si128(low_misses, high_misses)) != 0xFFFF) {
      *bits = ~(LaneBits(low_misses) | LaneBits(high_misses) << 16);
      break;
    }
  }
  return at;
}

}  // namespace

std::size_t LiteralSearch::FindWithNibbles(std::string_view text,
                                           std::size_t from,
                                           std::size_t last) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto first_match = [&](std::size_t at, unsigned bits) {
    return FirstMatchAmong(text, at, bits);
  };
  const NibbleSets& sets = *nibbles_;
  std::size_t at = from;
  // Every position of a block has the whole literal's room before the end:
  // blocks of 32 where as many are left, then one of 16.
  while (at <= last && last - at >= 15) {
    unsigned bits = 0;
    at = SkipNibbles(bytes, at, last, sets.first, sets.first_index,
                     sets.second, sets.second_index, &bits);
    if (at > last || last - at < 15) break;
    std::size_t span = 32;
    if (last - at < 31) {
      bits = NibbleHits(bytes + at, sets.first, sets.first_index, sets.second,
                        sets.second_index);
      span = 16;
    }
    const std::size_t found = first_match(at, bits);
    if (found != kNone) return found;
    at += span;
  }
  if (at > last) return kNone;
  if (tables_.size() > 16) return FindWithTable(text, at, last);
  // The last positions, fewer than sixteen, in a copy padded so that the
  // loads stay inside it; bits past `last` are dropped.
  std::uint8_t tail[48] = {};
  std::memcpy(tail, bytes + at, text.size() - at);
  return first_match(at, NibbleHits(tail, sets.first, sets.first_index,
                                    sets.second, sets.second_index) &
                             ((2u << (last - at)) - 1));
}
namespace {

// Lanes where the byte is in one of the runs: kSingles, each one byte.
template <bool kSingles>
__m128i InRuns(__m128i bytes, const __m128i* low, const __m128i* span) {
  if (kSingles) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, low[0]),
                                     _mm_cmpeq_epi8(bytes, low[1])),
                        _mm_cmpeq_epi8(bytes, low[2]));
  }
  return _mm_or_si128(_mm_or_si128(InRange(bytes, low[0], span[0]),
                                   InRange(bytes, low[1], span[1])),
                      InRange(bytes, low[2], span[2]));
}

// The positions from `from` to `last` where the anchor's runs hold at
// `anchor` + the position, 32 at a time while as many are left, then 16;
// calls `found(at, bits)` for each block with hits (bit k: at + k), until
// it returns true. Returns the position it stopped at, or
// the first from which fewer than 16 lie before `last`.
template <bool kSingles, class Found>
std::size_t ScanRuns(const unsigned char* anchor, std::size_t at,
                     std::size_t last, const __m128i* low, const __m128i* span,
                     Found found) {
  while (at <= last && last - at >= 15) {
    if (last - at >= 31) {
      const unsigned bits =
          LaneBits(InRuns<kSingles>(Load(anchor + at), low, span)) |
          LaneBits(InRuns<kSingles>(Load(anchor + at + 16), low, span)) << 16;
      if (bits != 0 && found(at, bits)) return at;
      at += 32;
      continue;
    }
    const unsigned bits =
        LaneBits(InRuns<kSingles>(Load(anchor + at), low, span));
    if (bits != 0 && found(at, bits)) return at;
    at += 16;
  }
  return at;
}

}  // namespace

std::size_t LiteralSearch::FindWithRuns(std::string_view text,
                                        std::size_t from,
                                        std::size_t last) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t result = kNone;
  const auto first_match = [&](std::size_t at, unsigned bits) {
    result = FirstMatchAmong(text, at, bits);
    return result != kNone;
  };
  const __m128i* low = anchor_runs_.low;
  const __m128i* span = anchor_runs_.span;
  // Every position of a block has the whole literal's room before the end.
  const std::size_t at =
      anchor_runs_.singles
          ? ScanRuns<true>(bytes + anchor_, from, last, low, span, first_match)
          : ScanRuns<false>(bytes + anchor_, from, last, low, span,
                            first_match);
  if (result != kNone || at > last) return result;
  if (tables_.size() > 16) return FindWithTable(text, at, last);
  // The last positions, fewer than sixteen, in a copy padded so that the
  // loads stay inside it; bits past `last` are dropped.
  std::uint8_t tail[48] = {};
  std::memcpy(tail, bytes + at, text.size() - at);
  const __m128i lanes = anchor_runs_.singles
                            ? InRuns<true>(Load(tail + anchor_), low, span)
                            : InRuns<false>(Load(tail + anchor_), low, span);
  first_match(at, LaneBits(lanes) & ((2u << (last - at)) - 1));
  return result;
}
#else
std::size_t LiteralSearch::FindWithRuns(std::string_view text,
                                        std::size_t from,
                                        std::size_t last) const {
  return FindWithTable(text, from, last);
}

std::size_t LiteralSearch::FindWithBlocks(std::string_view text,
                                          std::size_t from,
                                          std::size_t last) const {
  return FindWithTable(text, from, last);
}

std::size_t LiteralSearch::FindWithNibbles(std::string_view text,
                                           std::size_t from,
                                           std::size_t last) const {
  return FindWithTable(text, from, last);
}
#endif

}  // namespace regex_replace_internal
}  // namespace fg
