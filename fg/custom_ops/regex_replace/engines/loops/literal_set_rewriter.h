// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// The loop for patterns that match one of finitely many literals
// ("\b(?:the|a|an|of)\b", "^(?:GET|POST)\b", "(foo|bar)", "\bcolou?r\b",
// "(\d{4})-(\d{2})-(\d{2})"; RecognizeLiteralSet lists the shape).
//
// LiteralSetRewriter::Create accepts a (parsed pattern, format) only when
// the pattern has that shape and the format uses nothing but literal text,
// "$&", "$$", "$0" and "$00", and the pattern's groups ("$1" to "$99"):
// each literal knows where each group lies in it. It returns null for
// everything else, which stays with the other engines.
//
// Contract: for every text, Rewrite(text) equals
//   std::regex_replace(std::string(text),
//                      std::regex(pattern, ECMAScript | optimize [| icase]),
//                      format)
// byte for byte, including std::regex_iterator's handling of empty matches
// and of the text before a search's start, under any locale: the pattern's
// byte sets come from its syntax tree, and the word characters \b and \B
// test from the regex's own locale.
//
// Word lists ("\b(?:the|a|an|of)\b", WordTable) are walked a word at a
// time on rows of kLoopsWordWalkMinText bytes and more: word characters
// and the bytes a literal starts with are found 64 bytes at a time, and
// each word that could be a literal is looked up once; where every match
// is dropped (an empty format), a window's kept bytes are then written 8
// at a time (kept_bytes.h). Otherwise candidate positions come from a search for the literal every
// match contains, where it is rare and lies at a fixed distance from the match's
// start (engines/common/literal_starts.h); otherwise they are found 16
// bytes at a time from the bytes the literals can start with and the bytes
// that may stand before them. At a candidate the literals are tried in order
// (LiteralSetMatcher).
//
// A LiteralSetRewriter is immutable: Rewrite may run concurrently on one
// object. Per call it allocates only the result string. Neither function
// throws anything but std::bad_alloc.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_REWRITER_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_REWRITER_H_

#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/block_byte_set.h"
#include "fg/custom_ops/regex_replace/engines/common/block_fingerprint.h"
#include "fg/custom_ops/regex_replace/engines/common/block_byte_set_pair.h"
#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_matcher.h"
#include "fg/custom_ops/regex_replace/engines/loops/match_writer.h"
#include "fg/custom_ops/regex_replace/engines/loops/window_byte_sets.h"
#include "fg/custom_ops/regex_replace/engines/loops/word_table.h"
#include "fg/custom_ops/regex_replace/format/replacement_format.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"
#include "fg/custom_ops/regex_replace/rewrite_engine.h"

namespace fg {
namespace regex_replace_internal {

class LiteralSetRewriter : public RewriteEngine {
 public:
  // \b and \B test the facts' word characters, the regex locale's. Null,
  // with a short reason in *why_not, for every other pattern or format.
  static std::unique_ptr<const LiteralSetRewriter> Create(
      const PatternFacts& facts, const SharedFormat& format,
      std::string* why_not);
  // The same from pattern and format text, read first (the pattern as
  // std::regex reads it under `regex_locale`); for tests and tools.
  static std::unique_ptr<const LiteralSetRewriter> Create(
      const std::string& pattern, bool icase, const std::string& format,
      const std::locale& regex_locale = std::locale());

  // The result as a new string; a view without storage is an empty text.
  std::string Rewrite(std::string_view text) const;
  // The same result written over *out, whose buffer is reused.
  void RewriteInto(std::string_view text, std::string* out) const override;

 private:
  struct Span;

  LiteralSetRewriter(const LiteralSetShape& shape, const ByteSet& word,
                     ReplacementFormat format);
  // Not copied: dropping_probe_ points into words_.
  LiteralSetRewriter(const LiteralSetRewriter&) = delete;
  LiteralSetRewriter& operator=(const LiteralSetRewriter&) = delete;

