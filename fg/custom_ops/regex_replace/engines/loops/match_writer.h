// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Writes a loop's result: the text between matches as it is, and each match
// replaced by its expansion under a FormatPlan, into an OutputBuffer.
//
// The loops keep one invariant: the room left after the cursor is at least
// the bytes of text not yet consumed, so copying the gaps and the tail never
// needs a check, and each expansion reserves only what it adds. A result
// starts at InitialCapacity, which holds for the text as it came in.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_MATCH_WRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_MATCH_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/format/format_plan.h"

namespace fg {
namespace regex_replace_internal {

class MatchWriter {
 public:
  static constexpr uint32_t kUnset = ~uint32_t{0};

  // `shortest_match`: the fewest bytes a match of the pattern spans.
  MatchWriter(FormatPlan plan, size_t shortest_match)
      : plan_(std::move(plan)),
        may_grow_(ExpansionMayGrow(plan_, shortest_match)) {
    if (plan_.constant() && !plan_.pieces.empty()) {
      constant_text_ = plan_.pieces[0].text;
    }
    for (const FormatPlan::Piece& piece : plan_.pieces) {
      if (piece.kind == FormatPlan::Piece::kGroup) copies_groups_ = true;
    }
  }

  const FormatPlan& plan() const { return plan_; }
  // Whether some piece copies a group, so that Expand needs where the
  // groups lie.
  bool copies_groups() const { return copies_groups_; }
  // Whether some match can expand to more bytes than it spans.
  bool may_grow() const { return may_grow_; }
  // The expansion when the format is constant.
  const std::string& constant_text() const { return constant_text_; }

  // The size to start the result at for a text of `text_size` bytes.
  size_t InitialCapacity(size_t text_size) const {
    return may_grow_ ? text_size + 16 + 2 * plan_.literal_bytes : text_size;
  }

  // Writes the expansion for the match [match, match + length). `groups`:
  // where the format's kGroup pieces lie, group g at [groups[2g - 2],
  // groups[2g - 1]) from the match's start, both kUnset where it took
  // no part; null when the plan has no such piece.
  char* Expand(char* cursor, const char* match, size_t length,
               const uint32_t* groups) const {
    if (plan_.constant()) {
      return CopyBytes(cursor, constant_text_.data(), constant_text_.size());
    }
    if (!copies_groups_) return ExpandWholeMatch(cursor, match, length);
    return ExpandGroups(cursor, match, length, groups);
  }

  // Writes the text from *copied up to the match [at, at + length), then
  // the match's expansion, and moves *copied past the match.
  char* EmitMatch(OutputBuffer* buffer, char* cursor, std::string_view text,
                  size_t* copied, size_t at, size_t length,
                  const uint32_t* groups = nullptr) const {
    cursor = buffer->Reserve(
        cursor, (text.size() - *copied) - length + plan_.ExpandedSize(length));
    cursor = CopyBytes(cursor, text.data() + *copied, at - *copied);
    cursor = Expand(cursor, text.data() + at, length, groups);
    *copied = at + length;
    return cursor;
  }

  // EmitMatch for loops whose matches come every few bytes: the gap before
  // the match is copied 32 bytes at a time, writing and reading up to 31
  // bytes past it, where the text goes on that far (room after the cursor
  // is at least the text not yet consumed, so the writes stay inside), and
  // the room is checked only where an expansion can outgrow its match.
  __attribute__((always_inline)) char* EmitMatchWide(
      OutputBuffer* buffer, char* cursor, std::string_view text,
      size_t* copied, size_t at, size_t length,
      const uint32_t* groups = nullptr) const {
    if (may_grow_) {
      cursor = buffer->Reserve(cursor, (text.size() - *copied) - length +
                                           plan_.ExpandedSize(length));
    }
    const char* from = text.data() + *copied;
    const size_t gap = at - *copied;
    if (((gap + 31) & ~size_t{31}) <= text.size() - *copied) {
      // Most gaps between dense matches are under 32 bytes: one pass.
      for (size_t i = 0; i < gap; i += 32) {
        char block[32];
        std::memcpy(block, from + i, 32);
        std::memcpy(cursor + i, block, 32);
      }
      cursor += gap;
    } else {
      cursor = CopyBytes(cursor, from, gap);
    }
    cursor = Expand(cursor, text.data() + at, length, groups);
    *copied = at + length;
    return cursor;
  }

 private:
  // The expansion where the pieces are text and the whole match.
  char* ExpandWholeMatch(char* cursor, const char* match, size_t length) const {
    for (const FormatPlan::Piece& piece : plan_.pieces) {
      cursor = piece.kind == FormatPlan::Piece::kText
                   ? CopyBytes(cursor, piece.text.data(), piece.text.size())
                   : CopyBytes(cursor, match, length);
    }
    return cursor;
  }

  // Kept out of line: the loops inline their per-match path, and groups are
  // the rarer case.
  __attribute__((noinline)) char* ExpandGroups(char* cursor, const char* match,
                                               size_t length,
                                               const uint32_t* groups) const {
    for (const FormatPlan::Piece& piece : plan_.pieces) {
      switch (piece.kind) {
        case FormatPlan::Piece::kText:
          cursor = CopyBytes(cursor, piece.text.data(), piece.text.size());
          break;
        case FormatPlan::Piece::kWholeMatch:
          cursor = CopyBytes(cursor, match, length);
          break;
        case FormatPlan::Piece::kGroup: {
          const uint32_t begin = groups[2 * piece.group - 2];
          if (begin != kUnset) {
            cursor = CopyBytes(cursor, match + begin,
                               groups[2 * piece.group - 1] - begin);
          }
          break;
        }
      }
    }
    return cursor;
  }

  // Whether some match can expand to more bytes than it spans.
  static bool ExpansionMayGrow(const FormatPlan& plan, size_t shortest_match) {
    if (plan.match_copies >= 2) return true;
    if (plan.match_copies == 1) return plan.literal_bytes > 0;
    return plan.literal_bytes > shortest_match;
  }

  FormatPlan plan_;
  std::string constant_text_;
  bool may_grow_ = false;
  bool copies_groups_ = false;  // some piece is a group (kGroup)
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_MATCH_WRITER_H_
