// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// The walk std::regex_replace makes over a text with std::regex_iterator,
// for an engine that can answer one std::regex_search at a time:
//   * the first search starts at the beginning, with nothing before it;
//   * after an empty match at p (not at the end), a search at p with
//     match_not_null | match_continuous looks for a non-empty match right
//     there; failing that, the search moves on from p + 1;
//   * every search after the first advance sees the text before it
//     (match_prev_avail): ^ no longer matches there, \b looks back.
// Each match is replaced by the format's expansion; the text between and
// after the matches is copied. The result is written in one pass through
// an OutputBuffer.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_MATCH_WALK_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_MATCH_WALK_H_

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/engines/common/format_expander.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {

// The walk, for any engine. `first` is the first search's answer (from 0,
// nothing before it), which callers ask for themselves so that a text
// without a match is returned before any buffer is set up.
//   find(start, prev_avail, retry_after_empty)
// answers std::regex_search from `start`, flags being match_prev_avail
// when `prev_avail` and also match_not_null | match_continuous when
// `retry_after_empty`; a match is a value with begin, end and found().
// emit(cursor, match) writes it at `cursor` and returns the cursor past
// it: the cursor is handed along rather than captured, so that it stays
// in a register across the loop. Returns the last cursor.
// Always inlined: each engine's own search and writing then sit in one
// loop, as if written out there.
template <class Match, class Find, class Emit>
__attribute__((always_inline)) inline char* WalkMatches(
    std::size_t text_size, Match first, char* cursor, Find&& find,
    Emit&& emit) {
  Match match = first;
  bool prev_avail = false;  // set once the walk has moved past its start
  while (match.found()) {
    cursor = emit(cursor, match);
    std::size_t next = match.end;
    if (match.begin == match.end) {
      if (next == text_size) break;
      match = find(next, prev_avail, /*retry_after_empty=*/true);
      if (match.found()) continue;
      ++next;
    }
    prev_avail = true;
    match = find(next, prev_avail, /*retry_after_empty=*/false);
  }
  return cursor;
}

// A search's answer from an engine that may give a row up, its work past
// what the engine allows itself, to another engine behind it: the caller
// rewrites the row there, so the give-up is an answer, not a failure.
enum class SearchOutcome : unsigned char { kNoMatch, kMatch, kGaveUp };

inline bool Found(bool found) { return found; }
inline bool Found(SearchOutcome outcome) {
  return outcome == SearchOutcome::kMatch;
}
inline bool GaveUp(bool) { return false; }
inline bool GaveUp(SearchOutcome outcome) {
  return outcome == SearchOutcome::kGaveUp;
}

// The walk over an engine that answers one search at a time: `finder`
// answers
//   bool Find(std::size_t begin, bool prev_avail, bool retry_after_empty)
// (or SearchOutcome Find(...), for an engine that may give the row up) as
// find above does; and after a match, groups() is the offsets in `text` of
// each group's bounds (MatchView's layout) and group_count() their number,
// group 0 included. Returns true with the rewritten row in *result; false
// where a search gave the row up, *result then holding part of a result.
template <class MatchFinder>
bool RewriteEachMatch(std::string_view text, const ReplacementFormat& format,
                      MatchFinder& finder, std::string* result) {
  // The match as the walk sees it, with the finder's groups it came with.
  struct Span {
    const std::size_t* groups;
    std::size_t begin;
    std::size_t end;
    bool found() const { return groups != nullptr; }
  };
  // A give-up ends the walk as if no match were left (a retry's give-up
  // is followed by one more question, answered at once), and is told apart
  // after it. With a finder that never gives up, all of this folds away.
  bool gave_up = false;
  const auto find = [&finder, &gave_up](std::size_t begin, bool prev_avail,
                                        bool retry_after_empty)
      __attribute__((always_inline)) {
    if (gave_up) return Span{nullptr, 0, 0};
    const auto outcome = finder.Find(begin, prev_avail, retry_after_empty);
    if (!Found(outcome)) {
      if (GaveUp(outcome)) gave_up = true;
      return Span{nullptr, 0, 0};
    }
    const std::size_t* groups = finder.groups();
    return Span{groups, groups[0], groups[1]};
  };
  std::string& out = *result;
  const Span first = find(0, /*prev_avail=*/false,
                          /*retry_after_empty=*/false);
  if (!first.found()) {
    if (gave_up) return false;
    out.assign(text.data(), text.size());
    return true;
  }
  // The result is written through a cursor, as the loops write theirs:
  // the room left always holds the text not yet consumed, so only an
  // expansion longer than its match can need more.
  SetSize(&out, text.size());
  OutputBuffer buffer(&out);
  char* cursor = buffer.begin();
  std::size_t copied = 0;  // end of the previous match
  cursor = WalkMatches(
      text.size(), first, cursor, find,
      [&](char* w, const Span& found) __attribute__((always_inline)) {
        w = CopyBytes(w, text.data() + copied, found.begin - copied);
        const MatchView match{text, found.groups, finder.group_count(),
                              copied};
        const std::size_t after = text.size() - found.end;
        w = ExpandFormat(format, w, match, [&](char* at, std::size_t bytes) {
          return buffer.Reserve(at, bytes + after);
        });
        copied = found.end;
        return w;
      });
  if (gave_up) return false;
  cursor = CopyBytes(cursor, text.data() + copied, text.size() - copied);
  buffer.Finish(cursor);
  return true;
}

// How an engine's matches stand to the configured pattern's: its own, or
// those of the consuming branch X of a pattern `X|` or `(?:X)*`
// (pattern/empty_fallback.h).
enum class EmptyFallbackKind : unsigned char { kNone, kBranch, kChain };

// The searches of a pattern `X|` or `(?:X)*` (pattern/empty_fallback.h)
// answered by a finder of X's matches: each search for X names its match's
// start q, and every position the walk reaches before q holds the empty
// match, with no search of its own; the retry after such an empty match
// asks for X's match at its position, which that search already ruled out.
// Positions after the search's start see the text before them whatever the
// search's flags, so a search from an earlier position finds the match a
// search from a later one before q would have found. For `(?:X)*` the
// match at q goes on with each match of X that begins where the last one
// ended, its groups over the earlier ones'; the first that begins further
// on is kept as the next q. A give-up is passed on.
template <class BranchFinder>
class EmptyFallbackFinder {
 public:
  EmptyFallbackFinder(BranchFinder& branch, std::size_t text_size,
                      bool chains)
      : branch_(branch),
        empty_(2 * branch.group_count(), kUnsetBound<std::size_t>),
        chain_(chains ? empty_.size() : 0),
        no_match_(text_size + 1) {}

  auto Find(std::size_t begin, bool prev_avail, bool retry_after_empty) {
    using Outcome = decltype(branch_.Find(begin, prev_avail, false));
    if (retry_after_empty) return Outcome{};  // no match
    if (!known_ || begin > next_) {
      const Outcome outcome = branch_.Find(begin, prev_avail, false);
      if (GaveUp(outcome)) return outcome;
      Note(Found(outcome));
    }
    if (begin != next_) {
      empty_[0] = empty_[1] = begin;
      groups_ = empty_.data();
    } else if (chain_.empty()) {
      groups_ = branch_.groups();
      known_ = false;  // the walk goes on past the match
    } else {
      const Outcome outcome = Chain();
      if (GaveUp(outcome)) return outcome;
    }
    if constexpr (std::is_same_v<Outcome, bool>) {
      return true;
    } else {
      return SearchOutcome::kMatch;
    }
  }
  const std::size_t* groups() const { return groups_; }
  std::size_t group_count() const { return empty_.size() / 2; }

 private:
  // Where X's next match begins, after a search that found one or not.
  void Note(bool found) {
    next_ = found ? branch_.groups()[0] : no_match_;
    known_ = true;
  }

  // The match of `(?:X)*` at next_, X's match there and those that go on
  // from its end, into chain_; the search that ends the chain names the
  // next q.
  auto Chain() {
    const std::size_t* found = branch_.groups();
    std::copy(found, found + chain_.size(), chain_.begin());
    groups_ = chain_.data();
    for (;;) {
      const auto outcome =
          branch_.Find(chain_[1], /*prev_avail=*/true, false);
      if (GaveUp(outcome)) return outcome;
      found = branch_.groups();
      if (!Found(outcome) || found[0] != chain_[1]) {
        Note(Found(outcome));
        return outcome;
      }
      for (std::size_t g = 2; g < chain_.size(); g += 2) {
        if (found[g] != kUnsetBound<std::size_t>) {
          chain_[g] = found[g];
          chain_[g + 1] = found[g + 1];
        }
      }
      chain_[1] = found[1];
    }
  }

  BranchFinder& branch_;
  std::vector<std::size_t> empty_;  // an empty match's groups
  std::vector<std::size_t> chain_;  // a chain's groups; empty for `X|`
  const std::size_t no_match_;
  bool known_ = false;    // whether next_ holds a search's answer
  std::size_t next_ = 0;  // where X's next match begins
  const std::size_t* groups_ = nullptr;
};

// RewriteEachMatch for an engine whose finder finds the matches of the
// consuming branch X of a pattern `X|` or `(?:X)*` (`kind`). Kept out of
// line: the walk of every other pattern stays inlined where its engine
// calls it.
template <class MatchFinder>
__attribute__((noinline)) bool RewriteEachMatchWithEmptyFallback(
    std::string_view text, const ReplacementFormat& format,
    MatchFinder& finder, EmptyFallbackKind kind, std::string* result) {
  EmptyFallbackFinder<MatchFinder> fallback(finder, text.size(),
                                            kind == EmptyFallbackKind::kChain);
  return RewriteEachMatch(text, format, fallback, result);
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_MATCH_WALK_H_