  bool CandidatesInside(const LiteralSetShape& shape) const;
  // Sets word_walk_ (and padded_constant_, window_sets_) for a word list
  // (words_) under the word characters `word`.
  void ChooseWordWalk(const ByteSet& word);
  // The general walk, for every pattern and row the others do not serve
  // (empty alternatives, rows of a block or less, byte sets no block test
  // serves). Kept out of line (RewriteInto).
  __attribute__((noinline)) void RewriteByCandidates(std::string_view text,
                                                     std::string* out) const;
  // The walk where only position 0 can match (matches_only_at_start_).
  void RewriteAtStart(std::string_view text, std::string* out) const;
  // The walk where a required literal names the starts (literal_starts_).
  template <bool kLocatesGroups>
  void RewriteAtLiterals(std::string_view text, std::string* out) const;
  // The walk for word lists (words_), on rows of kLoopsWordWalkMinText
  // bytes or more; kShortDirect as the table's short_direct(); kBranchless
  // where each word is rewritten without a branch on whether it matched.
  template <bool kLocatesGroups, bool kShortDirect, bool kBranchless = false>
  void RewriteWords(std::string_view text, std::string* out) const;
#ifdef FG_REGEX_REPLACE_SSE2
  // The word walk where every match is dropped (WordWalk::kDropping: the
  // format is empty, the table short_direct() and exact(), and the paired
  // block test serves, block_word_and_starts_ under SSSE3): a window's
  // words are all looked up first, then its kept bytes written in one pass
  // (KeepBytes8), a fixed cost per window however many gaps it holds; the
  // next window's words are looked up before this one's bytes are written,
  // and classified a window earlier still.
  // Flattened: the block tests inline only into a function compiled for
  // SSSE3, and this one is too long for the compiler to choose that.
  __attribute__((target("ssse3"), flatten)) void RewriteWordsDropping(
      std::string_view text, std::string* out) const;
  // The same for CPUs with AVX2, BMI1 and BMI2 (kDroppingWide), whatever
  // the word characters: windows classified 32 bytes at a time
  // (WindowByteSets, WideWindowAt), and the bit instructions (a count of
  // trailing zeros, shifts by a count in any register, the lowest set bit)
  // a step each. Both walks are one source, words_dropping_walk.inc.
  __attribute__((target("avx2,bmi,bmi2"), flatten)) void
  RewriteWordsDroppingWide(std::string_view text, std::string* out) const;
  // As PairedWindowAt, by window_sets_, which serve every set of word
  // characters.
  __attribute__((always_inline, target("avx2"))) inline uint64_t
  WideWindowAt(const char* s, size_t n, size_t base, uint64_t* starts) const;
  // The window of the text [s, s + n) at `base` by the paired block test,
  // as WordWindowByPairedNibbles; past the text's end its bits are clear.
  __attribute__((always_inline, target("ssse3"))) inline uint64_t
  PairedWindowAt(const char* s, size_t n, size_t base,
                 uint64_t* starts) const;
#endif
  // For the `size` bytes at `at` (16 to 64), which are all it reads: bit i
  // set when at[i] is a word character; *starts gets bit i set when a
  // literal may start with at[i]; higher bits clear. Four ways, one chosen
  // per engine (word_window_).
  uint64_t WordWindowByTable(const char* at, size_t size,
                             uint64_t* starts) const;
#ifdef FG_REGEX_REPLACE_SSE2
  uint64_t WordWindowByRanges(const char* at, size_t size,
                              uint64_t* starts) const;
  __attribute__((target("ssse3"))) uint64_t WordWindowByNibbles(
      const char* at, size_t size, uint64_t* starts) const;
  // Both sets from one pair of shuffles (BlockByteSetPair). Flattened, as
  // the compiler stops inlining the shuffles once a second walk uses them.
  __attribute__((target("ssse3"), flatten)) uint64_t WordWindowByPairedNibbles(
      const char* at, size_t size, uint64_t* starts) const;
  // Their one loop, over the block test each takes.
  enum class BlockTest { kRanges, kNibbles, kPairedNibbles };
  // kFixedSize: `size` where known when compiled (0: not); else kBlocks:
  // its count of blocks, (size + 15) / 16, where known (0: not).
  template <BlockTest kTest, size_t kFixedSize, size_t kBlocks = 0>
  uint64_t WordWindowByBlocks(const char* at, size_t size,
                              uint64_t* starts) const;
  // The same for any `size`, its count of blocks told to the loop.
  template <BlockTest kTest>
  uint64_t WordWindowOfAnySize(const char* at, size_t size,
                               uint64_t* starts) const;
#endif
  // The match std::regex_search finds from `start`; `fresh` as in
  // LiteralSetMatcher, for `start` itself.
  Span Find(std::string_view text, size_t start, bool fresh) const;
  // The first position in [from, text.size()) where a match may start
  // (from >= 1), or text.size().
  size_t NextCandidate(std::string_view text, size_t from) const;

