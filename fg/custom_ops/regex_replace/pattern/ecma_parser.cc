/*
 * Turns ECMAScript pattern text into an EcmaNode tree by recursive descent: Disjunction splits on
 * '|', Alternative collects Terms, and a Term is an assertion or an atom followed by any number of
 * quantifiers. The Parser pulls tokens one at a time from an EcmaScanner through Match, which also
 * keeps the current token's text in value_. Every character item (literal, '.', \d, a bracket)
 * becomes a kBytes node whose ByteSet comes from one CharacterSets bound to the locale's traits.
 * Group numbering, the stack of still-open groups and nesting depth are shared state that the
 * productions update as they recurse.
 */
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/character_sets.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_scanner.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Token = EcmaScanner::Token;
using Kind = EcmaNode::Kind;

// Above this a count or group number cannot come from a pattern std::regex
// compiled: every repetition or group costs at least one of its at most
// 100000 automaton states.
constexpr long kMaxNumber = 100000;

class Parser {
 public:
  // traits_ is declared before sets_, so it is already constructed when InitTraits imbues it and
  // hands it to CharacterSets; reordering those members would pass a reference to an unconstructed
  // object.
  Parser(std::string_view pattern, bool icase, const std::locale& locale)
      : scanner_(pattern), sets_(InitTraits(locale), icase) {}

  // The whole input must be consumed: for "a)" Disjunction stops at ')', Match(kEof) fails, and
  // the reason falls back to "syntax error".
  bool Parse(ParsedPattern* parsed, std::string* why_not) {
    EcmaNode root;
    if (Disjunction(&root) && Match(Token::kEof)) {
      parsed->root = std::move(root);
      parsed->capture_count = groups_opened_;
      return true;
    }
    *why_not = error_.empty() ? "syntax error" : error_;
    return false;
  }

 private:
  enum class Step { kMore, kDone, kFailed };

  // The last character a bracket expression has seen, still undecided
  // between a range start and a plain member.
  struct BracketState {
    enum class Type { kNone, kChar, kClass } type = Type::kNone;
    char c = 0;
  };

  const std::regex_traits<char>& InitTraits(const std::locale& locale) {
    traits_.imbue(locale);
    return traits_;
  }

  // Only the first reason is kept, so an outer production failing after an inner one cannot
  // overwrite the more precise message.
  bool Fail(const char* reason) {
    if (error_.empty()) error_ = reason;
    return false;
  }

  // The token's text is copied before Advance, because Advance replaces the scanner's value with
  // the next token's.
  bool Match(Token token) {
    if (scanner_.token() != token) return false;
    value_ = scanner_.value();
    scanner_.Advance();
    return true;
  }

  // Decimal value of value_, or -1 beyond kMaxNumber.
  long Number() const {
    // For "100001" n reaches 100001 on the last digit and -1 comes back; the early exit also keeps
    // n from overflowing on long digit runs.
    long n = 0;
    for (char c : value_) {
      n = n * 10 + (c - '0');
      if (n > kMaxNumber) return -1;
    }
    return n;
  }

  bool Disjunction(EcmaNode* out) {
    // Only successful returns decrement depth_; a failure abandons the whole parse, so the count
    // is not needed after it.
    if (++depth_ > kMaxNesting) return Fail("nesting too deep");
    EcmaNode first;
    if (!Alternative(&first)) return false;
    // A single alternative is returned unwrapped; "a|b|" gives an alternation whose third child is
    // kEmpty.
    if (scanner_.token() != Token::kOr) {
      *out = std::move(first);
    } else {
      EcmaNode alternation(Kind::kAlternation);
      alternation.children.push_back(std::move(first));
      while (Match(Token::kOr)) {
        EcmaNode next;
        if (!Alternative(&next)) return false;
        alternation.children.push_back(std::move(next));
      }
      *out = std::move(alternation);
    }
    --depth_;
    return true;
  }

  bool Alternative(EcmaNode* out) {
    std::vector<EcmaNode> terms;
    for (;;) {
      EcmaNode term;
      bool got = false;
      if (!Term(&term, &got)) return false;
      if (!got) break;
      terms.push_back(std::move(term));
    }
    // An empty alternative, as in "()" or the right side of "a|", becomes kEmpty rather than an
    // empty kConcat.
    if (terms.size() == 1) {
      *out = std::move(terms[0]);
    } else if (terms.empty()) {
      *out = EcmaNode(Kind::kEmpty);
    } else {
      *out = EcmaNode(Kind::kConcat);
      out->children = std::move(terms);
    }
    return true;
  }

  // An assertion returns before the quantifier loop, so it takes no quantifier: in "^*" the '*'
  // starts no term and the parse fails at Match(kEof).
  bool Term(EcmaNode* out, bool* got) {
    if (!Assertion(out, got)) return false;
    if (*got) return true;
    if (!Atom(out, got)) return false;
    if (!*got) return true;
    // Quantifiers stack: "a{2}{3}" repeats the two-fold repeat three times.
    for (;;) {
      bool quantified = false;
      if (!Quantifier(out, &quantified)) return false;
      if (!quantified) return true;
    }
  }

