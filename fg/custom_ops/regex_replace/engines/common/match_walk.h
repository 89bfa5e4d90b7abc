// engines/common/: what every engine shares, whatever it matches with: the
// result buffer, the walk over a text's matches, the limits.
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

#include <cstddef>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {

// `finder` answers
//   bool Find(std::size_t begin, bool prev_avail, bool retry_after_empty)
// as std::regex_search(text.begin() + begin, text.end(), m, re, flags)
// does, flags being match_prev_avail when `prev_avail` and also
// match_not_null | match_continuous when `retry_after_empty`; and after a
// successful Find, groups() is the offsets in `text` of each group's
// bounds (MatchView::kUnset for a group that did not take part) and
// group_count() their number, group 0 included.
template <class MatchFinder>
void RewriteEachMatch(std::string_view text, const ReplacementFormat& format,
                      MatchFinder& finder, std::string* result) {
  std::string& out = *result;
  if (!finder.Find(0, /*prev_avail=*/false, /*retry_after_empty=*/false)) {
    out.assign(text.data(), text.size());
    return;
  }
  // The result is written through a cursor, as the loops write theirs:
  // the room left always holds the text not yet consumed, so only an
  // expansion longer than its match can need more.
  out.resize(text.size());
  OutputBuffer buffer(&out);
  char* cursor = buffer.begin();
  std::size_t copied = 0;   // end of the previous match
  bool prev_avail = false;  // set once the walk has moved past its start
  for (;;) {
    const std::size_t* groups = finder.groups();
    const std::size_t start = groups[0];
    const std::size_t end = groups[1];
    cursor = CopyBytes(cursor, text.data() + copied, start - copied);
    const MatchView match{text, groups, finder.group_count(), copied};
    for (const ReplacementFormat::Piece& piece : format.pieces()) {
      const std::string_view expansion = format.TextOf(piece, match);
      cursor = buffer.Reserve(cursor, expansion.size() + (text.size() - end));
      cursor = CopyBytes(cursor, expansion.data(), expansion.size());
    }
    copied = end;

    std::size_t next = end;
    if (start == end) {
      if (end == text.size()) break;
      if (finder.Find(end, prev_avail, /*retry_after_empty=*/true)) {
        continue;
      }
      next = end + 1;
    }
    prev_avail = true;
    if (!finder.Find(next, prev_avail, /*retry_after_empty=*/false)) break;
  }
  cursor = CopyBytes(cursor, text.data() + copied, text.size() - copied);
  buffer.Finish(cursor);
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_MATCH_WALK_H_
