// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Matches an alternation of literals (LiteralSetShape) at one position of a
// text the way std::regex's executor does there: the alternatives are tried
// in pattern order and the first whose bytes and assertions hold wins, even
// when a later one would be longer ("a|an" on "an" matches "a").
//
// The assertions read the text as std::regex_search does for the flags
// std::regex_iterator passes. A position is `fresh` when it is where the
// search started and the text before it is not visible (the first search,
// and the retry after an empty match that the walk makes before it has
// moved on): there '^' holds and '\b' sees no byte before it. Everywhere
// else '^' fails (patterns are not multiline) and '\b' sees the byte
// before. '$' holds at the end of the text only.
//
// Also says, for a search that skips ahead, which positions after the
// search's start can hold a match at all.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_MATCHER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_MATCHER_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/literal_search.h"
#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class LiteralSetMatcher {
 public:
  static constexpr size_t kNone = ~size_t{0};

  // Whether the matcher's tables for `shape` stay small (limits.h): a few
  // MiB at most for word lists of tens of thousands of words, and far
  // less for literals of classes and literals starting with a wide class,
  // which are listed under each of its bytes.
  static bool Fits(const LiteralSetShape& shape);

  // `word_characters`: what \b and \B test, from the regex's locale.
  LiteralSetMatcher(const LiteralSetShape& shape,
                    const ByteSet& word_characters);

  // The length of the match at `at` (<= size) in text[0, size), or kNone;
  // on a match, *alternative (unless null) is the index of the alternative
  // that matched in the shape's list. With `not_null` an empty alternative
  // never matches, and the next one in order is tried.
  size_t MatchAt(const char* text, size_t size, size_t at, bool fresh,
                 bool not_null, uint32_t* alternative) const;
  // The same for 0 < at < size, neither fresh nor not_null: the positions
  // a search passes after its start, which the rewrite loop asks most.
  // Forced inline: left to itself the compiler calls it out of line, which
  // costs short rows with many matches a third of their time.
  __attribute__((always_inline)) size_t MatchInside(
      const char* text, size_t size, size_t at, uint32_t* alternative) const {
    return folds_only_
               ? MatchInsideWith<true, false>(text, size, at, alternative)
               : MatchInsideWith<false, false>(text, size, at, alternative);
  }
  // Whether some byte's list is split by the byte after (pair_base_), and
  // MatchInside for such a matcher: the same result from shorter lists. A
  // loop of its own asks for it, so that MatchInside costs the others
  // nothing more.
  bool by_pairs() const { return by_pairs_; }
  __attribute__((always_inline)) size_t MatchInsideByPairs(
      const char* text, size_t size, size_t at, uint32_t* alternative) const {
    return MatchInsideWith<true, true>(text, size, at, alternative);
  }

  // Whether some alternative can start with `byte` (whatever its
  // assertions); a cheap test before MatchAt.
  bool MayStartWith(unsigned char byte) const {
    return list_begin_[byte] != list_begin_[byte + 1];
  }

  // For positions after a search's start that are not the text's end: a
  // match may start at p only when text[p] is in starts() and text[p - 1]
  // in bytes_before(), unless empty_in_text() says that an empty
  // alternative may match anywhere. Finer than the pattern facts' start
  // bytes, which hold at a search's start too: worked out alternative by
  // alternative, they leave out those that need ^ (false past the start)
  // or $ before a byte, and keep the empty ones apart.
  const ByteSet& starts() const { return starts_; }
  const ByteSet& bytes_before() const { return bytes_before_; }
  // Where every literal that can match there is two bytes long or more,
  // also text[p + 1] in second_bytes(); all bytes where one is shorter.
  const ByteSet& second_bytes() const { return second_bytes_; }
  bool empty_in_text() const { return empty_in_text_; }
  // Whether some alternative can match at the text's end (an empty one).
  bool empty_at_end() const { return empty_at_end_; }

  // The length of the shortest alternative.
  size_t shortest() const { return shortest_; }

  // The literals of classes (not one byte, or a letter's two cases, at
  // every position) tried per text byte, in guessed text
  // (byte_frequency.h): each byte's list counted once per its share.
  double ClassEntriesPerByte() const;

 private:
  // What the assertions at a position depend on, as a number from 0 to 15:
  // bit 0 the byte before is a word character (and visible), bit 1 the
  // byte after is one, bit 2 the position is the text's end, bit 3 it is
  // fresh.
  static constexpr unsigned kLeftWord = 1;
  static constexpr unsigned kRightWord = 2;
  static constexpr unsigned kAtEnd = 4;
  static constexpr unsigned kFresh = 8;

  // One alternative in the list of a byte it can start with.
  struct Entry {
    uint32_t length = 0;
    // Of its bytes in values_ and folds_, or its index in class_literals_.
    uint32_t offset = 0;
    // Bit c set when the assertions at its start (at its end) all hold in
    // context c.
    uint16_t before_holds = 0;
    uint16_t after_holds = 0;
    // Every byte is one value, or two that differ in one bit (a letter and
    // its other case): a text byte b matches when (b | fold) == value.
    bool folds = false;
    // The first min(length, 8) bytes as words for one 8-byte compare.
    uint64_t head_value = 0;
    uint64_t head_fold = 0;
    uint64_t head_mask = 0;
  };

  Entry Add(const LiteralAlternative& alternative);
  void SplitLongLists();
  void ListUnderPairs(unsigned key);
  void AddToSkipTables(const LiteralAlternative& alternative,
                       const ByteSet& word);
  unsigned Context(const char* text, size_t size, size_t at, bool fresh) const;
  bool Word(const char* at) const {
    return word_.Contains(static_cast<unsigned char>(*at));
  }
  // kFoldsOnly: every entry folds (Entry::folds), so that the loop over a
  // list calls nothing, and keeps its values in registers. kByPairs: the
  // list is the one for the byte and the byte after, where there is one.
  template <bool kFoldsOnly, bool kByPairs>
  __attribute__((always_inline)) size_t MatchInsideWith(
      const char* text, size_t size, size_t at, uint32_t* alternative) const;
  // Whether the entry's bytes stand at text[at, at + length), which lies
  // within the text's `size` bytes.
  template <bool kFoldsOnly = false>
  bool BytesMatch(const Entry& entry, const char* text, size_t size,
                  size_t at) const;

  std::vector<unsigned char> values_;  // per byte of folding alternatives
  std::vector<unsigned char> folds_;
  std::vector<LiteralSearch> class_literals_;  // the others
  // The alternatives worth trying where the text holds byte b, in pattern
  // order: entries_[list_begin_[b], list_begin_[b + 1]). Entry 256 is the
  // text's end. Empty alternatives are listed everywhere.
  std::vector<Entry> entries_;
  // For each entry, the index of its alternative in the shape's list; kept
  // apart, as only formats with groups ask for it.
  std::vector<uint32_t> alternatives_;
  std::array<uint32_t, 258> list_begin_{};
  // A list of kMinPairedList entries and more is a word list's, where a
  // position would try dozens of words, or hundreds: its entries are listed
  // again, in pattern order, under each byte that may follow the first
  // (those of one byte under every byte), at the end of entries_, as long
  // as the entries at most triple. Byte b followed by c:
  // entries_[pair_begin_[pair_base_[b] + c], ...[+ c + 1]). kUnpaired
  // where b's list stays whole, as it does for the last byte of a text.
  static constexpr uint32_t kMinPairedList = 24;
  static constexpr uint32_t kUnpaired = ~uint32_t{0};
  std::vector<uint32_t> pair_base_;  // 256 where by_pairs_, else empty
  std::vector<uint32_t> pair_begin_;
  ByteTable word_;
  ByteSet starts_;
  ByteSet bytes_before_;
  ByteSet second_bytes_;
  bool empty_in_text_ = false;
  bool empty_at_end_ = false;
  size_t shortest_ = ~size_t{0};
  bool folds_only_ = true;  // every entry folds
  bool by_pairs_ = false;
};

