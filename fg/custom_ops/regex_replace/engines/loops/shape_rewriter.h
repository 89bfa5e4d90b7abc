// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// Dedicated rewrite loops for the pattern shapes feature pipelines use most.
//
// ShapeRewriter::Create accepts a (parsed pattern, format) only when the
// pattern is one of the shapes RecognizeShape lists (a literal, one repeated
// character class, those anchored by '^' or '$', two anchored branches as in
// trimming, or a literal followed by a greedy run as in "//.*") and the
// format uses nothing but literal text, "$&", "$$", "$0" and "$00". It
// returns null for everything else, which stays with the general engine.
//
// Contract: for every text, Rewrite(text) equals
//   std::regex_replace(std::string(text),
//                      std::regex(pattern, ECMAScript | optimize [| icase]),
//                      format)
// byte for byte, including std::regex_iterator's handling of empty matches,
// on texts of any length (where std::regex would exhaust the stack, the loops
// here use none), under any locale: the pattern's byte sets come from its
// syntax tree, read under the regex's own locale, the format's digits from
// the format's reading, and the loops never read pattern text themselves.
//
// A ShapeRewriter is immutable: Rewrite may run concurrently on one object.
// Per call it allocates only the result string. Neither function throws
// anything but std::bad_alloc.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SHAPE_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SHAPE_REWRITER_H_

#include <array>
#include <cstdint>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/engines/loops/match_writer.h"
#include "fg/custom_ops/regex_replace/engines/common/block_byte_set.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_search.h"
#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/engines/loops/loop_shape.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class ShapeRewriter : public RewriteEngine {
 public:
  // Null, with a short reason in *why_not, for every other pattern or
  // format.
  static std::unique_ptr<const ShapeRewriter> Create(
      const PatternFacts& facts, const SharedFormat& format,
      std::string* why_not);
  // The same from pattern and format text, read first (the pattern as
  // std::regex reads it under `regex_locale`); for tests and tools.
  static std::unique_ptr<const ShapeRewriter> Create(
      const std::string& pattern, bool icase, const std::string& format,
      const std::locale& regex_locale = std::locale());

  // Holds pointers into itself.
  ShapeRewriter(const ShapeRewriter&) = delete;
  ShapeRewriter& operator=(const ShapeRewriter&) = delete;

  // The result as a new string; a view without storage is an empty text.
  std::string Rewrite(std::string_view text) const;
  // The same result written over *out, whose buffer is reused: a caller
  // that keeps one string per output slot pays no allocation per row.
  void RewriteInto(std::string_view text, std::string* out) const override;

  // Which loop serves this pattern; for tests and benchmarks.
  enum class Loop {
    kLiteral,         // unanchored sequence of single bytes: substring search
    kSequence,        // unanchored sequence of byte classes (icase literals)
    kRunsToConstant,  // unanchored C+ with a constant replacement
    kRepeat,          // any other unanchored repeated class
    kEdges,           // ^A+, B+$ or ^A+|B+$ (trimming): two runs at most
    kAnchored,        // any other '^' / '$' branches, one or two
    kSequenceThenRun,  // unanchored sequence, then a greedy run: "//.*"
  };
  Loop loop() const { return loop_; }

 private:
  ShapeRewriter(LoopShape shape, ReplacementFormat format);

  void RewriteLiteral(std::string_view text, std::string* out) const;
  void RewriteSequence(std::string_view text, std::string* out) const;
  void RewriteRunsToConstant(std::string_view text, std::string* out) const;
  void RewriteRepeat(std::string_view text, std::string* out) const;
  void RewriteEdges(std::string_view text, std::string* out) const;
  void RewriteAnchored(std::string_view text, std::string* out) const;
  void RewriteSequenceThenRun(std::string_view text, std::string* out) const;

  // Whether literal_ starts at `at`, with `room` bytes of text from there
  // (at least the literal's length).
  bool LiteralAt(const char* at, size_t room) const;
  bool SequenceMatchesAt(const char* at) const;
  // kSequenceThenRun: the end of the run of the repeated class from `at`
  // in the text [s, s + n).
  size_t RunEnd(const char* s, size_t at, size_t n) const;

  LoopShape shape_;
  MatchWriter writer_;
  Loop loop_;
  std::string literal_;        // kLiteral: the bytes searched for
  // kLiteral: where the two bytes tested sixteen positions at a time lie.
  std::array<size_t, 2> probes_{};
  // kLiteral up to 16 bytes: literal_ padded, and a bit per literal byte,
  // to compare a whole candidate at once.
  std::array<char, 16> literal_block_{};
  unsigned literal_mask_ = 0;
  // kSequence, kSequenceThenRun: the search for the whole sequence by its
  // rarest-looking classes, which skips ahead where the first class is
  // common ("[a-z]shing" looks for the g, an icase name for its rarest
  // letter).
  std::optional<LiteralSearch> sequence_search_;
#ifdef FG_REGEX_REPLACE_SSE2
  // kSequenceThenRun: the repeated class tested sixteen bytes at a time,
  // where a few runs of byte values make it or its complement ("." is all
  // but \n and \r): a comment's run is tens of bytes.
  std::optional<BlockByteSet> run_block_;
#endif
  const ShapeBranch* leading_ = nullptr;   // kEdges: the ^A+ branch, if any
  const ShapeBranch* trailing_ = nullptr;  // kEdges: the B+$ branch, if any
  // kRunsToConstant with a replacement of at most one byte, per text byte:
  // bit 8 set for bytes outside the repeated class, and in the low byte what
  // to store (the byte itself outside, the replacement inside). The loops
  // add bit 8 to the cursor instead of branching on it.
  std::array<uint16_t, 256> step_{};
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SHAPE_REWRITER_H_