  bool Assertion(EcmaNode* out, bool* got) {
    *got = true;
    if (Match(Token::kLineBegin)) {
      *out = EcmaNode(Kind::kLineBegin);
    } else if (Match(Token::kLineEnd)) {
      *out = EcmaNode(Kind::kLineEnd);
    } else if (Match(Token::kWordBound)) {
      *out = EcmaNode(Kind::kWordBoundary);
      out->negated = value_[0] == 'n';
    } else if (Match(Token::kLookaheadBegin)) {
      EcmaNode lookahead(Kind::kLookahead);
      lookahead.negated = value_[0] == 'n';
      // The child slot is created before recursing so that Disjunction writes straight into it.
      lookahead.children.emplace_back();
      if (!Disjunction(&lookahead.children[0])) return false;
      if (!Match(Token::kSubexprEnd)) return Fail("unbalanced parenthesis");
      *out = std::move(lookahead);
    } else {
      *got = false;
    }
    return true;
  }

  bool TryChar(char* c) {
    if (Match(Token::kHexNum)) {
      long v = 0;
      for (char d : value_) {
        v = v * 16 + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
      }
      *c = static_cast<char>(v);  // \uHHHH keeps its low byte, as in libstdc++
      return true;
    }
    if (Match(Token::kOrdChar)) {
      *c = value_[0];
      return true;
    }
    return false;
  }

  bool Atom(EcmaNode* out, bool* got) {
    *got = true;
    char c;
    if (Match(Token::kAnyChar)) {
      *out = BytesNode(sets_.AnyButNewline());
    } else if (TryChar(&c)) {
      *out = BytesNode(sets_.Literal(c));
    } else if (Match(Token::kBackref)) {
      // A back-reference must name a group already opened and no longer open, so "(a\1)" and
      // "\2(a)" both fail.
      const long index = Number();
      if (index < 1 || index > static_cast<long>(groups_opened_) ||
          std::find(open_groups_.begin(), open_groups_.end(), index) !=
              open_groups_.end()) {
        return Fail("invalid back-reference");
      }
      *out = EcmaNode(Kind::kBackref);
      out->index = static_cast<unsigned>(index);
    } else if (Match(Token::kQuotedClass)) {
      *out = BytesNode(sets_.QuotedClass(value_[0]));
    } else if (Match(Token::kSubexprNoGroupBegin)) {
      if (!Disjunction(out)) return false;
      if (!Match(Token::kSubexprEnd)) return Fail("unbalanced parenthesis");
    } else if (Match(Token::kSubexprBegin)) {
      EcmaNode group(Kind::kCapture);
      // Groups are numbered in the order of their '(' and the number is taken before recursing, so
      // in "((a)b)" the outer group is 1 and the inner one 2.
      group.index = ++groups_opened_;
      open_groups_.push_back(group.index);
      group.children.emplace_back();
      if (!Disjunction(&group.children[0])) return false;
      if (!Match(Token::kSubexprEnd)) return Fail("unbalanced parenthesis");
      // Popped only after the ')' matched, which is what keeps a group's own number invalid inside
      // it.
      open_groups_.pop_back();
      *out = std::move(group);
    } else if (Match(Token::kBracketNegBegin)) {
      // Bracket consumes everything up to and including the closing ']'.
      return Bracket(true, out);
    } else if (Match(Token::kBracketBegin)) {
      return Bracket(false, out);
    } else {
      *got = false;
    }
    return true;
  }

  bool Quantifier(EcmaNode* node, bool* got) {
    int min = 0;
    int max = EcmaNode::kUnbounded;
    bool braced = false;
    if (Match(Token::kClosure0)) {
      min = 0;
    } else if (Match(Token::kClosure1)) {
      min = 1;
    } else if (Match(Token::kOpt)) {
      max = 1;
    } else if (Match(Token::kIntervalBegin)) {
      braced = true;
      if (!Match(Token::kDupCount)) return Fail("bad interval");
      const long low = Number();
      if (low < 0) return Fail("count too large");
      long high = low;
      if (Match(Token::kComma)) {
        if (Match(Token::kDupCount)) {
          high = Number();
          if (high < 0) return Fail("count too large");
          if (high < low) return Fail("bad interval");
        } else {
          // "{2,}" has no upper count, so high becomes kUnbounded.
          high = EcmaNode::kUnbounded;
        }
      }
      if (!Match(Token::kIntervalEnd)) return Fail("bad interval");
      // Both values fit in int: Number caps them at 100000, and anything else is kUnbounded.
      min = static_cast<int>(low);
      max = static_cast<int>(high);
    } else {
      *got = false;
      return true;
    }
    *got = true;
    EcmaNode repeat(Kind::kRepeat);
    repeat.min = min;
    repeat.max = max;
    repeat.greedy = !Match(Token::kOpt);
    repeat.braced = braced;
    // The node just built becomes the child, so each further quantifier wraps the previous repeat
    // from outside.
    repeat.children.push_back(std::move(*node));
    *node = std::move(repeat);
    return true;
  }

