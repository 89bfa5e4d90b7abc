/*
 * Reduces a parsed replacement format to literal text and match copies for engines that see only
 * the match, refusing anything else with nullopt. The string overload parses first and delegates,
 * so both overloads share one reading of '$'.
 */
#include "fg/custom_ops/regex_replace/format/format_plan.h"

#include <utility>

namespace fg {
namespace regex_replace_internal {
namespace {

// Text merges into the last piece only when that piece is text; empty text adds no piece, so no
// empty kText piece is ever made.
void AddText(FormatPlan* plan, std::string_view text) {
  if (text.empty()) return;
  if (plan->pieces.empty() ||
      plan->pieces.back().kind != FormatPlan::Piece::kText) {
    plan->pieces.push_back(FormatPlan::Piece{});
  }
  plan->pieces.back().text.append(text.data(), text.size());
  plan->literal_bytes += text.size();
}

// Every copy adds to match_copies, which ExpandedSize multiplies by the match length.
void AddCopy(FormatPlan* plan, FormatPlan::Piece::Kind kind, size_t group) {
  FormatPlan::Piece piece;
  piece.kind = kind;
  piece.group = group;
  plan->pieces.push_back(std::move(piece));
  ++plan->match_copies;
}

}  // namespace

std::optional<FormatPlan> PlanFormat(const ReplacementFormat& format,
                                     size_t whole_match_groups,
                                     size_t located_groups) {
  using Piece = ReplacementFormat::Piece;
  FormatPlan plan;
  for (const Piece& piece : format.pieces()) {
    switch (piece.kind) {
      case Piece::kLiteral:
        AddText(&plan, format.literal(piece));
        break;
      case Piece::kGroup:
        // The loops know no group but those they declare.
        if (piece.begin <= whole_match_groups) {
          // Group 0 always passes this test. With whole_match_groups 1 and located_groups 3, "$1"
          // becomes the whole match, "$2" a kGroup copy, and "$4" refuses the whole format.
          AddCopy(&plan, FormatPlan::Piece::kWholeMatch, 0);
        } else if (piece.begin <= located_groups) {
          AddCopy(&plan, FormatPlan::Piece::kGroup, piece.begin);
        } else {
          return std::nullopt;
        }
        break;
      // These engines know no text around the match, so such formats get no plan.
      case Piece::kPrefix:
      case Piece::kSuffix:
        return std::nullopt;
    }
  }
  return plan;
}

std::optional<FormatPlan> PlanFormat(const std::string& format,
                                     size_t whole_match_groups,
                                     size_t located_groups) {
  return PlanFormat(ReplacementFormat(format), whole_match_groups,
                    located_groups);
}

}  // namespace regex_replace_internal
}  // namespace fg
