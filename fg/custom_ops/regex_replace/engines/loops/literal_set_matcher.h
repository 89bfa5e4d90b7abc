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

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/loops/byte_class.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"

namespace fg {
namespace regex_replace_internal {

class LiteralSetMatcher {
 public:
  static constexpr size_t kNoMatch = ~size_t{0};

  // Whether the matcher's tables for `shape` stay small (a few MiB at most:
  // alternatives starting with a wide class are listed under each of its
  // bytes).
  static bool Fits(const LiteralSetShape& shape);

  // `word_characters`: what \b and \B test, from the regex's locale.
  LiteralSetMatcher(const LiteralSetShape& shape,
                    const ByteSet& word_characters);

  // The length of the match at `at` (<= size) in text[0, size), or kNoMatch.
  // With `not_null` an empty alternative never matches, and the next one
  // in order is tried.
  size_t MatchAt(const char* text, size_t size, size_t at, bool fresh,
                 bool not_null) const;

  // For positions after a search's start that are not the text's end: a
  // match may start at p only when text[p] is in starts() and text[p - 1]
  // in bytes_before(), unless empty_in_text() says that an empty
  // alternative may match anywhere.
  const ByteSet& starts() const { return starts_; }
  const ByteSet& bytes_before() const { return bytes_before_; }
  bool empty_in_text() const { return empty_in_text_; }
  // Whether some alternative can match at the text's end (an empty one).
  bool empty_at_end() const { return empty_at_end_; }

  // The length of the shortest alternative.
  size_t shortest() const { return shortest_; }

 private:
  struct Alternative {
    uint32_t length = 0;
    uint32_t offset = 0;  // of its bytes in values_ and folds_, or classes_
    unsigned before = 0;  // LiteralSetAssertion bits
    unsigned after = 0;
    // Every byte is one value, or two that differ in one bit (a letter and
    // its other case): a text byte b matches when (b | fold) == value.
    bool folds = false;
    // The first min(length, 8) bytes as words for one 8-byte compare.
    uint64_t head_value = 0;
    uint64_t head_fold = 0;
    uint64_t head_mask = 0;
  };

  void Add(const LiteralAlternative& alternative);
  void AddToSkipTables(const LiteralAlternative& alternative,
                       const ByteSet& word);
  bool BytesMatch(const Alternative& alternative, const char* at,
                  size_t room) const;
  bool Holds(unsigned assertions, const char* text, size_t size, size_t at,
             bool fresh) const;

  std::vector<Alternative> alternatives_;
  std::vector<unsigned char> values_;  // per byte of folding alternatives
  std::vector<unsigned char> folds_;
  std::vector<ByteClass> classes_;  // per byte of the others
  // The alternatives worth trying where the text holds byte b, in pattern
  // order: order_[list_begin_[b], list_begin_[b + 1]). Entry 256 is the
  // text's end. Empty alternatives are listed everywhere.
  std::vector<uint32_t> order_;
  std::array<uint32_t, 258> list_begin_{};
  ByteClass word_;
  ByteSet starts_;
  ByteSet bytes_before_;
  bool empty_in_text_ = false;
  bool empty_at_end_ = false;
  size_t shortest_ = ~size_t{0};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_MATCHER_H_