// Inline: the rewrite loop calls these at every candidate position.

inline size_t LiteralSetMatcher::MatchAt(const char* text, size_t size,
                                         size_t at, bool fresh,
                                         bool not_null,
                                         uint32_t* alternative) const {
  const size_t room = size - at;
  const unsigned key = room == 0 ? 256u : static_cast<unsigned char>(text[at]);
  const uint32_t end_of_list = list_begin_[key + 1];
  if (list_begin_[key] == end_of_list) return kNone;
  const unsigned context = Context(text, size, at, fresh);
  for (uint32_t i = list_begin_[key]; i < end_of_list; ++i) {
    const Entry& entry = entries_[i];
    if (((entry.before_holds >> context) & 1) == 0) continue;
    if (entry.length == 0) {
      if (not_null) continue;
      if (alternative != nullptr) *alternative = alternatives_[i];
      return 0;
    }
    if (entry.length > room || !BytesMatch(entry, text, size, at)) continue;
    const size_t end = at + entry.length;
    if ((entry.after_holds >> Context(text, size, end, false)) & 1) {
      if (alternative != nullptr) *alternative = alternatives_[i];
      return entry.length;
    }
  }
  return kNone;
}

template <bool kFoldsOnly, bool kByPairs>
inline size_t LiteralSetMatcher::MatchInsideWith(const char* text, size_t size,
                                                 size_t at,
                                                 uint32_t* alternative) const {
  const unsigned char key = static_cast<unsigned char>(text[at]);
  const unsigned context = (Word(text + at - 1) ? kLeftWord : 0) |
                           (Word(text + at) ? kRightWord : 0);
  const size_t room = size - at;
  // The list's bounds: [list[0], list[1]).
  const uint32_t* list = &list_begin_[key];
  if (kByPairs && room > 1 && pair_base_[key] != kUnpaired) {
    list = &pair_begin_[pair_base_[key]] +
           static_cast<unsigned char>(text[at + 1]);
  }
  for (uint32_t i = list[0]; i < list[1]; ++i) {
    const Entry& entry = entries_[i];
    if (((entry.before_holds >> context) & 1) == 0) continue;
    if (entry.length == 0) {
      if (alternative != nullptr) *alternative = alternatives_[i];
      return 0;
    }
    if (entry.length > room ||
        !BytesMatch<kFoldsOnly>(entry, text, size, at)) {
      continue;
    }
    const size_t end = at + entry.length;
    const unsigned after =
        (Word(text + end - 1) ? kLeftWord : 0) |
        (end == size ? kAtEnd : (Word(text + end) ? kRightWord : 0));
    if ((entry.after_holds >> after) & 1) {
      if (alternative != nullptr) *alternative = alternatives_[i];
      return entry.length;
    }
  }
  return kNone;
}

