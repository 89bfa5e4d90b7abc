// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Where in a text a match can start, as far as the literal every match
// contains (pattern/required_literal.h) tells: nowhere in a text without
// it; where the literal's distance from the match start is fixed, only
// that far before one of its occurrences; where it varies within bounds,
// only within them before one (Cursor::NextWindow); where every match
// begins at ^, only at the search's own start. An engine asks before each
// search and skips the positions ruled out; a search that has no position
// left finds nothing, which std::regex_search would find there too.
//
// Immutable once built; any number of threads may use it, each text with
// a Cursor of its own.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_STARTS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_STARTS_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/literal_search.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"
#include "fg/custom_ops/regex_replace/pattern/required_literal.h"

namespace fg {
namespace regex_replace_internal {

class LiteralStarts {
 public:
  static constexpr std::size_t kNone = LiteralSearch::kNone;

  // For the pattern `root`; nullopt when it requires no literal, or one
  // whose guessed share of text positions (RequiredLiteral::share) is
  // `max_share` or more: too common to be worth searching for, to an engine
  // whose tries cost about as much as looking for it.
  static std::optional<LiteralStarts> For(const EcmaNode& root,
                                          double max_share);
  // The same for the literal already found for the pattern
  // (PatternFacts::required_literal).
  static std::optional<LiteralStarts> For(
      const std::optional<RequiredLiteral>& literal, double max_share);

  // Whether Cursor::Next names each position a match can start at, so that
  // an engine can try them one by one, anchored: the literal's distance is
  // fixed or every match starts at ^.
  bool names_starts() const { return distance_.has_value() || at_text_begin_; }
  // Whether every match starts at ^: only a search's first position, and
  // only when nothing before it is visible, can hold one.
  bool at_text_begin() const { return at_text_begin_; }
  // Whether Cursor::NextInWindow names each position a match can start
  // at: the literal's distance varies within bounds, and how many
  // positions one occurrence leaves (0 where it does not name them).
  bool names_window_starts() const { return window_size() != 0; }
  std::size_t window_size() const {
    if (distance_ || at_text_begin_ || !max_distance_) return 0;
    return *max_distance_ - min_distance_ + 1;
  }
  // The most bytes a match, or a test of one, spans; absent where that is
  // unbounded (RequiredLiteral::max_match_length).
  const std::optional<std::size_t>& max_match_length() const {
    return max_match_length_;
  }
  // How many bytes the literal spans, and whether the search for it passes
  // over many positions per step (LiteralSearch::skips_ahead).
  std::size_t literal_size() const { return search_.size(); }
  bool search_skips_ahead() const { return search_.skips_ahead(); }

  // The answers for one text, which remember the last occurrence found:
  // the searches of one rewrite only move forward, and each looks for the
  // literal from where the last stopped.
  class Cursor {
   public:
    Cursor(const LiteralStarts& starts, std::string_view text)
        : starts_(starts), text_(text) {}

    // The first position at or after `from` where a match may start, or
    // kNone. Where the positions are not named (names_starts() false),
    // `from` itself while the literal lies at or after it.
    // Inline where every match starts at ^, where it is asked once a row.
    std::size_t Next(std::size_t from) {
      if (!starts_.at_text_begin_) return NextOccurrence(from);
      // Only `from` can hold a match; looking for a literal at a varying
      // distance would cost a scan of the text that trying `from` does not.
      const std::optional<std::size_t>& distance = starts_.distance_;
      if (!distance) return from;
      return starts_.search_.MatchesAt(text_, from + *distance) ? from
                                                                : kNone;
    }
    // Where names_window_starts(): the positions at or after `from` that
    // lie the literal's bounded distance before its first occurrence
    // there, *first to *last, all at or after `from`; false where none
    // is left. Every position skipped, from `from` to *last, holds no
    // match but those.
    bool NextWindow(std::size_t from, std::size_t* first, std::size_t* last);

   private:
    // Next where the literal's occurrences tell the starts.
    std::size_t NextOccurrence(std::size_t from);
    // The first occurrence of the literal at or after `at`, or kNone.
    std::size_t Occurrence(std::size_t at);

    const LiteralStarts& starts_;
    std::string_view text_;
    std::size_t searched_from_ = kNone;  // where the last search began
    std::size_t found_ = kNone;          // and what it found
  };

 private:
  explicit LiteralStarts(const RequiredLiteral& literal)
      : search_(literal.sets),
        distance_(literal.distance),
        min_distance_(literal.min_distance),
        max_distance_(literal.max_distance),
        max_match_length_(literal.max_match_length),
        at_text_begin_(literal.at_text_begin) {}

  LiteralSearch search_;
  std::optional<std::size_t> distance_;
  std::size_t min_distance_;
  std::optional<std::size_t> max_distance_;
  std::optional<std::size_t> max_match_length_;
  bool at_text_begin_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LITERAL_STARTS_H_
