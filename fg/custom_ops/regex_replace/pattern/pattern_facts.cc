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

// How the ways through `node` begin, for whether every match begins at ^:
// some way consumes a byte (or reads a backreference) before it passes ^,
// and some way leaves `node` having consumed nothing and passed no ^.
struct LineBeginWays {
  bool consume_first = false;
  bool pass_through = false;
};

LineBeginWays LineBeginWaysOf(const EcmaNode& node) {
  LineBeginWays ways;
  switch (node.kind) {
    case Kind::kBytes:
    case Kind::kBackref:
      ways.consume_first = true;
      return ways;
    case Kind::kLineBegin:
      return ways;
    case Kind::kConcat:
      // A child is entered without consuming only while all before it
      // pass through.
      for (const EcmaNode& child : node.children) {
        const LineBeginWays next = LineBeginWaysOf(child);
        ways.consume_first = ways.consume_first || next.consume_first;
        if (!next.pass_through) return ways;
      }
      ways.pass_through = true;
      return ways;
    case Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        const LineBeginWays next = LineBeginWaysOf(child);
        ways.consume_first = ways.consume_first || next.consume_first;
        ways.pass_through = ways.pass_through || next.pass_through;
      }
      return ways;
    case Kind::kCapture:
      return LineBeginWaysOf(node.children[0]);
    case Kind::kRepeat:
      // A later turn is entered without consuming only where the first
      // passed through, and then begins as the first did.
      if (node.max == 0) {
        ways.pass_through = true;
        return ways;
      }
      ways = LineBeginWaysOf(node.children[0]);
      ways.pass_through = ways.pass_through || node.min == 0;
      return ways;
    default:  // empty, $, \b, \B, lookaheads
      ways.pass_through = true;
      return ways;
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
  may_match_empty_ = start.can_be_empty;
  const LineBeginWays ways = LineBeginWaysOf(parsed_.root);
  starts_at_line_begin_ = !ways.consume_first && !ways.pass_through;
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
