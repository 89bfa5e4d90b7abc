#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

#include <regex>

#include "fg/custom_ops/regex_replace/pattern/character_sets.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// How the matches of `node` begin: the bytes they can begin with, and
// whether one can be empty (then what follows supplies the first byte);
// for whether every match begins at ^, whether some way through `node`
// consumes a byte (or reads a backreference) before it passes ^, and
// whether some way leaves `node` having consumed nothing and passed no ^.
// Zero-width items add no bytes; a backreference may begin with any byte,
// or none.
struct Beginnings {
  ByteSet bytes;
  bool can_be_empty = false;
  bool consumes_before_caret = false;
  bool passes_through = false;
};

Beginnings BeginningsOf(const EcmaNode& node) {
  Beginnings begin;
  switch (node.kind) {
    case Kind::kBytes:
      begin.bytes = node.bytes;
      begin.consumes_before_caret = true;
      return begin;
    case Kind::kBackref:
      begin.bytes = ByteSet().Complement();
      begin.can_be_empty = true;
      begin.consumes_before_caret = true;
      return begin;
    case Kind::kLineBegin:
      begin.can_be_empty = true;
      return begin;
    case Kind::kConcat: {
      // A child adds its first bytes while all before it can be empty, and
      // its ways to ^ while all before it pass through.
      bool bytes_open = true;
      bool caret_open = true;
      for (const EcmaNode& child : node.children) {
        const Beginnings next = BeginningsOf(child);
        if (bytes_open) begin.bytes.AddAll(next.bytes);
        if (caret_open) {
          begin.consumes_before_caret =
              begin.consumes_before_caret || next.consumes_before_caret;
        }
        bytes_open = bytes_open && next.can_be_empty;
        caret_open = caret_open && next.passes_through;
        if (!bytes_open && !caret_open) return begin;
      }
      begin.can_be_empty = bytes_open;
      begin.passes_through = caret_open;
      return begin;
    }
    case Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        const Beginnings next = BeginningsOf(child);
        begin.bytes.AddAll(next.bytes);
        begin.can_be_empty = begin.can_be_empty || next.can_be_empty;
        begin.consumes_before_caret =
            begin.consumes_before_caret || next.consumes_before_caret;
        begin.passes_through = begin.passes_through || next.passes_through;
      }
      return begin;
    case Kind::kCapture:
      return BeginningsOf(node.children[0]);
    case Kind::kRepeat:
      // A later turn is entered without consuming only where the first
      // could be empty, and then begins as the first did.
      if (node.max == 0) {
        begin.can_be_empty = true;
        begin.passes_through = true;
        return begin;
      }
      begin = BeginningsOf(node.children[0]);
      begin.can_be_empty = begin.can_be_empty || node.min == 0;
      begin.passes_through = begin.passes_through || node.min == 0;
      return begin;
    default:  // empty, $, \b, \B, lookaheads
      begin.can_be_empty = true;
      begin.passes_through = true;
      return begin;
  }
}

}  // namespace

PatternFacts::PatternFacts(const ParsedPattern& parsed, std::string_view text,
                           bool icase, const std::locale& regex_locale)
    : parsed_(parsed), text_(text), icase_(icase), locale_(regex_locale) {
  std::regex_traits<char> traits;
  traits.imbue(locale_);
  word_characters_ = CharacterSets(traits, /*icase=*/false).WordCharacters();
  const Beginnings begin = BeginningsOf(parsed_.root);
  start_bytes_ = begin.can_be_empty ? ByteSet().Complement() : begin.bytes;
  may_match_empty_ = begin.can_be_empty;
  starts_at_line_begin_ = !begin.consumes_before_caret && !begin.passes_through;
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
