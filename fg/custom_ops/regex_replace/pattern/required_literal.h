// pattern/: reading a pattern, once, into the syntax tree every engine works
// from. Nothing outside this folder reads pattern text.
//
// The literal every match of a pattern must contain, found by a pass over
// its syntax tree: a run of consecutive bytes, each out of a byte set (one
// byte for a plain literal, both cases of a letter under icase, a class
// such as \d), and, where every match has it at the same place, its
// distance from the start of the match. For (\d{4})-(\d{2})-(\d{2}) that is
// the whole pattern at distance 0; for ^https?://([^/:?#]+).*$ "http" at 0;
// for \bcolou?r\b under icase [cC][oO][lL][oO] at 0.
//
// A text that does not contain the literal holds no match, and where the
// distance is fixed a match can start only that far before an occurrence:
// an engine may skip every other position; where it varies within bounds,
// a match can start only within them before an occurrence. The pass only
// claims what holds for every match the pattern can make; where it cannot
// tell (alternatives with nothing in common, optional or zero-count
// repeats, backreferences, lookaheads, whose text is not the match's own)
// it claims less, and for a pattern that can match the empty text it
// claims nothing. The bounds of a varying distance are taken wide where
// unsure (a backreference's text, or a repeat without bound).
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_REQUIRED_LITERAL_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_REQUIRED_LITERAL_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

struct RequiredLiteral {
  // At most kMaxSets sets; never empty. A set may be empty, when the
  // pattern needs a character nothing matches: it then matches no text.
  std::vector<ByteSet> sets;
  // How far after the start of every match the literal begins; absent when
  // that differs from match to match.
  std::optional<std::size_t> distance;
  // Where it is absent, the bounds of that distance: the literal begins
  // `min_distance` to `max_distance` bytes after the start of every match
  // (without bound where `max_distance` is absent). For \s[a-z]{0,12}ing
  // "ing" lies 1 to 13 bytes in.
  std::size_t min_distance = 0;
  std::optional<std::size_t> max_distance;
  // Every match, and every test of one (lookaheads read on past the
  // match), spans at most this many bytes; absent without such a bound (a
  // repeat without maximum, a backreference, a lookahead). So a try at one
  // start reads a bounded stretch of text, not the rest of the line.
  std::optional<std::size_t> max_match_length;
  // Every match begins where ^ holds: only at the start of the text, and
  // only for a search that sees nothing before it.
  bool at_text_begin = false;
  // The guessed share of text positions where the literal occurs
  // (byte_frequency.h): what an engine weighs to decide whether searching
  // for it is worth it.
  double share = 1;

  static constexpr std::size_t kMaxSets = 16;
};

// The rarest-looking literal every match of `root` contains, preferring one
// at a fixed distance; nullopt when the tree shows none.
std::optional<RequiredLiteral> FindRequiredLiteral(const EcmaNode& root);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_PATTERN_REQUIRED_LITERAL_H_
