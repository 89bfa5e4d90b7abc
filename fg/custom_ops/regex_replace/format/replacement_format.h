// format/: reading the replacement format, once.
//
// The ECMAScript replacement format of std::regex_replace, parsed once (the
// only reader of format text) and then applied to each match: "$&" the
// match, "$`" the text between the previous match (or the start) and this
// one, "$'" the text after the match, "$$" a dollar sign, "$n" and "$nn" a
// group (two digits whenever two follow; nothing for a group the pattern
// does not have or that did not take part); any other character, and a '$'
// before anything else or at the end, stands for itself.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_

#include <cstddef>
#include <locale>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fg {
namespace regex_replace_internal {

// One match as the format sees it. Offsets are into `subject`.
struct MatchView {
  static constexpr std::size_t kUnset = ~std::size_t{0};

  std::string_view subject;
  // Start and end offset of group i at [2i] and [2i+1], kUnset for a group
  // that did not take part; group 0 is the whole match.
  const std::size_t* groups;
  std::size_t group_count;   // groups of the pattern, including group 0
  std::size_t prefix_begin;  // end of the previous match, or 0
};

class ReplacementFormat {
 public:
  // One piece of the format: literal text, a group, or the text before or
  // after the match.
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

  void AppendTo(const MatchView& match, std::string* out) const;
  // The bytes `piece` (one of pieces()) stands for in the expansion for
  // `match`: a view into the format or into the match's subject.
  std::string_view TextOf(const Piece& piece, const MatchView& match) const {
    const char* subject = match.subject.data();
    switch (piece.kind) {
      case Piece::kLiteral:
        return std::string_view(literals_.data() + piece.begin, piece.size);
      case Piece::kGroup: {
        if (piece.begin >= match.group_count) return {};
        const std::size_t start = match.groups[2 * piece.begin];
        if (start == MatchView::kUnset) return {};
        return std::string_view(subject + start,
                                match.groups[2 * piece.begin + 1] - start);
      }
      case Piece::kPrefix:
        return std::string_view(subject + match.prefix_begin,
                                match.groups[0] - match.prefix_begin);
      case Piece::kSuffix:
        return std::string_view(subject + match.groups[1],
                                match.subject.size() - match.groups[1]);
    }
    return {};
  }

  // The format as it was written, and its pieces in order (adjacent literal
  // text merged into one piece).
  const std::string& text() const { return text_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  std::string_view literal(const Piece& piece) const {
    return std::string_view(literals_).substr(piece.begin, piece.size);
  }

 private:
  void AddLiteral(std::string_view text);

  std::string text_;
  std::string literals_;
  std::vector<Piece> pieces_;
};

// One configuration's format, read once and held by every engine built for
// it.
using SharedFormat = std::shared_ptr<const ReplacementFormat>;

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_FORMAT_REPLACEMENT_FORMAT_H_
