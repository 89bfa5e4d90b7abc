// format/: reading the replacement format, once.
//
// A replacement format reduced to literal text and copies of the match or of
// groups within it, for the rewrite loops, which track no groups while they
// search.
//
// Derived from the one parse of the format (ReplacementFormat): "$$" is one
// '$', "$&", "$0" and "$00" are the whole match, a '$' followed by anything
// else (or standing last) is copied as it is. Formats that use the text
// before or after the match ("$`", "$'") or a group other than 0 are refused,
// except the groups a loop declares: groups that capture the whole match (a
// group around the whole pattern, where nothing outside it consumes a byte),
// and groups the loop locates inside each match it finds.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_FORMAT_PLAN_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_FORMAT_PLAN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/format/replacement_format.h"

namespace fg {
namespace regex_replace_internal {

struct FormatPlan {
  // The format is the concatenation of its pieces: literal text, the whole
  // match, or group `group` of the match. Adjacent literal text is merged.
  struct Piece {
    enum Kind { kText, kWholeMatch, kGroup };
    Kind kind = kText;
    size_t group = 0;  // kGroup: from 1
    std::string text;  // kText
  };
  std::vector<Piece> pieces;
  size_t literal_bytes = 0;  // bytes of literal text over all pieces
  size_t match_copies = 0;   // pieces that copy the match or a group of it

  bool constant() const { return match_copies == 0; }
  // At most the expansion's size for a match of `match_length` bytes, and
  // exactly that where no piece is a group.
  size_t ExpandedSize(size_t match_length) const {
    return literal_bytes + match_copies * match_length;
  }
};

// The plan of `format`, or nullopt when it uses a '$' form other than those
// above. Groups 1 to `whole_match_groups` are planned as the whole match,
// groups after them up to `located_groups` as kGroup pieces.
std::optional<FormatPlan> PlanFormat(const ReplacementFormat& format,
                                     size_t whole_match_groups = 0,
                                     size_t located_groups = 0);
// The same for format text, parsed first.
std::optional<FormatPlan> PlanFormat(const std::string& format,
                                     size_t whole_match_groups = 0,
                                     size_t located_groups = 0);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_FORMAT_PLAN_H_
