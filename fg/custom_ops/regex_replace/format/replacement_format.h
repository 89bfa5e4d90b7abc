// format/: reading the replacement format, once.
//
// The ECMAScript replacement format of std::regex_replace, parsed once (the
// only reader of format text) into the one form every engine expands
// (engines/common/format_expander.h): "$&" the match, "$`" the text between
// the previous match (or the start) and this one, "$'" the text after the
// match, "$$" a dollar sign, "$n" and "$nn" a group (two digits whenever
// two follow; nothing for a group the pattern does not have or that did not
// take part); any other character, and a '$' before anything else or at
// the end, stands for itself.
//
// An engine that sees only the match and groups it locates inside it (the
// loops) takes the form from WithinMatch, which refuses what it cannot
// serve; the form says what an expansion can add (ExpandedSize) so that
// such an engine reserves room once per match.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fg {
namespace regex_replace_internal {

class ReplacementFormat {
 public:
  // One piece of the format: literal text, a group (0: the whole match),
  // or the text before or after the match.
  struct Piece {
    enum Kind { kLiteral, kGroup, kPrefix, kSuffix } kind;
    std::size_t begin;  // kLiteral: offset into literals_; kGroup: index
    std::size_t size;   // kLiteral: length
  };

  ReplacementFormat() = default;  // the empty format
  // Reads `format` as std::regex_replace does under `locale` (the global
  // locale when it runs), which says what a digit is.
  explicit ReplacementFormat(std::string_view format,
                             const std::locale& locale = std::locale());

  // The same format for an engine that knows the match and groups 1 to
  // `located_groups` inside it, and no text around it: groups 1 to
  // `whole_match_groups` (groups that span every match) become the whole
  // match, so that formats naming only those take the whole match's path.
  // Nullopt when the format uses "$`", "$'" or a group beyond those.
  std::optional<ReplacementFormat> WithinMatch(
      std::size_t whole_match_groups, std::size_t located_groups) const;

  // The format as it was written, and its pieces in order (adjacent literal
  // text merged into one piece).
  const std::string& text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  std::string_view literal(const Piece& piece) const {
    return std::string_view(literals_).substr(piece.begin, piece.size);
  }
  // All literal text, in order: the whole expansion when constant().
  const std::string& literals() const { return literals_; }
  // The bytes of a literal a step holds (GroupStep::literal_head).
  static constexpr std::size_t kLiteralPadding = 16;

  // The pieces read once more for expanders that copy groups a step at a
  // time: the literal text before the first group (leading_literal()),
  // then one step per group piece, the group and the literal text after it
  // up to the next group (an empty literal where none follows). Meaningful
  // only where every piece is literal text or a group (WithinMatch).
  // A step holds its literal's first kLiteralPadding bytes, zero-padded,
  // so that a short literal is copied by one load from the step itself.
  struct GroupStep {
    char literal_head[kLiteralPadding];
    uint32_t bound;  // the group's first bound: 2 * group
    std::size_t literal_begin;  // offset into literals_
    std::size_t literal_size;
  };
  const GroupStep& leading_literal() const { return leading_literal_; }
  const std::vector<GroupStep>& group_steps() const { return group_steps_; }
  // Every literal of the steps, the leading one too, fits its head.
  bool short_literals() const { return short_literals_; }
  // The steps stand for every piece: none is the text around the match.
  bool steps_cover_pieces() const { return steps_cover_pieces_; }
  // Both of the above, with more than one piece: a searching engine's
  // match is expanded a step at a time (a lone group has no requests of
  // room to save).
  bool expands_by_steps() const { return expands_by_steps_; }

  // No piece copies anything from the text.
  bool constant() const { return copies_ == 0; }
  // Some piece is a group other than the whole match, or the text around
  // the match.
  bool copies_more_than_match() const { return copies_more_than_match_; }
  std::size_t highest_group() const { return highest_group_; }
  std::size_t literal_bytes() const { return literals_.size(); }

  // The expansion's size for a match of `match_length` bytes where no
  // piece is a group other than the whole match; at most that where every
  // group lies inside the match (the loops' groups, not those a lookahead
  // captures past it) and no piece is the text around it.
  std::size_t ExpandedSize(std::size_t match_length) const {
    return literals_.size() + group_copies_ * match_length;
  }
  // Pieces that copy the match or a group of it.
  std::size_t group_copies() const { return group_copies_; }

 private:
  void AddLiteral(std::string_view text);
  void AddPiece(Piece::Kind kind, std::size_t group);
  // Once the pieces are all read: the steps.
  void ReadSteps();

  std::string text_;
  std::string literals_;
  std::vector<Piece> pieces_;
  GroupStep leading_literal_ = {};
  std::vector<GroupStep> group_steps_;
  bool short_literals_ = true;
  bool steps_cover_pieces_ = true;
  bool expands_by_steps_ = false;
  std::size_t copies_ = 0;        // pieces other than literals
  std::size_t group_copies_ = 0;  // kGroup pieces
  std::size_t highest_group_ = 0;
  bool copies_more_than_match_ = false;
};

// One configuration's format, read once and held by every engine built for
// it.
using SharedFormat = std::shared_ptr<const ReplacementFormat>;

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_