  static constexpr size_t kBlock = 16;
  static constexpr size_t kWindow = 64;
#ifdef FG_REGEX_REPLACE_SSE2
  // The walk for sets without empty alternatives, a window of candidates at
  // a time; with kLocatesGroups, for formats that copy groups; with
  // kByPairs, for matchers whose long lists are split (by_pairs()), where
  // the format copies none.
  template <bool kLocatesGroups, bool kByPairs>
  void RewriteBlocks(std::string_view text, std::string* out) const;
  // Bit i set when a match may start at at[i], for a block of 16 (reading
  // at[-1, 16), or at[-1, 17) with kSecond) or for a window of `span`
  // positions, 16 to 64 (reading at[-1, span), or at[-1, span + 1)). Two
  // ways of testing the byte sets (BlockByteSet), one chosen per engine;
  // kSecond also tests the byte after each candidate (check_second_bytes_).
  template <bool kSecond = false>
  unsigned CandidatesByRanges(const char* at) const;
  // kFingerprint: the literals' rarest bytes side by side (fingerprint_)
  // in place of the bytes they start with, reading at[-1, 15 + reach()).
  template <bool kSecond = false, bool kFingerprint = false>
  __attribute__((target("ssse3"))) unsigned CandidatesByNibbles(
      const char* at) const;
  template <bool kSecond>
  uint64_t WindowByRanges(const char* at, size_t span) const;
  // Flattened: left to itself the compiler calls the fingerprint's block
  // test out of line, once a block.
  template <bool kSecond, bool kFingerprint = false>
  __attribute__((target("ssse3"), flatten)) uint64_t WindowByNibbles(
      const char* at, size_t span) const;
  void ChooseBlockCandidates();
  // Sets fingerprint_, and whether it goes first.
  void ChooseFingerprint(const LiteralSetShape& shape);
#endif

  // Where the groups lie in alternative `alternative` (LoopMatch's bounds).
  const uint32_t* GroupsOf(uint32_t alternative) const {
    return groups_.data() + alternative * group_stride_;
  }

  LiteralSetMatcher matcher_;
  MatchWriter writer_;
  // Per alternative in the shape's order, group_stride_ offsets: group g
  // at [2g, 2g + 1], as LiteralAlternative::groups.
  std::vector<uint32_t> groups_;
  size_t group_stride_;
  // No alternative can match past a search's start (each needs '^' there):
  // only the first search, at 0, can find a match, and the text is not
  // scanned.
  bool matches_only_at_start_ = false;
  // Candidates inside a match are dropped at once rather than one by one
  // (CandidatesInside).
  bool candidates_inside_matches_ = false;
  // Set where the literal every match contains lies at a fixed distance
  // from the match's start and is rare enough to search for.
  std::optional<LiteralStarts> literal_starts_;
  ByteTable starts_;
  ByteTable bytes_before_;
  // Set where the literals are a word list.
  std::optional<WordTable> words_;
  // The walk RewriteInto takes for words_ (none without them): RewriteWords'
  // instances by whether the format copies groups, the table is
  // short_direct(), and each word is rewritten without a branch; or
  // RewriteWordsDropping, or RewriteWordsDroppingWide.
  enum class WordWalk : uint8_t {
    kNone,
    kDropping,
    kDroppingWide,
    kGroupsShortDirect,
    kGroups,
    kPlain,
    kBranchless,
    kShortDirect
  };
  WordWalk word_walk_ = WordWalk::kNone;
  // Where kBranchless, the format's text (at most 16 bytes) and zeros after
  // it: a word's result is written as 16 bytes whatever its size.
  char padded_constant_[16] = {};
  ByteTable word_;  // the word characters, for WordWindowByTable
  uint64_t (LiteralSetRewriter::*word_window_)(const char*, size_t,
                                               uint64_t*) const =
      &LiteralSetRewriter::WordWindowByTable;
  bool check_bytes_before_ = false;  // not every byte may stand before
#ifdef FG_REGEX_REPLACE_SSE2
  BlockByteSet block_starts_;
  BlockByteSet block_bytes_before_;
  // The bytes literals continue with, tested at p + 1 along with the
  // others on long rows where they rule some out (a set of Cyrillic names
  // all starting with the lead byte 0xD0, which is a third of Russian
  // text): the scan then reads one byte past each block and stops a byte
  // short of the end, where no literal of two bytes or more starts.
  BlockByteSet block_second_bytes_;
  BlockByteSet block_word_;
  BlockByteSetPair block_word_and_starts_;
  // The same two sets for kDroppingWide.
  WindowByteSets window_sets_;
  // Bit q set where the `count` bits from q on of a window's word bits are
  // all set (WordRuns in the .cc, moved down to the runs' first bits), for
  // one count of at most 16: four doubling steps worked out once, each at
  // most doubling the runs' length (a step of 0 leaves them). A window
  // pays for the steps alone, where WordRuns branches on the count at
  // each. Shifts bring in no word bits at the top: a run there counts as
  // none.
  struct RunSteps {
    unsigned char shifts[4] = {};