  bool Bracket(bool non_matching, EcmaNode* out) {
    BracketSet bracket(sets_, non_matching);
    BracketState last;
    char c;
    // At the first position a character or a dash is only held as pending, so in "[-a]" the dash
    // is a literal member.
    if (TryChar(&c)) {
      last = {BracketState::Type::kChar, c};
    } else if (Match(Token::kBracketDash)) {
      last = {BracketState::Type::kChar, '-'};
    }
    for (;;) {
      const Step step = BracketTerm(&last, &bracket);
      if (step == Step::kFailed) return false;
      if (step == Step::kDone) break;
    }
    // The last pending character has not been added yet, since a dash could still have turned it
    // into a range start.
    if (last.type == BracketState::Type::kChar) bracket.AddChar(last.c);
    *out = BytesNode(bracket.Build());
    return true;
  }

  Step BracketTerm(BracketState* last, BracketSet* bracket) {
    using Type = BracketState::Type;
    // A pending character waits in *last so a following dash can make it a range start; push_char
    // and push_class first flush it as a plain member.
    if (Match(Token::kBracketEnd)) return Step::kDone;
    auto push_char = [&](char ch) {
      if (last->type == Type::kChar) bracket->AddChar(last->c);
      *last = {Type::kChar, ch};
    };
    auto push_class = [&] {
      if (last->type == Type::kChar) bracket->AddChar(last->c);
      *last = {Type::kClass, 0};
    };
    char c;
    if (Match(Token::kCollSymbol)) {
      std::string element;
      if (!bracket->AddCollatingElement(value_, &element)) {
        Fail("invalid collating element");
        return Step::kFailed;
      }
      // A multi-character collating element is added but cannot start a range, so it counts as a
      // class.
      if (element.size() == 1) {
        push_char(element[0]);
      } else {
        push_class();
      }
    } else if (Match(Token::kEquivClassName)) {
      push_class();
      if (!bracket->AddEquivalenceClass(value_)) {
        Fail("invalid equivalence class");
        return Step::kFailed;
      }
    } else if (Match(Token::kCharClassName)) {
      push_class();
      if (!bracket->AddCharacterClass(value_, false)) {
        Fail("invalid character class");
        return Step::kFailed;
      }
    } else if (TryChar(&c)) {
      push_char(c);
    } else if (Match(Token::kBracketDash)) {
      // A dash right before ']' is literal: in "[a-]" both 'a' and '-' are added.
      if (Match(Token::kBracketEnd)) {
        push_char('-');
        return Step::kDone;
      }
      // A range cannot start from a class or an equivalence class: "[[:digit:]-z]" fails.
      if (last->type == Type::kClass) {
        Fail("invalid range start");
        return Step::kFailed;
      }
      if (last->type == Type::kChar) {
        char end;
        if (TryChar(&end)) {
        } else if (Match(Token::kBracketDash)) {
          end = '-';
        } else {
          Fail("invalid range end");
          return Step::kFailed;
        }
        if (!bracket->AddRange(last->c, end)) {
          Fail("invalid range");
          return Step::kFailed;
        }
        *last = {Type::kNone, 0};
      } else {
        push_char('-');
      }
    } else if (Match(Token::kQuotedClass)) {
      push_class();
      // Upper-case escapes (\D, \S, \W) add their class negated, so the bracket also accepts every
      // byte outside that class.
      const bool upper = value_[0] >= 'A' && value_[0] <= 'Z';
      bracket->AddCharacterClass(value_, upper);
    } else {
      Fail("unexpected token in brackets");
      return Step::kFailed;
    }
    return Step::kMore;
  }

  static EcmaNode BytesNode(const ByteSet& bytes) {
    EcmaNode node(Kind::kBytes);
    node.bytes = bytes;
    return node;
  }

  EcmaScanner scanner_;
  std::regex_traits<char> traits_;
  CharacterSets sets_;
  std::string value_;
  // Becomes ParsedPattern::capture_count, the number of '(' groups seen.
  unsigned groups_opened_ = 0;
  std::vector<unsigned> open_groups_;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

// Each call uses a fresh Parser, since its scanner, group counters and error are good for one
// pattern only.
bool ParseEcmaPattern(std::string_view pattern, bool icase,
                      const std::locale& locale, ParsedPattern* parsed,
                      std::string* why_not) {
  Parser parser(pattern, icase, locale);
  return parser.Parse(parsed, why_not);
}

}  // namespace regex_replace_internal
}  // namespace fg
