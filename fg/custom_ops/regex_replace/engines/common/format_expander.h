// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// The one expander of a ReplacementFormat, for every engine: writes a
// match's expansion at a cursor, asking the engine for room as it goes.
//
// Engines hand it the match as a view over their own group bounds, all laid
// out alike: group g's bounds at bounds[2g] and bounds[2g + 1] (group 0 the
// whole match), both kUnsetBound<Offset> for a group that took no part.
// MatchView counts offsets from the subject's start, in std::size_t, as
// PCRE2's ovector, RE2's submatches and the backtracking matcher give them;
// LoopMatch counts them from the match's start, in uint32_t, as the loops
// keep them per literal, so that no loop rebuilds a table per match.
//
// Constant formats and those copying only the whole match never read the
// bounds (the loops' common case); the rest go through one loop over the
// pieces, which a view keeps out of line where its engine's per-match path
// must stay small (kGroupsOutOfLine).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_FORMAT_EXPANDER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_FORMAT_EXPANDER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {

// The bound of a group that took no part in a match.
template <class Offset>
inline constexpr Offset kUnsetBound = ~Offset{0};

// The bytes of group `group` under the layout above, empty where it took
// no part.
template <class Offset>
inline std::string_view GroupText(const char* base, const Offset* bounds,
                                  std::size_t group) {
  const Offset begin = bounds[2 * group];
  if (begin == kUnsetBound<Offset>) return {};
  return std::string_view(base + begin, bounds[2 * group + 1] - begin);
}

// A match found by a search over `subject`, after the previous match ended
// at `prefix_begin` (or 0). Groups the pattern does not have (group_count
// counts group 0) expand to nothing.
struct MatchView {
  static constexpr bool kGroupsOutOfLine = false;

  std::string_view subject;
  const std::size_t* bounds;
  std::size_t group_count;
  std::size_t prefix_begin;

  std::size_t begin() const { return bounds[0]; }
  std::size_t end() const { return bounds[1]; }
  std::string_view Whole() const {
    return std::string_view(subject.data() + bounds[0], bounds[1] - bounds[0]);
  }
  std::string_view Group(std::size_t group) const {
    if (group >= group_count) return {};
    return GroupText(subject.data(), bounds, group);
  }
  std::string_view Prefix() const {
    return std::string_view(subject.data() + prefix_begin,
                            bounds[0] - prefix_begin);
  }
  std::string_view Suffix() const {
    return std::string_view(subject.data() + bounds[1],
                            subject.size() - bounds[1]);
  }
};

// A match a loop found at [begin, begin + length). `bounds`: the literal's
// own group bounds, null where the format copies nothing but the whole
// match. Loops take their format from ReplacementFormat::WithinMatch: no
// piece names the text around the match or a group the loop does not
// locate, and every group lies inside the match, so ExpandedSize of the
// match is room enough.
struct LoopMatch {
  static constexpr bool kGroupsOutOfLine = true;

  const char* begin;
  std::size_t length;
  const uint32_t* bounds;
  // Bytes of the text from begin on, at least length.
  std::size_t readable = length;

  std::string_view Whole() const { return std::string_view(begin, length); }
  std::string_view Group(std::size_t group) const {
    return GroupText(begin, bounds, group);
  }
  std::string_view Prefix() const { return {}; }
  std::string_view Suffix() const { return {}; }
};

// What the expander calls for room: room(cursor, bytes) returns a cursor
// equivalent to `cursor` with at least `bytes` of room after it. Loops,
// which reserve ExpandedSize before each match, pass NoRoomNeeded.
struct NoRoomNeeded {
  char* operator()(char* cursor, std::size_t) const { return cursor; }
};

// What the loops pass instead where they reserved, before the match, the
// room ExpandedSize asks plus kSlack bytes: every piece may then be written
// kSlack bytes wide, the bytes past it overwritten by the next piece or left
// past the cursor.
struct SlackReserved {
  static constexpr std::size_t kSlack = 16;
  char* operator()(char* cursor, std::size_t) const { return cursor; }
};

// The bytes `piece`, one of format's pieces, stands for under `match`.
template <class Match>
__attribute__((always_inline)) inline std::string_view PieceText(
    const ReplacementFormat& format, const ReplacementFormat::Piece& piece,
    const Match& match) {
  switch (piece.kind) {
    case ReplacementFormat::Piece::kLiteral:
      return std::string_view(format.literals().data() + piece.begin,
                              piece.size);
    case ReplacementFormat::Piece::kGroup:
      return match.Group(piece.begin);
    case ReplacementFormat::Piece::kPrefix:
      return match.Prefix();
    case ReplacementFormat::Piece::kSuffix:
      return match.Suffix();
  }
  return {};
}