    RunSteps() = default;
    explicit RunSteps(unsigned count) {  // 1 <= count <= 16
      unsigned length = 1;
      for (unsigned char& shift : shifts) {
        shift = static_cast<unsigned char>(
            length < count - length ? length : count - length);
        length += shift;
      }
    }

    __attribute__((always_inline)) uint64_t Runs(uint64_t word_bits) const {
      uint64_t runs = word_bits;
      for (unsigned shift : shifts) runs &= runs >> shift;
      return runs;
    }
  };
  // Where the dropping walks serve: runs of the longest literal's length
  // plus one (words too long for any), and of the shortest's. Literals
  // are 8 bytes or shorter there.
  RunSteps too_long_;
  RunSteps long_enough_;
  // Their lookups, into words_: read where they are, not copied at each
  // row (the walk would keep its copy on the stack all the same). Both
  // where kDroppingWide, whose rows under 32 bytes may go by
  // RewriteWordsDropping: RewriteWordsDroppingWide compares products.
  WordTable::Probe dropping_probe_;
  WordTable::Probe dropping_products_probe_;
  // Where kDroppingWide: rows under 32 bytes go by RewriteWordsDropping
  // (block_word_and_starts_ serves).
  bool short_rows_by_pairs_ = false;
  bool check_second_bytes_ = false;
  // ... and on shorter rows too, where literals start with a UTF-8 lead byte.
  bool second_bytes_on_short_rows_ = false;
  // Null where neither way serves the sets: a byte at a time.
  unsigned (LiteralSetRewriter::*block_candidates_)(const char*) const =
      nullptr;
  uint64_t (LiteralSetRewriter::*window_candidates_)(const char*,
                                                     size_t) const = nullptr;
  // The same with the second bytes tested, for rows of
  // kLoopsLiteralSearchMinText bytes or more: on shorter ones the third
  // test costs more than the candidates it saves, unless the first bytes
  // are common ones (second_bytes_on_short_rows_).
  uint64_t (LiteralSetRewriter::*window_candidates_second_)(
      const char*, size_t) const = nullptr;
  // Which RewriteBlocks serves the pattern, if one does. Formats that copy
  // groups keep the matcher's whole lists (MatchInside), which serve every
  // matcher: a fourth copy of the walk would cost the others their inlining.
  enum class Blocks : uint8_t { kNone, kPlain, kLocatingGroups, kByPairs };
  Blocks blocks_ = Blocks::kNone;
  // The literals' bytes side by side, for RewriteBlocks' candidates on
  // rows of at least a block past its reach: rarer than their first two
  // where every letter is common but few triples start a literal (DNA).
  std::optional<BlockFingerprint> fingerprint_;
  // Whether it goes first, in place of the first bytes alone or of the
  // first and second (ChooseFingerprint); where not, a row switches to it
  // once the first bytes' candidates fail often.
  bool fingerprint_before_first_ = false;
  bool fingerprint_before_second_ = false;
#endif
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_LITERAL_SET_REWRITER_H_
