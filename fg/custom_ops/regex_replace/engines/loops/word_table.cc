#include "fg/custom_ops/regex_replace/engines/loops/word_table.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fg {
namespace regex_replace_internal {
namespace {

bool Within(const ByteSet& a, const ByteSet& b) {
  for (unsigned x = a.Contains(0) ? 0 : a.NextAfter(0); x < 256;
       x = a.NextAfter(static_cast<unsigned char>(x))) {
    if (!b.Contains(static_cast<unsigned char>(x))) return false;
  }
  return true;
}

}  // namespace

std::optional<WordTable> WordTable::For(const LiteralSetShape& shape,
                                        const ByteSet& word_characters) {
  if (shape.alternatives.empty()) return std::nullopt;
  WordTable table;
  unsigned char fold_bits = 0;
  for (const LiteralAlternative& alternative : shape.alternatives) {
    if (alternative.bytes.empty() ||
        alternative.before != kAssertWordBoundary ||
        alternative.after != kAssertWordBoundary) {
      return std::nullopt;
    }
    Literal literal;
    literal.length = static_cast<uint32_t>(alternative.bytes.size());
    literal.offset = static_cast<uint32_t>(table.values_.size());
    literal.alternative =
        static_cast<uint32_t>(&alternative - shape.alternatives.data());
    for (const ByteSet& set : alternative.bytes) {
      unsigned char value;
      unsigned char fold;
      if (!Folds(set, &value, &fold) || !Within(set, word_characters)) {
        return std::nullopt;
      }
      fold_bits |= fold;
      table.values_.push_back(value);
      table.folds_.push_back(fold);
    }
    // Through data(): an empty literal's offset is the lists' end.
    literal.head = LiteralHead::Of(table.values_.data() + literal.offset,
                                   table.folds_.data() + literal.offset,
                                   literal.length);
    if (literal.length < 64) table.probe_.lengths_ |= uint64_t{1} << literal.length;
    table.probe_.longest_ = std::max<size_t>(table.probe_.longest_, literal.length);
    table.literals_.push_back(literal);
  }
  // Byte i of an 8-byte load is byte i of the text whatever the order of
  // bytes in a word, when masks are built from bytes the same way.
  unsigned char bytes[8];
  std::memset(bytes, fold_bits, 8);
  std::memcpy(&table.probe_.fold_bits_, bytes, 8);
  for (size_t i = 0; i <= 8; ++i) {
    std::memset(bytes, 0, 8);
    std::memset(bytes, 0xff, i);
    std::memcpy(&table.head_masks_[i], bytes, 8);
    const uint64_t mask = table.head_masks_[i];
    const uint64_t fold_bits = table.probe_.fold_bits_;
    table.head_masks_[9 + i] = mask & ~fold_bits;
    table.head_masks_[18 + i] = (mask & fold_bits) + i;
  }
  const std::vector<Literal> literals = std::move(table.literals_);
  if (table.probe_.longest_ <= 8 && table.Place(literals, /*short_direct=*/true)) {
    // A word's hash alone tells its length only where no byte of a word is
    // below 8 (ExactHitOfHead): no locale has such word characters, but
    // the table does not depend on that.
    for (unsigned b = 0; b < 8; ++b) {
      if (word_characters.Contains(static_cast<unsigned char>(b))) {
        table.probe_.exact_ = false;
      }
    }
    // ... nor from an empty slot: their hash is one no word has (those
    // bytes and length sum to 9 or more, or wrap around to below 8).
    if (table.probe_.exact_) {
      for (Slot& slot : table.slots_) {
        if (slot.end == 0) slot.hash = kNoWordHash;
        table.hashes_.push_back(slot.hash);
      }
      for (const Slot& slot : table.slots_) {
        table.hashes_.push_back(slot.hash * table.probe_.index_multiplier_);
      }
    }
    return table;
  }
  table.Place(literals, /*short_direct=*/false);
  return table;
}

// Literals grouped by hash, each group in pattern order, and the groups in
// slots: with short_direct, each in a slot of its own (ShortHash) within 16
// slots a group, which a few multipliers give short lists; otherwise at
// most half full (Hash), so that a word no literal spells meets an empty
// slot after a probe or two.
bool WordTable::Place(const std::vector<Literal>& literals,
                      bool short_direct) {
  const Probe probe = this->probe();
  std::vector<uint64_t> hashes;
  hashes.reserve(literals.size());
  for (const Literal& literal : literals) {
    const char* bytes = reinterpret_cast<const char*>(&values_[literal.offset]);
    hashes.push_back(
        short_direct
            ? probe.ShortHash(bytes, literal.length, literal.length)
            : probe.Hash(bytes, literal.length, literal.length));
  }
  std::vector<uint32_t> order(literals.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return hashes[a] < hashes[b];
  });
  literals_.clear();
  for (uint32_t i : order) literals_.push_back(literals[i]);
  std::vector<Slot> groups;  // literals [begin, end) of literals_
  for (size_t i = 0; i < order.size();) {
    const uint64_t hash = hashes[order[i]];
    size_t j = i;
    while (j < order.size() && hashes[order[j]] == hash) ++j;
    groups.push_back(
        Slot{hash, static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
    i = j;
  }
  const auto place = [&](unsigned bits, uint64_t multiplier) {
    slots_.assign(size_t{1} << bits, Slot());
    probe_.slot_mask_ = slots_.size() - 1;
    probe_.shift_ = 64 - bits;
    probe_.index_multiplier_ = multiplier;
    probe_.short_direct_ = short_direct;
    for (const Slot& group : groups) {
      size_t slot = (group.hash * multiplier) >> probe_.shift_;
      if (slots_[slot].end != 0) {
        if (short_direct) return false;
        while (slots_[slot].end != 0) slot = (slot + 1) & probe_.slot_mask_;
      }
      slots_[slot] = group;
    }
    return true;
  };
  if (!short_direct) {
    unsigned bits = 4;
    while ((size_t{1} << bits) < 2 * groups.size()) ++bits;
    return place(bits, 0x9E3779B97F4A7C15ull);
  }
  // All odd: an exact table's lookups may compare products
  // (probe_of_products()).
  static constexpr uint64_t kMultipliers[] = {
      0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull,
      0xD6E8FEB86659FD93ull, 0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull,
      0x8EBC6AF09C88C6E3ull, 0xC2B2AE3D27D4EB4Full};
  if (groups.size() > 256) return false;
  unsigned char fold_byte;
  std::memcpy(&fold_byte, &probe_.fold_bits_, 1);
  bool exact = true;
  for (Slot& group : groups) {
    const Literal& literal = literals_[group.begin];
    group.length = literal.length;
    group.alternative = literal.alternative;
    if (group.end - group.begin != 1) exact = false;
    for (size_t i = 0; i < literal.length; ++i) {
      if (folds_[literal.offset + i] != fold_byte) exact = false;
    }
  }
  probe_.exact_ = exact;
  for (unsigned bits = 4; (size_t{1} << bits) <= 16 * groups.size() + 16;
       ++bits) {
    for (uint64_t multiplier : kMultipliers) {
      if (place(bits, multiplier)) return true;
    }
  }
  probe_.exact_ = false;
  return false;
}

}  // namespace regex_replace_internal
}  // namespace fg
