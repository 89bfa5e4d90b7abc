/*
 * Parses a replacement format once into pieces: literal runs stored back to back in literals_, and
 * copies of a group, the prefix or the suffix. The constructor scans from '$' to '$'. AddLiteral
 * and AddPiece append pieces and keep the copy counts, and ReadSteps, run last, derives the
 * per-group steps and the flags for step-by-step expansion. WithinMatch rebuilds the pieces for
 * engines that see only the match and reads the steps again.
 */
#include "fg/custom_ops/regex_replace/format/replacement_format.h"

#include <algorithm>

namespace fg {
namespace regex_replace_internal {
namespace {

// The value of a digit, or -1 for a character the locale calls a digit
// without one ('0'-'9' are the only digits of every locale in practice).
long DigitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

ReplacementFormat::ReplacementFormat(std::string_view format,
                                     const std::locale& locale)
    : text_(format) {
  // What counts as a digit follows the given locale's ctype, while DigitValue supplies the number
  // itself.
  const auto& ctype = std::use_facet<std::ctype<char>>(locale);
  const auto is_digit = [&ctype](char c) {
    return ctype.is(std::ctype_base::digit, c);
  };
  std::size_t i = 0;
  for (;;) {
    const std::size_t dollar = format.find('$', i);
    if (dollar == std::string_view::npos) break;
    AddLiteral(format.substr(i, dollar - i));
    std::size_t next = dollar + 1;
    if (next == format.size()) {
      AddLiteral("$");
    } else if (format[next] == '$') {
      AddLiteral("$");
      ++next;
    } else if (format[next] == '&') {
      AddPiece(Piece::kGroup, 0);
      ++next;
    } else if (format[next] == '`') {
      AddPiece(Piece::kPrefix, 0);
      ++next;
    } else if (format[next] == '\'') {
      AddPiece(Piece::kSuffix, 0);
      ++next;
    } else if (is_digit(format[next])) {
      // Two digits are taken whenever two follow: "$123" is group 12 followed by the literal "3".
      long group = DigitValue(format[next++]);
      if (next != format.size() && is_digit(format[next])) {
        group = group * 10 + DigitValue(format[next++]);
      }
      // A negative number names no group: nothing is written.
      if (group >= 0) {
        AddPiece(Piece::kGroup, static_cast<std::size_t>(group));
      }
    } else {
      // Here next points just past the '$', so the character after it is scanned as plain text on
      // the next turn.
      AddLiteral("$");
    }
    i = next;
  }
  // The tail after the last '$' form; it is empty when the format ends in one, and AddLiteral
  // drops empty text.
  AddLiteral(format.substr(i));
  ReadSteps();
}

void ReplacementFormat::AddLiteral(std::string_view text) {
  if (text.empty()) return;
  // The previous piece is extended only when it is a literal ending exactly at literals_' end, so
  // "a$$b" becomes the single piece "a$b".
  if (!pieces_.empty() && pieces_.back().kind == Piece::kLiteral &&
      pieces_.back().begin + pieces_.back().size == literals_.size()) {
    pieces_.back().size += text.size();
  } else {
    pieces_.push_back({Piece::kLiteral, literals_.size(), text.size()});
  }
  literals_.append(text.data(), text.size());
}

void ReplacementFormat::ReadSteps() {
  // Empty literals point at the literals' end.
  leading_literal_ = GroupStep{};
  leading_literal_.literal_begin = literals_.size();
  group_steps_.clear();
  short_literals_ = true;
  steps_cover_pieces_ = true;
  // The leading step takes literal text before any group; each group piece then opens a new step
  // that the literal after it fills.
  GroupStep* last = &leading_literal_;
  for (const Piece& piece : pieces_) {
    if (piece.kind == Piece::kGroup) {
      group_steps_.emplace_back();
      last = &group_steps_.back();
      // For example, group 2 gives bound 4.
      last->bound = static_cast<uint32_t>(2 * piece.begin);
      last->literal_begin = literals_.size();
    } else if (piece.kind == Piece::kLiteral) {
      // Adjacent literal text is one piece: at most one per step.
      last->literal_begin = piece.begin;
      last->literal_size = piece.size;
      // Only the first kLiteralPadding bytes go into the head; the step was value-initialised, so
      // a shorter literal stays zero-padded.
      literals_.copy(last->literal_head,
                     std::min(piece.size, kLiteralPadding), piece.begin);
      if (piece.size > kLiteralPadding) short_literals_ = false;
    } else {
      // A prefix or suffix has no step, so the steps no longer stand for the whole format.
      steps_cover_pieces_ = false;
    }
  }
  // A single piece, such as "$&" alone, gives false.
  expands_by_steps_ =
      steps_cover_pieces_ && short_literals_ && pieces_.size() > 1;
}

void ReplacementFormat::AddPiece(Piece::Kind kind, std::size_t group) {
  pieces_.push_back({kind, group, 0});
  // Every non-literal piece counts here, so constant() holds only for formats made purely of
  // literal text.
  ++copies_;
  switch (kind) {
    case Piece::kLiteral:
      break;
    case Piece::kGroup:
      ++group_copies_;
      if (group > highest_group_) highest_group_ = group;
      if (group != 0) copies_more_than_match_ = true;
      break;
    case Piece::kPrefix:
    case Piece::kSuffix:
      copies_more_than_match_ = true;
      break;
  }
}

std::optional<ReplacementFormat> ReplacementFormat::WithinMatch(
    std::size_t whole_match_groups, std::size_t located_groups) const {
  // Refilled through AddLiteral and AddPiece, so the counts and flags describe the remapped
  // pieces, while text_ keeps the format as written.
  ReplacementFormat within;
  within.text_ = text_;
  for (const Piece& piece : pieces_) {
    switch (piece.kind) {
      case Piece::kLiteral:
        within.AddLiteral(literal(piece));
        break;
      case Piece::kGroup:
        if (piece.begin <= whole_match_groups) {
          within.AddPiece(Piece::kGroup, 0);
        } else if (piece.begin <= located_groups) {
          within.AddPiece(Piece::kGroup, piece.begin);
        } else {
          return std::nullopt;
        }
        break;
      case Piece::kPrefix:
      case Piece::kSuffix:
        return std::nullopt;
    }
  }
  // The steps are read only once every piece is in, since they index literals_ and pieces_.
  within.ReadSteps();
  return within;
}

}  // namespace regex_replace_internal
}  // namespace fg