inline unsigned LiteralSetMatcher::Context(const char* text, size_t size,
                                           size_t at, bool fresh) const {
  unsigned context = fresh ? kFresh : 0;
  if (!fresh && at > 0 && Word(text + at - 1)) context |= kLeftWord;
  if (at == size) {
    context |= kAtEnd;
  } else if (Word(text + at)) {
    context |= kRightWord;
  }
  return context;
}

template <bool kFoldsOnly>
inline bool LiteralSetMatcher::BytesMatch(const Entry& entry,
                                          const char* text, size_t size,
                                          size_t where) const {
  const char* const at = text + where;
  const size_t room = size - where;
  const size_t length = entry.length;
  size_t i = 0;
  if (!kFoldsOnly && !entry.folds) {
    return class_literals_[entry.offset].MatchesAt(
        reinterpret_cast<const unsigned char*>(at), room);
  }
  if (room >= 8 || size >= 8) {
    // Within 8 bytes of the text's end (every row's last candidates), the
    // text's last 8 bytes moved down: the literal, no longer than the
    // room, lies in the bytes the head mask keeps.
    uint64_t word;
    if (room >= 8) {
      std::memcpy(&word, at, 8);
    } else {
      std::memcpy(&word, text + size - 8, 8);
      const unsigned before = static_cast<unsigned>(8 - room) * 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word >>= before;
#else
      word <<= before;
#endif
    }
    if (((word | entry.head_fold) ^ entry.head_value) & entry.head_mask) {
      return false;
    }
    if (length <= 8) return true;
    i = 8;
  }
  const unsigned char* values = &values_[entry.offset];
  const unsigned char* folds = &folds_[entry.offset];
  for (; i < length; ++i) {
    if ((static_cast<unsigned char>(at[i]) | folds[i]) != values[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_MATCHER_H_
