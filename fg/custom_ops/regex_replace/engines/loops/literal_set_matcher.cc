#include "fg/custom_ops/regex_replace/engines/loops/literal_set_matcher.h"

#include <algorithm>
#include <cstring>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_head.h"
#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"

namespace fg {
namespace regex_replace_internal {
namespace {

constexpr unsigned kAnchors = kAssertLineBegin | kAssertLineEnd;

bool FoldsEveryByte(const LiteralAlternative& alternative) {
  unsigned char value;
  unsigned char fold;
  return std::all_of(
      alternative.bytes.begin(), alternative.bytes.end(),
      [&](const ByteSet& set) { return Folds(set, &value, &fold); });
}

// Whether `a` lies within `b`, and whether the two share no byte.
bool Within(const ByteSet& a, const ByteSet& b) {
  for (unsigned x = 0; x < 256; ++x) {
    if (a.Contains(x) && !b.Contains(x)) return false;
  }
  return true;
}
bool Disjoint(const ByteSet& a, const ByteSet& b) { return !a.Intersects(b); }

// Whether all of `assertions` hold in `context` (see LiteralSetMatcher).
// Past a search's start '^' never holds (patterns are not multiline).
bool HoldIn(unsigned assertions, unsigned context) {
  const bool left_word = (context & 1) != 0;
  const bool right_word = (context & 2) != 0;
  const bool at_end = (context & 4) != 0;
  const bool fresh = (context & 8) != 0;
  const bool boundary = left_word != right_word;
  if ((assertions & kAssertLineBegin) != 0 && !fresh) return false;
  if ((assertions & kAssertLineEnd) != 0 && !at_end) return false;
  if ((assertions & kAssertWordBoundary) != 0 && !boundary) return false;
  if ((assertions & kAssertNotWordBoundary) != 0 && boundary) return false;
  return true;
}

uint16_t ContextsWhereHolding(unsigned assertions) {
  uint16_t contexts = 0;
  for (unsigned context = 0; context < 16; ++context) {
    if (HoldIn(assertions, context)) contexts |= uint16_t(1u << context);
  }
  return contexts;
}

// Alternatives that can never be the first to hold: an empty one whose
// assertions include all of an earlier empty one's (where it holds, the
// earlier one holds too). Dropping them keeps the empty ones few.
std::vector<const LiteralAlternative*> Reachable(const LiteralSetShape& shape) {
  std::vector<const LiteralAlternative*> reachable;
  std::vector<unsigned> empty_before;
  for (const LiteralAlternative& alternative : shape.alternatives) {
    if (alternative.bytes.empty()) {
      const unsigned bits = alternative.before;
      if (std::any_of(
              empty_before.begin(), empty_before.end(),
              [&](unsigned earlier) { return (bits & earlier) == earlier; })) {
        continue;
      }
      empty_before.push_back(bits);
    }
    reachable.push_back(&alternative);
  }
  return reachable;
}

}  // namespace

bool LiteralSetMatcher::Fits(const LiteralSetShape& shape) {
  size_t list_entries = 0;
  size_t wide_entries = 0;  // of alternatives starting with a wide class
  std::array<size_t, 256> listed_bytes{};
  const std::vector<const LiteralAlternative*> reachable = Reachable(shape);
  for (const LiteralAlternative* alternative : reachable) {
    if (alternative->bytes.empty()) {
      list_entries += 257;
      continue;
    }
    const ByteSet& first = alternative->bytes[0];
    // Member by member: most first sets hold a byte or two.
    size_t entries = 0;
    for (unsigned b = first.Contains(0) ? 0 : first.NextAfter(0); b < 256;
         b = first.NextAfter(static_cast<unsigned char>(b))) {
      ++entries;
      listed_bytes[b] += alternative->bytes.size();
    }
    list_entries += entries;
    if (entries > 2) wide_entries += entries;
  }
  const size_t most_listed =
      *std::max_element(listed_bytes.begin(), listed_bytes.end());
  if (list_entries > kMaxListEntries || wide_entries > kMaxWideListEntries ||
      most_listed > kMaxListedBytes) {
    return false;
  }
  // Only then every byte of every literal, the dearer count.
  size_t class_bytes = 0;
  for (const LiteralAlternative* alternative : reachable) {
    if (!FoldsEveryByte(*alternative)) {
      class_bytes += alternative->bytes.size();
      if (class_bytes > kMaxClassBytes) return false;
    }
  }
  return true;
}

LiteralSetMatcher::LiteralSetMatcher(const LiteralSetShape& shape,
                                     const ByteSet& word_characters)
    : word_(word_characters) {
  const std::vector<const LiteralAlternative*> reachable = Reachable(shape);
  std::vector<Entry> entries;
  for (const LiteralAlternative* alternative : reachable) {
    entries.push_back(Add(*alternative));
    AddToSkipTables(*alternative, word_characters);
  }
  // The lists, in pattern order each, key by key.
  for (unsigned key = 0; key <= 256; ++key) {
    list_begin_[key] = static_cast<uint32_t>(entries_.size());
    for (size_t i = 0; i < reachable.size(); ++i) {
      const std::vector<ByteSet>& bytes = reachable[i]->bytes;
      if (bytes.empty() || (key < 256 && bytes[0].Contains(key))) {
        entries_.push_back(entries[i]);
        alternatives_.push_back(static_cast<uint32_t>(
            reachable[i] - shape.alternatives.data()));
      }
    }
  }
  list_begin_[257] = static_cast<uint32_t>(entries_.size());
  SplitLongLists();
}

// Only where every entry folds: its second byte is then one or two bytes.
// A literal of one byte is listed under all 256 bytes after: a list where
// such literals would more than triple the entries stays whole, and so do
// the rest once the entries have tripled in all.
void LiteralSetMatcher::SplitLongLists() {
  if (!folds_only_) return;
  for (unsigned key = 0; key < 256; ++key) {
    const uint32_t begin = list_begin_[key];
    const uint32_t end = list_begin_[key + 1];
    if (end - begin < kMinPairedList) continue;
    size_t listed = 0;
    for (uint32_t i = begin; i < end; ++i) {
      const Entry& entry = entries_[i];
      listed += entry.length < 2 ? 256 : (folds_[entry.offset + 1] ? 2 : 1);
    }
    if (listed > 3 * size_t{end - begin} ||
        entries_.size() + listed > 3 * size_t{list_begin_[257]}) {
      continue;
    }
    if (!by_pairs_) pair_base_.assign(256, kUnpaired);
    by_pairs_ = true;
    ListUnderPairs(key);
  }
}

// In one pass over the list, each entry to the buckets of its second byte
// (or of every byte), which keeps each bucket in pattern order.
void LiteralSetMatcher::ListUnderPairs(unsigned key) {
  std::array<std::vector<uint32_t>, 256> buckets;
  for (uint32_t i = list_begin_[key]; i < list_begin_[key + 1]; ++i) {
    const Entry& entry = entries_[i];
    if (entry.length < 2) {
      for (std::vector<uint32_t>& bucket : buckets) bucket.push_back(i);
      continue;
    }
    // The bytes b with (b | fold) == value: value, and value without fold.
    const unsigned char value = values_[entry.offset + 1];
    const unsigned char fold = folds_[entry.offset + 1];
    buckets[value].push_back(i);
    if (fold != 0) buckets[value & ~fold].push_back(i);
  }
  pair_base_[key] = static_cast<uint32_t>(pair_begin_.size());
  for (const std::vector<uint32_t>& bucket : buckets) {
    pair_begin_.push_back(static_cast<uint32_t>(entries_.size()));
    for (const uint32_t i : bucket) {
      const Entry entry = entries_[i];
      const uint32_t alternative = alternatives_[i];
      entries_.push_back(entry);
      alternatives_.push_back(alternative);
    }
  }
  pair_begin_.push_back(static_cast<uint32_t>(entries_.size()));
}

double LiteralSetMatcher::ClassEntriesPerByte() const {
  double entries = 0;
  for (unsigned b = 0; b < 256; ++b) {
    size_t classes = 0;
    for (uint32_t i = list_begin_[b]; i < list_begin_[b + 1]; ++i) {
      classes += entries_[i].folds ? 0 : 1;
    }
    entries += ByteShare(static_cast<unsigned char>(b)) * classes;
  }
  return entries;
}

LiteralSetMatcher::Entry LiteralSetMatcher::Add(
    const LiteralAlternative& source) {
  Entry entry;
  entry.length = static_cast<uint32_t>(source.bytes.size());
  entry.before_holds = ContextsWhereHolding(source.before);
  entry.after_holds = ContextsWhereHolding(source.after);
  entry.folds = FoldsEveryByte(source);
  folds_only_ = folds_only_ && entry.folds;
  shortest_ = std::min<size_t>(shortest_, entry.length);
  if (entry.folds) {
    entry.offset = static_cast<uint32_t>(values_.size());
    for (size_t i = 0; i < source.bytes.size(); ++i) {
      unsigned char value;
      unsigned char fold;
      Folds(source.bytes[i], &value, &fold);
      values_.push_back(value);
      folds_.push_back(fold);
    }
    // Through data(): the empty literal's offset is the lists' end, and
    // the lists may still be empty.
    const LiteralHead head = LiteralHead::Of(
        values_.data() + entry.offset, folds_.data() + entry.offset,
        entry.length);
    entry.head_value = head.value;
    entry.head_fold = head.fold;
    entry.head_mask = head.mask;
  } else {
    entry.offset = static_cast<uint32_t>(class_literals_.size());
    class_literals_.emplace_back(source.bytes);
  }
  return entry;
}

// Past a search's start '^' never holds, so alternatives that need it there
// drop out; a non-empty one needing '$' at its start never matches at all.
void LiteralSetMatcher::AddToSkipTables(const LiteralAlternative& alternative,
                                        const ByteSet& word) {
  if (alternative.bytes.empty()) {
    if ((alternative.before & kAssertLineBegin) != 0) return;
    empty_at_end_ = true;
    if ((alternative.before & kAssertLineEnd) == 0) empty_in_text_ = true;
    return;
  }
  if ((alternative.before & kAnchors) != 0 ||
      (alternative.after & kAssertLineBegin) != 0) {
    return;
  }
  const ByteSet& first = alternative.bytes[0];
  starts_.AddAll(first);
  second_bytes_.AddAll(alternative.bytes.size() >= 2 ? alternative.bytes[1]
                                                     : ByteSet().Complement());
  // \b or \B at the start, with a first byte that is always (or never) a
  // word character, says what the byte before must be.
  ByteSet before = ByteSet().Complement();
  const bool first_in_word = Within(first, word);
  const bool first_outside_word = Disjoint(first, word);
  const ByteSet outside_word = word.Complement();
  if ((alternative.before & kAssertWordBoundary) != 0) {
    if (first_in_word) before = outside_word;
    if (first_outside_word) before = word;
  }
  if ((alternative.before & kAssertNotWordBoundary) != 0) {
    if (first_in_word) before = word;
    if (first_outside_word) before = outside_word;
  }
  bytes_before_.AddAll(before);
}

}  // namespace regex_replace_internal
}  // namespace fg
