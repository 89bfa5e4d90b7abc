// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Writes a loop's result: the text between matches as it is, and each match
// replaced by its expansion (ExpandFormat, over the literal's own group
// bounds), into an OutputBuffer.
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
#include "fg/custom_ops/regex_replace/engines/common/format_expander.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {

class MatchWriter {
 public:
  // `format`: from ReplacementFormat::WithinMatch. `shortest_match`: the
  // fewest bytes a match of the pattern spans.
  MatchWriter(ReplacementFormat format, size_t shortest_match)
      : format_(std::move(format)),
        may_grow_(ExpansionMayGrow(format_, shortest_match)),
        room_to_grow_(RoomToGrow(format_)) {}

  const ReplacementFormat& format() const { return format_; }
  // Whether some piece copies a group, so that Expand needs where the
  // groups lie.
  bool copies_groups() const { return format_.copies_more_than_match(); }
  // Whether some match can expand to more bytes than it spans.
  bool may_grow() const { return may_grow_; }
  // The expansion when the format is constant.
  const std::string& constant_text() const { return format_.literals(); }

  // The size to start the result at for a text of `text_size` bytes.
  size_t InitialCapacity(size_t text_size) const {
    return may_grow_ ? text_size + room_to_grow_ : text_size;
  }

  // Writes the expansion for the match [match, match + length). `groups`:
  // the match's group bounds from its start (LoopMatch); null when the
  // format copies no group. Always inlined: it is the loops' per-match
  // path, and out of line its call costs more than most expansions.
  __attribute__((always_inline)) char* Expand(char* cursor, const char* match,
                                              size_t length,
                                              const uint32_t* groups) const {
    return ExpandFormat(format_, cursor, LoopMatch{match, length, groups},
                        NoRoomNeeded());
  }

  // Writes the text from *copied up to the match [at, at + length), then
  // the match's expansion, and moves *copied past the match.
  __attribute__((always_inline)) char* EmitMatch(
      OutputBuffer* buffer, char* cursor, std::string_view text,
      size_t* copied, size_t at, size_t length,
      const uint32_t* groups = nullptr) const {
    cursor = buffer->Reserve(cursor, (text.size() - *copied) - length +
                                         format_.ExpandedSize(length) +
                                         ExpansionSlack(groups));
    cursor = CopyBytes(cursor, text.data() + *copied, at - *copied);
    cursor = ExpandWithSlack(cursor, text.data() + at, length, groups,
                             text.size() - at);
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
    if (may_grow_ || groups != nullptr) {
      cursor = buffer->Reserve(cursor, (text.size() - *copied) - length +
                                           format_.ExpandedSize(length) +
                                           ExpansionSlack(groups));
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
    cursor = ExpandWithSlack(cursor, text.data() + at, length, groups,
                             text.size() - at);
    *copied = at + length;
    return cursor;
  }

 private:
  // Matches whose groups are located (the loops pass them only where the
  // format may copy them, and a null pointer known when compiled
  // otherwise) are expanded a few bytes wide past each piece
  // (ExpandWithinMatchWide), into room reserved beyond the expansion's.
  static size_t ExpansionSlack(const uint32_t* groups) {
    return groups != nullptr ? SlackReserved::kSlack : 0;
  }
  __attribute__((always_inline)) char* ExpandWithSlack(
      char* cursor, const char* match, size_t length, const uint32_t* groups,
      size_t readable) const {
    if (groups == nullptr) return Expand(cursor, match, length, groups);
    return ExpandFormat(format_, cursor,
                        LoopMatch{match, length, groups, readable},
                        SlackReserved());
  }

  // Whether some match can expand to more bytes than it spans.
  static bool ExpansionMayGrow(const ReplacementFormat& format,
                               size_t shortest_match) {
    if (format.group_copies() >= 2) return true;
    if (format.group_copies() == 1) return format.literal_bytes() > 0;
    return format.literal_bytes() > shortest_match;
  }

  // Room past the text a result starts with where matches may grow: for
  // formats copying groups, each match reserves as if every group copied
  // all of it, plus the slack, and a row's first match of up to
  // kShortMatch bytes then does not grow the result at once (the zero fill
  // of a second resize costs a short row more than a larger first one).
  static size_t RoomToGrow(const ReplacementFormat& format) {
    constexpr size_t kShortMatch = 32;
    const size_t room = 16 + 2 * format.literal_bytes();
    if (!format.copies_more_than_match()) return room;
    return room + SlackReserved::kSlack +
           (format.group_copies() - 1) * kShortMatch;
  }

  ReplacementFormat format_;
  bool may_grow_ = false;
  size_t room_to_grow_ = 0;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_MATCH_WRITER_H_
