#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

#include <regex>

#include "fg/custom_ops/regex_replace/pattern/character_sets.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// The bytes a match of `node` can begin with, and whether it can be empty
// (then what follows supplies the first byte). Zero-width items add no
// bytes; a backreference may begin with any byte.
struct StartBytes {
  ByteSet bytes;
  bool can_be_empty = false;
};

StartBytes StartBytesOf(const EcmaNode& node) {
  StartBytes start;
  switch (node.kind) {
    case Kind::kBytes:
      start.bytes = node.bytes;
      return start;
    case Kind::kBackref:
      start.bytes = ByteSet().Complement();
      start.can_be_empty = true;
      return start;
    case Kind::kConcat:
      for (const EcmaNode& child : node.children) {
        const StartBytes next = StartBytesOf(child);
        start.bytes.AddAll(next.bytes);
        if (!next.can_be_empty) return start;
      }
      start.can_be_empty = true;
      return start;
    case Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        const StartBytes next = StartBytesOf(child);
        start.bytes.AddAll(next.bytes);
        start.can_be_empty = start.can_be_empty || next.can_be_empty;
      }
      return start;
    case Kind::kCapture:
      return StartBytesOf(node.children[0]);
    case Kind::kRepeat:
      if (node.max == 0) {
        start.can_be_empty = true;
        return start;
      }
      start = StartBytesOf(node.children[0]);
      start.can_be_empty = start.can_be_empty || node.min == 0;
      return start;
    default:  // empty, assertions, lookaheads
      start.can_be_empty = true;
      return start;
  }
}

}  // namespace

PatternFacts::PatternFacts(const ParsedPattern& parsed, std::string_view text,
                           bool icase, const std::locale& regex_locale)
    : parsed_(parsed), text_(text), icase_(icase), locale_(regex_locale) {
  std::regex_traits<char> traits;
  traits.imbue(locale_);
  word_characters_ = CharacterSets(traits, /*icase=*/false).WordCharacters();
  const StartBytes start = StartBytesOf(parsed_.root);
  start_bytes_ = start.can_be_empty ? ByteSet().Complement() : start.bytes;
}

const std::optional<RequiredLiteral>& PatternFacts::required_literal() const {
  if (!literal_found_) {
    required_literal_ = FindRequiredLiteral(parsed_.root);
    literal_found_ = true;
  }
  return required_literal_;
}

}  // namespace regex_replace_internal
}  // namespace fg