// Every piece in turn, room asked for each: a group need not lie inside
// the match (one captured in a lookahead runs past its end), so only the
// piece itself tells its size.
template <class Match, class Room>
__attribute__((always_inline)) inline char* ExpandEveryPiece(
    const ReplacementFormat& format, char* cursor, const Match& match,
    Room& room) {
  for (const ReplacementFormat::Piece& piece : format.pieces()) {
    const std::string_view text = PieceText(format, piece, match);
    cursor = room(cursor, text.size());
    cursor = CopyBytes(cursor, text.data(), text.size());
  }
  return cursor;
}

// The same kept out of line, for views whose engines inline their
// per-match path (the loops), where groups are the rarer case.
template <class Match, class Room>
__attribute__((noinline)) char* ExpandEveryPieceOutOfLine(
    const ReplacementFormat& format, char* cursor, const Match& match,
    Room& room) {
  return ExpandEveryPiece(format, cursor, match, room);
}

// The steps of a loop's match from `step` on, where SlackReserved holds,
// each group copied to its size: for groups past kSlack bytes, or too near
// the text's end to be read kSlack bytes wide (a copy of the match to read
// wide instead would be read back across its stores, which stalls longer
// than the copy saves). Literals are still read wide from their steps where
// they all fit there.
// A null `step`: the whole expansion, the leading literal first.
template <bool kShortLiterals>
__attribute__((noinline)) char* ExpandStepsSized(
    const ReplacementFormat& format, char* cursor, const LoopMatch& match,
    const ReplacementFormat::GroupStep* step) {
  constexpr std::size_t kWide = SlackReserved::kSlack;
  if (step == nullptr) {
    const ReplacementFormat::GroupStep& leading = format.leading_literal();
    cursor = CopyBytes(cursor, format.literals().data() + leading.literal_begin,
                       leading.literal_size);
    step = format.group_steps().data();
  }
  const ReplacementFormat::GroupStep* const end =
      format.group_steps().data() + format.group_steps().size();
  const char* const text = match.begin;
  const uint32_t* const all_bounds = match.bounds;
  for (; step != end; ++step) {
    const uint32_t* const bounds = all_bounds + step->bound;
    if (bounds[0] != kUnsetBound<uint32_t>) {
      cursor = CopyBytes(cursor, text + bounds[0], bounds[1] - bounds[0]);
    }
    if constexpr (kShortLiterals) {
      std::memcpy(cursor, step->literal_head, kWide);
      cursor += step->literal_size;
    } else {
      cursor = CopyBytes(cursor, format.literals().data() + step->literal_begin,
                         step->literal_size);
    }
  }
  return cursor;
}

// Copies a group of at most SlackReserved::kSlack bytes, from which
// `readable` bytes of text go on: by one load and store of kSlack bytes
// where that many can be read, to its size otherwise.
__attribute__((always_inline)) inline char* CopyShortGroup(
    char* cursor, const char* from, std::size_t size, std::size_t readable) {
  constexpr std::size_t kWide = SlackReserved::kSlack;
  if (readable < kWide) return CopyBytes(cursor, from, size);
  std::memcpy(cursor, from, kWide);
  return cursor + size;
}

// A loop's match expanded where SlackReserved holds, a group and the
// literal after it at a time (ReplacementFormat::group_steps): a copy sized
// at run time costs more than the short groups and separators of most such
// formats, so each piece of at most kSlack bytes is moved by one load and
// store of kSlack bytes, literals from their steps and groups from the text
// where it goes on kSlack bytes past the group's start (copied to their size
// otherwise, see ExpandStepsSized). The first group longer than that hands
// the rest to ExpandStepsSized, so that this loop calls nothing and keeps
// its state in registers a call would not preserve.
__attribute__((noinline)) inline char* ExpandWithinMatchWide(
    const ReplacementFormat& format, char* cursor, const LoopMatch& match) {
  constexpr std::size_t kWide = SlackReserved::kSlack;
  static_assert(ReplacementFormat::kLiteralPadding == kWide,
                "a literal's head is read kWide bytes at a time");
  const ReplacementFormat::GroupStep* step = format.group_steps().data();
  const ReplacementFormat::GroupStep& leading = format.leading_literal();
  if (!format.short_literals()) {
    return ExpandStepsSized<false>(format, cursor, match, nullptr);
  }
  std::memcpy(cursor, leading.literal_head, kWide);
  cursor += leading.literal_size;
  const ReplacementFormat::GroupStep* const end =
      step + format.group_steps().size();
  // Read once: stores through the cursor may alias anything.
  const char* const text = match.begin;
  const uint32_t* const all_bounds = match.bounds;
  const std::size_t readable = match.readable;
  for (; step != end; ++step) {
    const uint32_t* const bounds = all_bounds + step->bound;
    const uint32_t begin = bounds[0];
    if (begin != kUnsetBound<uint32_t>) {
      const std::size_t size = bounds[1] - begin;
      if (size > kWide) {
        return ExpandStepsSized<true>(format, cursor, match, step);
      }
      cursor = CopyShortGroup(cursor, text + begin, size, readable - begin);
    }
    std::memcpy(cursor, step->literal_head, kWide);
    cursor += step->literal_size;
  }
  return cursor;
}

