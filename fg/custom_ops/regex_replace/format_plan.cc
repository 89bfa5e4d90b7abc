#include "fg/custom_ops/regex_replace/format_plan.h"

namespace fg {
namespace regex_replace_internal {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AddText(FormatPlan* plan, const std::string& text) {
  if (text.empty()) return;
  if (plan->pieces.empty() || plan->pieces.back().whole_match) {
    plan->pieces.push_back(FormatPlan::Piece{});
  }
  plan->pieces.back().text += text;
  plan->literal_bytes += text.size();
}

void AddWholeMatch(FormatPlan* plan) {
  plan->pieces.push_back(FormatPlan::Piece{true, std::string()});
  ++plan->whole_match_count;
}

}  // namespace

std::optional<FormatPlan> PlanFormat(const std::string& format) {
  FormatPlan plan;
  size_t i = 0;
  while (i < format.size()) {
    const size_t dollar = format.find('$', i);
    if (dollar == std::string::npos) {
      AddText(&plan, format.substr(i));
      break;
    }
    AddText(&plan, format.substr(i, dollar - i));
    i = dollar + 1;
    if (i == format.size()) {
      AddText(&plan, "$");
      break;
    }
    const char c = format[i];
    if (c == '$') {
      AddText(&plan, "$");
      ++i;
    } else if (c == '&') {
      AddWholeMatch(&plan);
      ++i;
    } else if (c == '`' || c == '\'') {
      return std::nullopt;
    } else if (IsDigit(c)) {
      // One or two digits name a group; only group 0 is the whole match.
      size_t group = static_cast<size_t>(c - '0');
      ++i;
      if (i < format.size() && IsDigit(format[i])) {
        group = group * 10 + static_cast<size_t>(format[i] - '0');
        ++i;
      }
      if (group != 0) return std::nullopt;
      AddWholeMatch(&plan);
    } else {
      // Not a format escape: the '$' stands for itself and `c` is read as
      // ordinary text on the next turn.
      AddText(&plan, "$");
    }
  }
  return plan;
}

}  // namespace regex_replace_internal
}  // namespace fg
