#include "case_generator.h"

#include <utility>
#include <vector>

#include "tests/support/literal_alternation.h"

namespace loops_test {
namespace {

const std::string kHighBytes = "\x80\xa0\xc3\xe9\xff";
const std::string kPlainChars = "abxyzAXZ059 _-,.;:&/";
// Letters of Latin-1 (0xE4 and 0xC4 are a case pair there, 0xDF has no
// single-byte upper case) and other high bytes, for runs outside "C".
const std::string kLatin1Bytes = "\xe4\xc4\xdf\xf6\xd6\xfc\xdc\xe9\xc9\xa7\xb5\xd7";

}  // namespace

// One atom that matches one byte, written in any of the dialect's ways.
std::string CaseGenerator::LiteralAtom(GeneratedPattern* out) {
  auto plain = [&](char c) {
    out->text_bytes.push_back(c);
    out->literal.push_back(c);
    return std::string(1, c);
  };
  switch (Uniform(0, 9)) {
    case 0: {  // escaped metacharacter or identity escape
      const char c = Pick(std::string(".*+?^$()[]{}|\\/-&#") );
      out->text_bytes.push_back(c);
      out->literal.push_back(c);
      return std::string("\\") + c;
    }
    case 1: {  // control escapes
      static const char* kEscapes[] = {"\\n", "\\t", "\\r", "\\f", "\\v",
                                       "\\0"};
      static const char kBytes[] = {'\n', '\t', '\r', '\f', '\v', '\0'};
      const int i = Uniform(0, 5);
      out->text_bytes.push_back(kBytes[i]);
      out->literal.push_back(kBytes[i]);
      return kEscapes[i];
    }
    case 2: {  // hex, unicode and control-letter escapes
      const char c = Pick("aAz9&");
      out->text_bytes.push_back(c);
      out->literal.push_back(c);
      char buf[16];
      switch (Uniform(0, 2)) {
        case 0:
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          break;
        case 1:
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          break;
        default:
          std::snprintf(buf, sizeof buf, "\\c%c", c);
          break;
      }
      return buf;
    }
    case 3:
      return plain(Pick(kHighBytes));
    case 4:
      return plain(Pick(std::string("]}\0", 3)));
    default:
      return plain(Pick(kPlainChars));
  }
}

std::string CaseGenerator::BracketItem(GeneratedPattern* out) {
  static const char* kRanges[] = {"a-z", "A-Z", "0-9", "a-c", "x-z",
                                  "\\x00-\\x1f", "\x80-\xff", "\x01-\xc3",
                                  " -/", "5-5"};
  static const char* kNamed[] = {"[:digit:]", "[:alpha:]", "[:space:]",
                                 "[:upper:]", "[:punct:]", "[:w:]",
                                 "[:alnum:]", "[.a.]", "[=b=]", "[:blank:]"};
  static const char* kEscapes[] = {"\\d", "\\s", "\\w", "\\D", "\\S", "\\W",
                                   "\\b", "\\]", "\\\\", "\\-", "\\^", "\\n",
                                   "\\x41", "\\0", "\\[", "\\t"};
  switch (Uniform(0, 5)) {
    case 0:
      return kRanges[Uniform(0, 9)];
    case 1:
      return kNamed[Uniform(0, 9)];
    case 2:
      return kEscapes[Uniform(0, 15)];
    case 3: {
      const char c = Pick(kHighBytes + std::string("\0^-[.$|*", 8));
      out->text_bytes.push_back(c);
      return std::string(1, c);
    }
    default: {
      const char c = Pick(kPlainChars);
      out->text_bytes.push_back(c);
      return std::string(1, c);
    }
  }
}

// One atom standing for a class of bytes.
std::string CaseGenerator::ClassAtom(GeneratedPattern* out) {
  switch (Uniform(0, 9)) {
    case 0:
    case 1: {
      static const char* kQuoted[] = {"\\d", "\\D", "\\s", "\\S", "\\w",
                                      "\\W"};
      return kQuoted[Uniform(0, 5)];
    }
    case 2:
      return ".";
    case 3:
      return LiteralAtom(out);
    default: {
      std::string atom = Chance(35) ? "[^" : "[";
      const int items = Uniform(Chance(5) ? 0 : 1, 4);
      for (int i = 0; i < items; ++i) atom += BracketItem(out);
      return atom + "]";
    }
  }
}

std::string CaseGenerator::Quantifier() {
  std::string q;
  switch (Uniform(0, 9)) {
    case 0:
    case 1:
    case 2:
    case 3:
      q = "+";
      break;
    case 4:
      q = "*";
      break;
    case 5:
      q = Chance(50) ? "*" : "?";
      break;
    case 6:
      q = "{" + std::to_string(Uniform(0, 3)) + "}";
      break;
    case 7:
      q = "{" + std::to_string(Uniform(0, 3)) + ",}";
      break;
    default: {
      const int lo = Uniform(0, 3);
      q = "{" + std::to_string(lo) + "," + std::to_string(lo + Uniform(0, 3)) +
          "}";
      break;
    }
  }
  if (Chance(20)) q += "?";
  return q;
}

// A literal or a repeated class, anchored when asked (or sometimes anyway).
std::string CaseGenerator::Branch(GeneratedPattern* out, bool anchored) {
  std::string body;
  if (Chance(45)) {
    // Now and then longer than the literal search's block of 16 bytes.
    const int atoms =
        Chance(5) ? Uniform(14, 24) : Uniform(anchored ? 0 : 1, 5);
    for (int i = 0; i < atoms; ++i) body += LiteralAtom(out);
  } else {
    body = ClassAtom(out);
    if (Chance(85)) body += Quantifier();
  }
  if (!anchored) return body;
  switch (Uniform(0, 4)) {
    case 0:
    case 1:
      return "^" + body;
    case 2:
    case 3:
      return body + "$";
    default:
      return "^" + body + "$";
  }
}

// Trimming and its halves: a leading and/or a trailing repeated class,
// mostly with '+', in either order.
std::string CaseGenerator::Trim(GeneratedPattern* out) {
  auto run = [&] {
    static const char* kRepeats[] = {"+", "+", "+", "{2,}", "*", "+?", "{1,2}"};
    return ClassAtom(out) + kRepeats[Uniform(0, 6)];
  };
  const std::string leading = "^" + run();
  const std::string trailing = run() + "$";
  switch (Uniform(0, 5)) {
    case 0:
      return leading;
    case 1:
      return trailing;
    case 2:
      return trailing + "|" + leading;
    default:
      return leading + "|" + trailing;
  }
}

// Patterns just outside the accepted shapes; the loops must refuse them.
std::string CaseGenerator::NearMiss(GeneratedPattern* out) {
  const std::string a = Branch(out, false);
  const std::string b = Branch(out, false);
  switch (Uniform(0, 7)) {
    case 0:
      return a + "|" + b;
    case 1:
      return "(" + a + ")";
    case 2:
      return "(?:" + a + ")+";
    case 3:
      return a + "\\b";
    case 4:
      return "(" + a + ")\\1";
    case 5:
      return a + b + "+";
    case 6:
      return "^" + a + "|" + b + "$|^" + b;
    default:
      return a + "*+";
  }
}

// Zero, one or two of the assertions an alternation of literals may carry.
std::string CaseGenerator::Assertions() {
  static const char* kAssertions[] = {"\\b", "\\b", "\\b", "\\B", "^", "$"};
  const int count = Chance(45) ? 0 : (Chance(85) ? 1 : 2);
  std::string assertions;
  for (int i = 0; i < count; ++i) assertions += kAssertions[Uniform(0, 5)];
  return assertions;
}

// An alternation of literals (literal_alternation.h) over the atoms of
// LiteralAtom and letters of "a|an|the|and", and now and then an atom beside
// the group, which the loops must refuse.
std::string CaseGenerator::LiteralSet(GeneratedPattern* out) {
  const auto atom = [&]() -> fg::testing_support::LiteralPiece {
    if (high_bytes_ && Chance(20)) {
      const char c = Pick(kLatin1Bytes);
      out->text_bytes.push_back(c);
      return {std::string(1, c), c};
    }
    if (Chance(60)) {
      const char c = Pick("anthdeoAN");
      out->text_bytes.push_back(c);
      return {std::string(1, c), c};
    }
    const size_t before = out->literal.size();
    std::string written = LiteralAtom(out);
    const char c = out->literal[before];
    out->literal.resize(before);
    return {std::move(written), c};
  };
  fg::testing_support::LiteralAlternation drawn =
      fg::testing_support::DrawLiteralAlternation(
          [&](int n) { return Uniform(0, n - 1); },
          [&] {
            fg::testing_support::Literal literal;
            const int length = Chance(10) ? 0 : Uniform(1, 4);
            for (int k = 0; k < length; ++k) literal.push_back(atom());
            return literal;
          },
          atom, [&] { return Assertions(); });
  out->alternatives = std::move(drawn.spelled);
  if (Chance(6)) drawn.pattern += Chance(50) ? "x" : "+";
  return drawn.pattern;
}

// A sequence of pieces that spells out into finitely many literals: atoms,
// small alternations (capturing or not), groups around pieces, each piece
// now and then optional or counted ("?", "{1,3}", lazy too), assertions at
// the ends; now and then an unbounded or empty-round piece the loops must
// refuse. Texts get a few of the literals, each piece's round drawn and
// repeated.
std::string CaseGenerator::LiteralSequence(GeneratedPattern* out) {
  struct Piece {
    std::string written;
    std::vector<std::string> rounds;  // texts one round may match
  };
  static const char* kClasses[][2] = {{"\\d", "5"}, {"[a-c]", "b"},
                                      {"\\w", "x"}, {"\\s", " "},
                                      {".", "-"},    {"[^x]", "y"}};
  static const char* kCounts[] = {"?",     "??",    "{2}",   "{0,2}", "{1,3}",
                                  "{1,2}?", "{0}",  "?",     "{2,3}", "+"};
  auto atom = [&]() -> std::pair<std::string, std::string> {
    if (Chance(25)) {
      const auto& c = kClasses[Uniform(0, 5)];
      return {c[0], c[1]};
    }
    if (high_bytes_ && Chance(20)) {
      const char c = Pick(kLatin1Bytes);
      out->text_bytes.push_back(c);
      return {std::string(1, c), std::string(1, c)};
    }
    const char c = Pick("anthdeoAN-");
    out->text_bytes.push_back(c);
    return {std::string(1, c), std::string(1, c)};
  };
  std::vector<Piece> pieces;
  const int count = Uniform(1, 4);
  for (int i = 0; i < count; ++i) {
    Piece piece;
    if (Chance(30)) {
      // A small alternation whose branches are often prefixes of each other.
      const int branches = Uniform(2, 3);
      std::string body;
      std::string previous;
      for (int b = 0; b < branches; ++b) {
        std::string written;
        std::string text;
        if (b > 0 && Chance(50)) {
          text = previous;  // the earlier branch extended, or cut short
          if (Chance(50) && !text.empty()) {
            text.pop_back();
          } else {
            text += Pick("aen");
          }
          for (const char c : text) out->text_bytes.push_back(c);
          written = text;
        } else {
          for (int k = Uniform(Chance(10) ? 0 : 1, 3); k > 0; --k) {
            const auto a = atom();
            written += a.first;
            text += a.second;
          }
        }
        body += (b > 0 ? "|" : "") + written;
        piece.rounds.push_back(text);
        previous = text;
      }
      piece.written = (Chance(40) ? "(" : "(?:") + body + ")";
    } else {
      const auto a = atom();
      piece.written = a.first;
      piece.rounds.push_back(a.second);
      if (Chance(35)) piece.written = "(" + piece.written + ")";
    }
    if (Chance(45)) piece.written += kCounts[Uniform(0, 9)];
    pieces.push_back(std::move(piece));
  }
  std::string pattern = Assertions();
  for (const Piece& piece : pieces) pattern += piece.written;
  pattern += Assertions();
  if (Chance(25)) pattern = "(" + pattern + ")";
  for (int sample = 0; sample < 3; ++sample) {
    std::string text;
    for (const Piece& piece : pieces) {
      for (int r = Uniform(0, 3); r > 0; --r) {
        text += piece.rounds[static_cast<size_t>(
            Uniform(0, int(piece.rounds.size()) - 1))];
      }
    }
    out->alternatives.push_back(std::move(text));
  }
  return pattern;
}

// One alternative's text, its letters' case now and then flipped, for the
// texts of an alternation of literals.
std::string CaseGenerator::Word(const GeneratedPattern& pattern) {
  std::string word = pattern.alternatives[static_cast<size_t>(
      Uniform(0, int(pattern.alternatives.size()) - 1))];
  for (char& c : word) {
    const unsigned char u = static_cast<unsigned char>(c);
    const bool letter = ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || u >= 0xc0;
    if (letter && Chance(20)) c = static_cast<char>(u ^ 0x20);
  }
  return word;
}

GeneratedPattern CaseGenerator::NextPattern() {
  GeneratedPattern out;
  out.icase = Chance(30);
  const int kind = Uniform(0, 99);
  if (kind < 30) {
    out.pattern = Branch(&out, false);
  } else if (kind < 44) {
    out.pattern = Branch(&out, true);
  } else if (kind < 60) {
    const std::string first = Branch(&out, true);
    out.pattern = first + "|" + Branch(&out, true);
  } else if (kind < 69) {
    out.pattern = Trim(&out);
  } else if (kind < 76) {
    out.pattern = NearMiss(&out);
  } else if (kind < 88) {
    out.pattern = LiteralSet(&out);
  } else {
    out.pattern = LiteralSequence(&out);
  }
  return out;
}

std::string CaseGenerator::NextFormat() {
  static const char* kFormats[] = {
      "",     "X",      "-",     "$&",   "[$&]", "$$",  "$0",   "$00",
      "<$0>", "$",      "a$",    "$x",   "$&$&", "$$&", " ",    "--",
      "$01",  "$1",     "$`",    "$'",   "$00$", "&",   "$0$0", "xyzw$&",
      "$2",   "<$1|$2>", "$3$1", "$02$"};
  return kFormats[Uniform(0, 27)];
}

std::string CaseGenerator::NextText(const GeneratedPattern& pattern) {
  static const std::string kAlphabet =
      std::string("aAbxX0 \t\n\r.&;-_", 15) + std::string("\0", 1) +
      kHighBytes;
  // Now and then longer than the loops' windows of 64 bytes.
  const int length = Chance(3)    ? Uniform(120, 400)
                     : Chance(10) ? Uniform(0, 120)
                                  : Uniform(0, 24);
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    const int what = Uniform(0, 99);
    if (what < 35 && !pattern.alternatives.empty()) {
      text += Word(pattern);
    } else if (what < 10 && !pattern.literal.empty()) {
      text += pattern.literal;
    } else if (what < 55 && !pattern.text_bytes.empty()) {
      text.push_back(Pick(pattern.text_bytes));
    } else if (high_bytes_ && what < 80) {
      text.push_back(Chance(70) ? Pick(kLatin1Bytes)
                                : static_cast<char>(Uniform(0x80, 0xff)));
    } else {
      text.push_back(Pick(kAlphabet));
    }
  }
  return text;
}

}  // namespace loops_test