// A searching engine's match expanded a group and the literal after it at a
// time, as ExpandWithinMatchWide does, where the steps stand for every
// piece and their literals fit their heads: the groups' sizes (a group may
// lie past the match, captured in a lookahead) are added up first, for one
// request of room with kSlack bytes more, rather than one per piece.
template <class Room>
__attribute__((always_inline)) inline char* ExpandStepsWide(
    const ReplacementFormat& format, char* cursor, const MatchView& match,
    Room& room) {
  constexpr std::size_t kWide = SlackReserved::kSlack;
  const ReplacementFormat::GroupStep* const first = format.group_steps().data();
  const ReplacementFormat::GroupStep* const end =
      first + format.group_steps().size();
  const std::size_t* const bounds = match.bounds;
  // Groups the pattern does not have expand to nothing.
  const std::size_t bound_count = 2 * match.group_count;
  std::size_t size = format.literal_bytes() + kWide;
  for (const ReplacementFormat::GroupStep* step = first; step != end; ++step) {
    if (step->bound < bound_count &&
        bounds[step->bound] != kUnsetBound<std::size_t>) {
      size += bounds[step->bound + 1] - bounds[step->bound];
    }
  }
  cursor = room(cursor, size);
  const char* const text = match.subject.data();
  const std::size_t text_size = match.subject.size();
  const ReplacementFormat::GroupStep& leading = format.leading_literal();
  std::memcpy(cursor, leading.literal_head, kWide);
  cursor += leading.literal_size;
  for (const ReplacementFormat::GroupStep* step = first; step != end; ++step) {
    if (step->bound < bound_count) {
      const std::size_t begin = bounds[step->bound];
      if (begin != kUnsetBound<std::size_t>) {
        const std::size_t group_size = bounds[step->bound + 1] - begin;
        cursor = group_size <= kWide
                     ? CopyShortGroup(cursor, text + begin, group_size,
                                      text_size - begin)
                     : CopyBytes(cursor, text + begin, group_size);
      }
    }
    std::memcpy(cursor, step->literal_head, kWide);
    cursor += step->literal_size;
  }
  return cursor;
}

// Writes the expansion of `format` for `match` at `cursor`, asking `room`
// for the bytes it writes; returns the cursor past it.
template <class Match, class Room>
__attribute__((always_inline)) inline char* ExpandFormat(
    const ReplacementFormat& format, char* cursor, const Match& match,
    Room&& room) {
  const std::string& literals = format.literals();
  if (format.constant()) {
    cursor = room(cursor, literals.size());
    return CopyBytes(cursor, literals.data(), literals.size());
  }
  if (format.copies_more_than_match()) {
    if constexpr (std::is_same_v<std::decay_t<Room>, SlackReserved>) {
      return ExpandWithinMatchWide(format, cursor, match);
    } else if constexpr (Match::kGroupsOutOfLine) {
      return ExpandEveryPieceOutOfLine(format, cursor, match, room);
    } else {
      if constexpr (std::is_same_v<Match, MatchView>) {
        if (format.expands_by_steps()) {
          return ExpandStepsWide(format, cursor, match, room);
        }
      }
      return ExpandEveryPiece(format, cursor, match, room);
    }
  }
  // Pieces are literal text or the whole match.
  const std::string_view whole = match.Whole();
  cursor = room(cursor, format.ExpandedSize(whole.size()));
  for (const ReplacementFormat::Piece& piece : format.pieces()) {
    cursor = piece.kind == ReplacementFormat::Piece::kLiteral
                 ? CopyBytes(cursor, literals.data() + piece.begin, piece.size)
                 : CopyBytes(cursor, whole.data(), whole.size());
  }
  return cursor;
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_FORMAT_EXPANDER_H_
