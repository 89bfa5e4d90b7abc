/*
 * Picks the offset and grouping for BlockFingerprint and builds its shuffle tables. For each
 * offset tried, Place gathers the literals into at most kGroups groups of nibble masks and scores
 * them with guessed byte shares. For puts the lowest-scoring offset's groups into two 16-byte
 * tables per place, one for the low nibble and one for the high. Members then ANDs the two lookups
 * across all places.
 */
#include "fg/custom_ops/regex_replace/engines/common/block_fingerprint.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

namespace fg {
namespace regex_replace_internal {

#ifdef FG_REGEX_REPLACE_SSE2
namespace {

// Offsets tried into the literals: further in, long literals rarely hold
// rarer bytes than their first few dozen.
constexpr std::size_t kMaxOffsets = 16;

// The nibbles of the bytes one group takes at one of the kWidth places: a
// byte passes where both its nibbles are among them.
struct Nibbles {
  // Bit n is set where some byte of the group has n as its low nibble (here) or high nibble
  // (below).
  std::uint16_t low = 0;
  std::uint16_t high = 0;

  void Add(const ByteSet& set) {
    for (unsigned b = set.Contains(0) ? 0 : set.NextAfter(0); b < 256;
         b = set.NextAfter(static_cast<unsigned char>(b))) {
      low = static_cast<std::uint16_t>(low | 1u << (b & 15));
      high = static_cast<std::uint16_t>(high | 1u << (b >> 4));
    }
  }
  // Counts every byte whose two nibbles are both present, which includes the bytes the shuffle
  // lets through by mistake. For example, {0x41, 0x62} gives low {1,2} and high {4,6}, so 0x41,
  // 0x42, 0x61 and 0x62 are all summed.
  double Share(const std::array<double, 256>& shares) const {
    double share = 0;
    for (unsigned h = 0; h < 16; ++h) {
      if (((high >> h) & 1) == 0) continue;
      for (unsigned l = 0; l < 16; ++l) {
        if ((low >> l) & 1) share += shares[h << 4 | l];
      }
    }
    return share;
  }
};

using Group = std::array<Nibbles, BlockFingerprint::kWidth>;

// The places are taken as independent, so the product of their shares is the share of positions
// the whole group passes.
double GroupShare(const Group& group, const std::array<double, 256>& shares) {
  double share = 1;
  for (const Nibbles& nibbles : group) share *= nibbles.Share(shares);
  return share;
}

// The literals in at most kGroups groups, each put where it adds least to
// the guessed share of candidates (literals that share their bytes there
// share a group at no cost); returns that share.
double Place(const std::vector<const std::vector<ByteSet>*>& literals,
             std::size_t offset, const std::array<double, 256>& shares,
             std::vector<Group>* groups) {
  groups->clear();
  std::vector<double> group_shares;
  for (const std::vector<ByteSet>* literal : literals) {
    Group own;
    for (std::size_t j = 0; j < BlockFingerprint::kWidth; ++j) {
      own[j].Add((*literal)[offset + j]);
    }
    // The first kGroups literals each start a group of their own; only later literals are merged.
    if (groups->size() < BlockFingerprint::kGroups) {
      groups->push_back(own);
      group_shares.push_back(GroupShare(own, shares));
      continue;
    }
    std::size_t best = 0;
    double best_added = 2;
    double best_share = 0;
    for (std::size_t g = 0; g < groups->size(); ++g) {
      Group merged = (*groups)[g];
      for (std::size_t j = 0; j < BlockFingerprint::kWidth; ++j) {
        merged[j].low |= own[j].low;
        merged[j].high |= own[j].high;
      }
      const double share = GroupShare(merged, shares);
      // Strict <, so on a tie the group with the lowest index keeps the literal.
      if (share - group_shares[g] < best_added) {
        best_added = share - group_shares[g];
        best_share = share;
        best = g;
      }
    }
    for (std::size_t j = 0; j < BlockFingerprint::kWidth; ++j) {
      (*groups)[best][j].low |= own[j].low;
      (*groups)[best][j].high |= own[j].high;
    }
    group_shares[best] = best_share;
  }
  double share = 0;
  for (const double group_share : group_shares) share += group_share;
  // Summing over groups may overcount positions that two groups both pass, so the result is capped
  // at every position.
  return std::min(share, 1.0);
}

}  // namespace

std::optional<BlockFingerprint> BlockFingerprint::For(
    const std::vector<const std::vector<ByteSet>*>& literals) {
  // Each group owns one bit of a table byte, and Place merges any literals beyond kGroups into
  // those groups, so even kMaxLiterals literals fit in eight bits.
  if (literals.empty() || literals.size() > kMaxLiterals) return std::nullopt;
  std::size_t shortest = literals[0]->size();
  for (const std::vector<ByteSet>* literal : literals) {
    shortest = std::min(shortest, literal->size());
  }
  if (shortest < kWidth) return std::nullopt;
  std::array<double, 256> shares;
  for (unsigned b = 0; b < 256; ++b) {
    shares[b] = ByteShare(static_cast<unsigned char>(b));
  }
  BlockFingerprint fingerprint;
  std::vector<Group> best_groups;
  std::vector<Group> groups;
  // Every window of kWidth bytes must lie inside the shortest literal. With shortest 5, offsets 0,
  // 1 and 2 are tried.
  const std::size_t offsets = std::min(shortest - kWidth + 1, kMaxOffsets);
  for (std::size_t offset = 0; offset < offsets; ++offset) {
    const double share = Place(literals, offset, shares, &groups);
    // A later offset wins only with a strictly lower share, so on ties the earliest offset is
    // kept.
    if (best_groups.empty() || share < fingerprint.share_) {
      fingerprint.share_ = share;
      fingerprint.offset_ = offset;
      best_groups = groups;
    }
  }
  for (std::size_t j = 0; j < kWidth; ++j) {
    alignas(16) std::uint8_t by_low[16] = {};
    alignas(16) std::uint8_t by_high[16] = {};
    for (std::size_t g = 0; g < best_groups.size(); ++g) {
      const Nibbles& nibbles = best_groups[g][j];
      for (unsigned n = 0; n < 16; ++n) {
        // Bit g of by_low[n] is set where group g allows low nibble n at place j. The shuffle by a
        // byte's low nibble thus returns every group that admits it.
        if ((nibbles.low >> n) & 1) by_low[n] |= std::uint8_t(1u << g);
        if ((nibbles.high >> n) & 1) by_high[n] |= std::uint8_t(1u << g);
      }
    }
    fingerprint.by_low_[j] =
        _mm_load_si128(reinterpret_cast<const __m128i*>(by_low));
    fingerprint.by_high_[j] =
        _mm_load_si128(reinterpret_cast<const __m128i*>(by_high));
  }
  return fingerprint;
}
#endif  // FG_REGEX_REPLACE_SSE2

}  // namespace regex_replace_internal
}  // namespace fg
