#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"

#include <algorithm>

namespace fg {
namespace regex_replace_internal {

std::optional<LiteralStarts> LiteralStarts::For(const EcmaNode& root,
                                                double max_share) {
  return For(FindRequiredLiteral(root), max_share);
}

std::optional<LiteralStarts> LiteralStarts::For(
    const std::optional<RequiredLiteral>& literal, double max_share) {
  if (!literal || literal->share >= max_share) return std::nullopt;
  return LiteralStarts(*literal);
}

std::size_t LiteralStarts::Cursor::NextOccurrence(std::size_t from) {
  const std::optional<std::size_t>& distance = starts_.distance_;
  if (!distance) return Occurrence(from) == kNone ? kNone : from;
  const std::size_t at = Occurrence(from + *distance);
  return at == kNone ? kNone : at - *distance;
}

bool LiteralStarts::Cursor::NextWindow(std::size_t from, std::size_t* first,
                                       std::size_t* last) {
  // A match starting at `from` or later has the literal at from + min or
  // later; a start before the first such occurrence less max has none.
  const std::size_t at = Occurrence(from + starts_.min_distance_);
  if (at == kNone) return false;
  *first = at - std::min(at - from, *starts_.max_distance_);
  *last = at - starts_.min_distance_;
  return true;
}

std::size_t LiteralStarts::Cursor::Occurrence(std::size_t at) {
  // The last search's answer stands for any later position up to it.
  const bool answered = searched_from_ != kNone && searched_from_ <= at &&
                        (found_ == kNone || found_ >= at);
  if (!answered) {
    searched_from_ = at;
    found_ = starts_.search_.Find(text_, at);
  }
  return found_;
}

}  // namespace regex_replace_internal
}  // namespace fg
