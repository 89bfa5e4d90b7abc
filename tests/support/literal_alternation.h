// Random alternations of literals, the shape of stop-word lists and keyword
// checks ("\b(?:a|an|and)\b", "^(GET|POST)"), as the loops' differential
// test and the fuzzer draw them: a few alternatives, often a prefix or an
// extension of an earlier one and now and then empty, bare or in a group
// (capturing or not), with assertions around the group and now and then
// around single alternatives. The caller supplies the random draws and the
// pieces and assertions of its own dialect; the generator only arranges
// them, so one seed draws one pattern.
#ifndef TESTS_SUPPORT_LITERAL_ALTERNATION_H_
#define TESTS_SUPPORT_LITERAL_ALTERNATION_H_

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace fg {
namespace testing_support {

// One byte of a literal: as the pattern writes it ("a", "\\.", "\\xe4") and
// the byte it stands for.
struct LiteralPiece {
  std::string written;
  char byte;
};
using Literal = std::vector<LiteralPiece>;

struct LiteralAlternation {
  std::string pattern;
  // The bytes each alternative spells, in pattern order: texts that hold
  // some of them meet matches and near misses.
  std::vector<std::string> spelled;
};

// `below(n)` draws uniformly from [0, n); `fresh()` draws a new literal,
// `piece()` one piece that extends an earlier literal, and `assertions()`
// what stands around the group or an alternative (often nothing).
template <class Below, class Fresh, class Piece, class Assertions>
LiteralAlternation DrawLiteralAlternation(Below&& below, Fresh&& fresh,
                                          Piece&& piece,
                                          Assertions&& assertions) {
  const auto chance = [&](int percent) { return below(100) < percent; };
  std::vector<Literal> literals;
  const int count = 1 + below(6);
  for (int i = 0; i < count; ++i) {
    if (i == 0 || !chance(40)) {
      literals.push_back(fresh());
      continue;
    }
    // A prefix or an extension of an earlier one ("a|an|and").
    Literal literal = literals[static_cast<std::size_t>(below(i))];
    if (!literal.empty() && chance(50)) {
      literal.resize(
          static_cast<std::size_t>(below(static_cast<int>(literal.size()))));
    } else {
      literal.push_back(piece());
    }
    literals.push_back(std::move(literal));
  }
  LiteralAlternation out;
  std::string body;
  for (const Literal& literal : literals) {
    if (!out.spelled.empty()) body += '|';
    const bool own_assertions = chance(15);
    if (own_assertions) body += assertions();
    std::string spelled;
    for (const LiteralPiece& p : literal) {
      body += p.written;
      spelled += p.byte;
    }
    if (own_assertions) body += assertions();
    out.spelled.push_back(std::move(spelled));
  }
  out.pattern = assertions();
  const int wrapping = below(10);
  if (wrapping < 3) {
    // Bare: the outer assertions bind to the first and last alternative.
    out.pattern += body;
  } else if (wrapping < 7) {
    out.pattern += "(?:" + body + ")";
  } else {
    out.pattern += "(" + body + ")";
  }
  out.pattern += assertions();
  return out;
}

// The pieces of a literal written with the escapes "\\c" and "\\xHH".
inline Literal PiecesOf(const std::string& written) {
  Literal pieces;
  for (std::size_t i = 0; i < written.size();) {
    std::size_t width = 1;
    char byte = written[i];
    if (byte == '\\' && i + 3 < written.size() && written[i + 1] == 'x') {
      width = 4;
      byte = static_cast<char>(std::stoi(written.substr(i + 2, 2), nullptr,
                                         16));
    } else if (byte == '\\' && i + 1 < written.size()) {
      width = 2;
      byte = written[i + 1];
    }
    pieces.push_back({written.substr(i, width), byte});
    i += width;
  }
  return pieces;
}

}  // namespace testing_support
}  // namespace fg

#endif  // TESTS_SUPPORT_LITERAL_ALTERNATION_H_
