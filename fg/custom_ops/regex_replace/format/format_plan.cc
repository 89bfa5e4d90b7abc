#include "fg/custom_ops/regex_replace/format/format_plan.h"

namespace fg {
namespace regex_replace_internal {
namespace {

void AddText(FormatPlan* plan, std::string_view text) {
  if (text.empty()) return;
  if (plan->pieces.empty() || plan->pieces.back().whole_match) {
    plan->pieces.push_back(FormatPlan::Piece{});
  }
  plan->pieces.back().text.append(text.data(), text.size());
  plan->literal_bytes += text.size();
}

void AddWholeMatch(FormatPlan* plan) {
  plan->pieces.push_back(FormatPlan::Piece{true, std::string()});
  ++plan->whole_match_count;
}

}  // namespace

std::optional<FormatPlan> PlanFormat(const ReplacementFormat& format,
                                     size_t whole_match_groups) {
  using Piece = ReplacementFormat::Piece;
  FormatPlan plan;
  for (const Piece& piece : format.pieces()) {
    switch (piece.kind) {
      case Piece::kLiteral:
        AddText(&plan, format.literal(piece));
        break;
      case Piece::kGroup:
        // The loops know no group but those that are the whole match.
        if (piece.begin > whole_match_groups) return std::nullopt;
        AddWholeMatch(&plan);
        break;
      case Piece::kPrefix:
      case Piece::kSuffix:
        return std::nullopt;
    }
  }
  return plan;
}

std::optional<FormatPlan> PlanFormat(const std::string& format,
                                     size_t whole_match_groups) {
  return PlanFormat(ReplacementFormat(format), whole_match_groups);
}

}  // namespace regex_replace_internal
}  // namespace fg
