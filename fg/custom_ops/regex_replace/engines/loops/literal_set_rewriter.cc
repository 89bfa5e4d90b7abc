#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <regex>
#include <type_traits>
#include <utility>

#include "fg/custom_ops/regex_replace/engines/common/kept_bytes.h"
#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/engines/loops/kept_bytes_16.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"
#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

constexpr size_t kNone = LiteralSetMatcher::kNone;

// Candidates that fail in a KiB of a row, past which the fingerprint's
// three block tests cost less than the failures of the first bytes' one or
// two (a block test about a quarter of a failed candidate).
constexpr size_t kFingerprintMisses = 32;
// ... and the fewest failures at that rate that switch a row before its
// first KiB ends, so that one early near miss does not.
constexpr size_t kFewestMissesToSwitch = 4;

// Literals of classes tried per byte of text (ClassEntriesPerByte) above
// which the loop declines a pattern.
constexpr double kMaxClassEntriesPerByte = 1.0;

unsigned char ByteAt(const char* at) { return static_cast<unsigned char>(*at); }

// 64 bytes from `from` to `to`, all loaded before any is stored, in
// registers (a copy through a local array goes by the stack).
__attribute__((always_inline)) inline void Copy64(char* to, const char* from) {
#ifdef FG_REGEX_REPLACE_SSE2
  const __m128i a = LoadBlock(from);
  const __m128i b = LoadBlock(from + 16);
  const __m128i c = LoadBlock(from + 32);
  const __m128i d = LoadBlock(from + 48);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32), c);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 48), d);
#else
  char block[64];
  std::memcpy(block, from, 64);
  std::memcpy(to, block, 64);
#endif
}

// Bit q set where the `count` bits up to q (q - count + 1 to q) of
// `word_bits` are all set, 1 <= count <= 64: runs found by doubling their
// length, the last step overlapping, in a few shifts whatever the count.
// The walk asks for counts up to 9 (literals of at most 8 bytes), with the
// same count on every window: those steps are written out, their branches
// always going one way.
uint64_t WordRuns(uint64_t word_bits, unsigned count) {
  if (count == 1) return word_bits;
  uint64_t runs = word_bits & (word_bits << 1);
  if (count <= 3) return count == 2 ? runs : runs & (runs << 1);
  runs &= runs << 2;
  if (count <= 7) return count == 4 ? runs : runs & (runs << (count - 4));
  unsigned have = 4;
  for (; 2 * have <= count; have *= 2) runs &= runs << have;
  return count == have ? runs : runs & (runs << (count - have));
}

}  // namespace

// A match [begin, end), or none.
struct LiteralSetRewriter::Span {
  static constexpr size_t kNone = LiteralSetMatcher::kNone;
  size_t begin = kNone;
  size_t end = kNone;
  uint32_t alternative = 0;  // the one that matched
  bool found() const { return begin != kNone; }
};

std::unique_ptr<const LiteralSetRewriter> LiteralSetRewriter::Create(
    const PatternFacts& facts, const SharedFormat& format,
    std::string* why_not) {
  std::optional<LiteralSetShape> shape = RecognizeLiteralSet(facts.parsed());
  if (!shape || !LiteralSetMatcher::Fits(*shape)) {
    *why_not = "no literal set";
    return nullptr;
  }
  // A group around everything is copied as the match; other groups are
  // found in the literal that matched.
  std::optional<ReplacementFormat> within = format->WithinMatch(
      /*whole_match_groups=*/shape->WholeMatchGroup() ? 1 : 0,
      /*located_groups=*/shape->group_count);
  if (!within) {
    *why_not = "format";
    return nullptr;
  }
  const ByteSet& word = facts.word_characters();
  auto rewriter = std::unique_ptr<LiteralSetRewriter>(
      new LiteralSetRewriter(*shape, word, std::move(*within)));
  rewriter->words_ = WordTable::For(*shape, word);
  if (rewriter->words_) {
    // Word lists take the word walk on all but short rows: a lookup per
    // word outruns both the candidate scan and the literal search.
    rewriter->ChooseWordWalk(word);
    return rewriter;
  }
  // Literals of classes spelled from a counted class after a common byte
  // ("\s[a-zA-Z]{0,12}ing\s": thirteen under every space) are each
  // tried wherever that byte stands; more than one such try per byte of
  // text, and PCRE2's own search is the faster (4.5 against 7.6 ms a MiB
  // of prose, 217 against 561 ns a line).
  // Patterns that match only at the text's start scan nothing.
  if (!rewriter->matches_only_at_start_ &&
      rewriter->matcher_.ClassEntriesPerByte() > kMaxClassEntriesPerByte) {
    *why_not = "literals of classes tried more than once a byte";
    return nullptr;
  }
  // A rare literal at a fixed distance in every match names the few places
  // worth trying; on long texts a search for it that skips ahead outruns
  // the candidate scan, which stops at every byte a literal may start
  // with. A literal of one byte set tells no more than that scan.
  std::optional<LiteralStarts> starts =
      LiteralStarts::For(facts.required_literal(), kLoopsMaxLiteralShare);
  if (starts && starts->names_starts() && !starts->at_text_begin() &&
      starts->literal_size() >= 2 && starts->search_skips_ahead()) {
    rewriter->literal_starts_ = std::move(starts);
  }
  return rewriter;
}

std::unique_ptr<const LiteralSetRewriter> LiteralSetRewriter::Create(
    const std::string& pattern, bool icase, const std::string& format,
    const std::locale& regex_locale) {
  const auto read = ReadParsedPatternOrNull(pattern, icase, regex_locale);
  if (read == nullptr) return nullptr;
  const PatternFacts facts(*read->parsed, read->text, icase,
                           read->regex.getloc());
  std::string why_not;
  return Create(facts, std::make_shared<const ReplacementFormat>(format),
                &why_not);
}

LiteralSetRewriter::LiteralSetRewriter(const LiteralSetShape& shape,
                                       const ByteSet& word,
                                       ReplacementFormat format)
    : matcher_(shape, word),
      writer_(std::move(format), matcher_.shortest()),
      group_stride_(2 * (shape.group_count + 1)),
      starts_(matcher_.starts()),
      bytes_before_(matcher_.bytes_before()),
      word_(word),
      check_bytes_before_(!matcher_.bytes_before().Full()) {
  for (const LiteralAlternative& alternative : shape.alternatives) {
    groups_.insert(groups_.end(), alternative.groups.begin(),
                   alternative.groups.end());
  }
  matches_only_at_start_ = matcher_.starts().Empty() &&
                           !matcher_.empty_in_text() &&
                           !matcher_.empty_at_end();
  candidates_inside_matches_ = CandidatesInside(shape);
#ifdef FG_REGEX_REPLACE_SSE2
  block_starts_ = BlockByteSet(matcher_.starts());
  block_bytes_before_ = BlockByteSet(matcher_.bytes_before());
  block_second_bytes_ = BlockByteSet(matcher_.second_bytes());
  block_word_ = BlockByteSet(word);
  block_word_and_starts_ = BlockByteSetPair(word, matcher_.starts());
  ChooseBlockCandidates();
  ChooseFingerprint(shape);
  if (block_word_and_starts_.usable() && CpuHasSsse3()) {
    word_window_ = &LiteralSetRewriter::WordWindowByPairedNibbles;
  } else if (block_word_.nibbles_usable() && block_starts_.nibbles_usable() &&
             CpuHasSsse3()) {
    word_window_ = &LiteralSetRewriter::WordWindowByNibbles;
  } else if (block_word_.ranges_usable() && block_starts_.ranges_usable()) {
    word_window_ = &LiteralSetRewriter::WordWindowByRanges;
  }
  if (block_candidates_ != nullptr && matcher_.shortest() > 0) {
    blocks_ = writer_.copies_groups() ? Blocks::kLocatingGroups
              : matcher_.by_pairs()   ? Blocks::kByPairs
                                      : Blocks::kPlain;
  }
#endif
}

// Once, so that a row reaches its walk in one switch.
void LiteralSetRewriter::ChooseWordWalk(const ByteSet& word) {
  const WordTable::Probe words = words_->probe();
  const bool short_direct = words.short_direct();
  const size_t constant_size = writer_.constant_text().size();
#ifdef FG_REGEX_REPLACE_SSE2
  if (short_direct && words.exact() && !writer_.copies_groups() &&
      writer_.format().constant() && constant_size == 0) {
    // What both dropping walks read: the table's probe where it is kept,
    // and the steps to its words' runs.
    dropping_probe_ = words;
    too_long_ = RunSteps(static_cast<unsigned>(words.longest()) + 1);
    long_enough_ = RunSteps(static_cast<unsigned>(words.shortest()));
    // The CPU's features as libgcc read them when the process started.
    // The bitmaps serve any word characters (Latin-1's too), the paired
    // shuffles only some.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2")) {
      word_walk_ = WordWalk::kDroppingWide;
      dropping_products_probe_ = words_->probe_of_products();
      window_sets_ = WindowByteSets(word, matcher_.starts());
      short_rows_by_pairs_ =
          word_window_ == &LiteralSetRewriter::WordWindowByPairedNibbles;
      return;
    }
    if (word_window_ == &LiteralSetRewriter::WordWindowByPairedNibbles) {
      word_walk_ = WordWalk::kDropping;
      return;
    }
  }
#endif
  if (writer_.copies_groups()) {
    word_walk_ =
        short_direct ? WordWalk::kGroupsShortDirect : WordWalk::kGroups;
  } else if (!short_direct) {
    word_walk_ = WordWalk::kPlain;
  } else if (words.exact() && writer_.format().constant() &&
             !writer_.may_grow() && constant_size <= sizeof padded_constant_) {
    word_walk_ = WordWalk::kBranchless;
    CopyBytes(padded_constant_, writer_.constant_text().data(), constant_size);
  } else {
    word_walk_ = WordWalk::kShortDirect;
  }
}

std::string LiteralSetRewriter::Rewrite(std::string_view text) const {
  // A default-constructed view has no storage; give the loop a real pointer.
  if (text.data() == nullptr) text = std::string_view("", 0);
  std::string out;
  RewriteInto(text, &out);
  return out;
}

// Only chooses the walk: the general one has a function of its own, so
// that the others, which serve most rows, are reached without paying for
// its frame.
void LiteralSetRewriter::RewriteInto(std::string_view text,
                                     std::string* out) const {
  if (word_walk_ != WordWalk::kNone && text.size() >= kLoopsWordWalkMinText) {
#ifdef FG_REGEX_REPLACE_SSE2
    // Ahead of the switch, whose table costs this one walk a few
    // instructions a row.
    // One test for both dropping walks, which come first.
    if (word_walk_ <= WordWalk::kDroppingWide) {
      // Rows under 32 bytes, which the wide walk classifies from a padded
      // copy, take the other where the paired shuffles serve.
      if (word_walk_ == WordWalk::kDroppingWide &&
          (text.size() >= 32 || !short_rows_by_pairs_)) {
        RewriteWordsDroppingWide(text, out);
      } else {
        RewriteWordsDropping(text, out);
      }
      return;
    }
#endif
    switch (word_walk_) {
      case WordWalk::kGroupsShortDirect:
        RewriteWords<true, true>(text, out);
        return;
      case WordWalk::kGroups:
        RewriteWords<true, false>(text, out);
        return;
      case WordWalk::kPlain:
        RewriteWords<false, false>(text, out);
        return;
      case WordWalk::kBranchless:
        RewriteWords<false, true, /*kBranchless=*/true>(text, out);
        return;
      case WordWalk::kShortDirect:
      default:
        RewriteWords<false, true>(text, out);
        return;
    }
  }
  if (matches_only_at_start_) {
    RewriteAtStart(text, out);
    return;
  }
  if (literal_starts_ && text.size() >= kLoopsLiteralSearchMinText) {
    if (writer_.copies_groups()) {
      RewriteAtLiterals<true>(text, out);
    } else {
      RewriteAtLiterals<false>(text, out);
    }
    return;
  }
#ifdef FG_REGEX_REPLACE_SSE2
  if (blocks_ != Blocks::kNone && text.size() > kBlock) {
    if (blocks_ == Blocks::kPlain) {
      RewriteBlocks<false, false>(text, out);
    } else if (blocks_ == Blocks::kLocatingGroups) {
      RewriteBlocks<true, false>(text, out);
    } else {
      RewriteBlocks<false, true>(text, out);
    }
    return;
  }
#endif
  RewriteByCandidates(text, out);
}

// std::regex_iterator's walk (WalkMatches): after an empty match the same
// position is retried for a non-empty match only (with the text before it
// still hidden until the walk has moved on once), and failing that the
// search resumes one byte further.
void LiteralSetRewriter::RewriteByCandidates(std::string_view text,
                                             std::string* out) const {
  const size_t n = text.size();
  SetSize(out, writer_.InitialCapacity(n));
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  const auto find = [&](size_t start, bool prev_avail,
                        bool retry_after_empty) {
    if (!retry_after_empty) return Find(text, start, /*fresh=*/!prev_avail);
    uint32_t alternative;
    const size_t retry = matcher_.MatchAt(text.data(), n, start,
                                          /*fresh=*/!prev_avail,
                                          /*not_null=*/true, &alternative);
    return retry == kNone ? Span() : Span{start, start + retry, alternative};
  };
  w = WalkMatches(
      n, find(0, false, false), w, find, [&](char* at, const Span& match) {
        return writer_.EmitMatch(&buffer, at, text, &copied, match.begin,
                                 match.end - match.begin,
                                 GroupsOf(match.alternative));
      });
  w = CopyBytes(w, text.data() + copied, n - copied);
  buffer.Finish(w);
}

// Every alternative needs '^' at its start, which holds only where a search
// starts with the text before it hidden: at 0, in the first search and in
// the retry after an empty match there. Every later search carries the text
// before it and finds nothing, so the rest of the text is copied.
void LiteralSetRewriter::RewriteAtStart(std::string_view text,
                                        std::string* out) const {
  const size_t n = text.size();
  SetSize(out, writer_.InitialCapacity(n));
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  uint32_t alternative = 0;
  size_t length = matcher_.MatchAt(text.data(), n, 0, /*fresh=*/true,
                                   /*not_null=*/false, &alternative);
  if (length == 0) {
    // The walk records the empty match, then retries at 0 for a
    // non-empty one.
    w = writer_.EmitMatch(&buffer, w, text, &copied, 0, 0,
                          GroupsOf(alternative));
    if (n > 0) {
      length = matcher_.MatchAt(text.data(), n, 0, /*fresh=*/true,
                                /*not_null=*/true, &alternative);
    } else {
      length = kNone;
    }
  }
  if (length != kNone && length > 0) {
    w = writer_.EmitMatch(&buffer, w, text, &copied, 0, length,
                          GroupsOf(alternative));
  }
  w = CopyBytes(w, text.data() + copied, n - copied);
  buffer.Finish(w);
}

// A pattern with a required literal matches no empty text, so, as in
// RewriteBlocks, only the first search starts fresh and no match is retried.
template <bool kLocatesGroups>
void LiteralSetRewriter::RewriteAtLiterals(std::string_view text,
                                           std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  SetSize(out, writer_.InitialCapacity(n));
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  LiteralStarts::Cursor cursor(*literal_starts_, text);
  for (size_t from = 0;;) {
    const size_t at = cursor.Next(from);
    if (at == LiteralStarts::kNone) break;
    uint32_t alternative = 0;
    uint32_t* const which = kLocatesGroups ? &alternative : nullptr;
    const size_t length =
        at == 0 ? matcher_.MatchAt(s, n, 0, /*fresh=*/true, /*not_null=*/false,
                                   which)
                : matcher_.MatchInside(s, n, at, which);
    if (length == kNone) {
      from = at + 1;
      continue;
    }
    w = writer_.EmitMatch(&buffer, w, text, &copied, at, length,
                          kLocatesGroups ? GroupsOf(alternative) : nullptr);
    from = at + length;
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

// Every literal is a whole word (WordTable): a match starts where a word
// character follows a non-word one or the text's start and ends where the
// word does. No literal is empty, so as in RewriteBlocks no match is
// retried, and a match never reaches into the next word. A window of 64
// bytes at a time, the word's characters and the bytes a literal starts
// with found as bit masks; only words that start with such a byte and are
// as long as some literal are looked up.
template <bool kLocatesGroups, bool kShortDirect, bool kBranchless>
void LiteralSetRewriter::RewriteWords(std::string_view text,
                                      std::string* out) const {
  // Rows are at least a block long: the last window's blocks lie within.
  static_assert(kLoopsWordWalkMinText >= kBlock, "a row holds a block");
  const char* s = text.data();
  const size_t n = text.size();
  SetSize(out, writer_.InitialCapacity(n));
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  const WordTable::Probe words = words_->probe();
  // kBranchless: where a word's hash tells a match exactly and the format
  // is a constant of at most 16 bytes and no longer than any match
  // (RewriteInto chooses), a word is rewritten
  // without a branch on whether it matched (which prose makes
  // unpredictable): the gap (in one copy of 64 bytes, or of 32 near the
  // text's end) and the constant (16 bytes, padded) are written at the
  // cursor either way, and the cursor moves past them only on a match. The
  // 64 (or 32) + 16 bytes written past the cursor fit, as room after it is
  // at least the text not yet consumed. Past a longer gap, or at the text's
  // last bytes, a window's words from there on are only looked up, and
  // their matches written afterwards (emit_hits): every later word of the
  // window has a longer gap or less text left.
  const size_t constant_size = writer_.constant_text().size();
  // A copy of its own, which stays in a register: the result's bytes are
  // stored through char pointers, which could alias the member.
  char constant[16];
  std::memcpy(constant, padded_constant_, sizeof constant);
  const auto look_up = [&](size_t begin, size_t end)
                           __attribute__((always_inline)) {
    const size_t length = end - begin;
    const uint32_t alternative = words.Find<kShortDirect>(s + begin, length, n - begin);
    if (alternative == WordTable::kNone) return;
    w = writer_.EmitMatchWide(&buffer, w, text, &copied, begin, length,
                              kLocatesGroups ? GroupsOf(alternative) : nullptr);
  };
  // Where kBranchless: rewrites the word [begin, end) if it matches, and
  // returns whether it matched but is left to emit_hits.
  const auto rewrite_without_branch = [&](size_t begin, size_t end)
                                          __attribute__((always_inline)) {
    uint32_t unused;
    const bool hit = words.ExactHit(s + begin, end - begin, n - begin, &unused);
    const size_t gap = begin - copied;
    const size_t left = n - copied;
    if ((left >= 64 + 16 && gap <= 64) || (left >= 32 + 16 && gap <= 32)) {
      if (left >= 64 + 16) {
        Copy64(w, s + copied);
      } else {
        char block[32];
        std::memcpy(block, s + copied, 32);
        std::memcpy(w, block, 32);
      }
      std::memcpy(w + gap, constant, 16);
      // Masks rather than a conditional, which the compiler makes a branch.
      const size_t taken = -static_cast<size_t>(hit);
      w += (gap + constant_size) & taken;
      copied += (end - copied) & taken;
      return false;
    }
    return hit;
  };
  // The matches of a window (bit i: a match starts at base + i, and ends
  // where its word does) left to be written where kBranchless.
  const auto emit_hits = [&](size_t base, uint64_t hits, uint64_t non_word)
                             __attribute__((always_inline)) {
    while (hits != 0) {
      const unsigned start = __builtin_ctzll(hits);
      hits &= hits - 1;
      const size_t begin = base + start;
      const size_t end =
          base + __builtin_ctzll(non_word & (~uint64_t{0} << start));
      const size_t gap = begin - copied;
      if (n - copied >= 64 + 16 && gap <= 64) {
        Copy64(w, s + copied);
        std::memcpy(w + gap, constant, 16);
        w += gap + constant_size;
      } else {
        // Near the text's end, or past a long gap: each at its size, the
        // constant padded where 16 bytes of text follow the match's start.
        w = CopyBytes(w, s + copied, gap);
        if (n - begin >= 16) {
          std::memcpy(w, constant, 16);
          w += constant_size;
        } else {
          w = CopyBytes(w, writer_.constant_text().data(), constant_size);
        }
      }
      copied = end;
    }
  };
  const auto window = word_window_;
  // Where every literal is 8 bytes or shorter, a start is kept only where
  // its word is shortest to longest bytes long: not longest + 1 word bytes
  // from it on, and shortest of them. Starts whose first shortest bytes run
  // past the window are all kept (the top shortest - 1 bits), and so are
  // those whose longest + 1 do (the shift brings in no word bytes).
  const unsigned shortest = kShortDirect ? words.shortest() : 1;
  const unsigned longest = kShortDirect ? words.longest() : 1;
  const uint64_t short_runs_past = ~(~uint64_t{0} >> (shortest - 1));
  size_t pending = kNone;  // a word's start whose end lies further on
  uint64_t word_before = 0;  // 1 when the byte before the window is a word's
  for (size_t base = 0; base < n; base += 64) {
    uint64_t starts;
    uint64_t word_bits;
    const size_t rest = n - base;
    if (rest >= 64) {
      word_bits = (this->*window)(s + base, 64, &starts);
    } else {
      // The last bytes: the fewest whole blocks that end at the text's end
      // (overlapping bytes already walked where fewer than 16 are left),
      // their bits moved down to start at base.
      const size_t size = std::max(rest, kBlock);
      const size_t overlap = size - rest;
      word_bits = (this->*window)(s + n - size, size, &starts) >> overlap;
      starts >>= overlap;
    }
    if (pending != kNone) {
      const uint64_t ends = ~word_bits;
      if (ends == 0) continue;  // the word goes on past this window too
      look_up(pending, base + __builtin_ctzll(ends));
      pending = kNone;
    }
    uint64_t candidates = starts & word_bits & ~((word_bits << 1) | word_before);
    word_before = word_bits >> 63;
    if (kShortDirect) {
      candidates &= ~(WordRuns(word_bits, longest + 1) >> longest);
      candidates &= (WordRuns(word_bits, shortest) >> (shortest - 1)) |
                    short_runs_past;
    }
    const uint64_t non_word = ~word_bits;
    uint64_t hits = 0;  // matches left to write, where kBranchless
    while (candidates != 0) {
      const unsigned start = __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      const uint64_t ends = non_word & (~uint64_t{0} << start);
      if (ends == 0) {
        pending = base + start;
        break;
      }
      const size_t begin = base + start;
      const size_t end = base + __builtin_ctzll(ends);
      if (kBranchless) {
        hits |= uint64_t{rewrite_without_branch(begin, end)} << start;
      } else {
        look_up(begin, end);
      }
    }
    if (kBranchless) emit_hits(base, hits, non_word);
  }
  if (pending != kNone) look_up(pending, n);
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

#ifdef FG_REGEX_REPLACE_SSE2
// As RewriteWords with an exact short_direct table, whose hit needs no
// branch, but a window is walked in two passes: its words are all looked
// up, then the bytes they leave are written, all at once. A word that may
// be a literal and runs past a window's top is looked up with the next
// window, which knows where it ends, and that window writes the word's
// bytes from the window before (longest at the most, in one 8-byte step)
// ahead of its own, or drops them with the rest of it. No window waits on
// the one before to know where it starts.
#define FG_WORDS_DROPPING_WALK RewriteWordsDropping
#define FG_WORDS_DROPPING_WINDOW_AT PairedWindowAt
#define FG_WORDS_DROPPING_BY_PRODUCTS false
#include "fg/custom_ops/regex_replace/engines/loops/words_dropping_walk.inc"
#undef FG_WORDS_DROPPING_BY_PRODUCTS
#undef FG_WORDS_DROPPING_WINDOW_AT
#undef FG_WORDS_DROPPING_WALK
#define FG_WORDS_DROPPING_WALK RewriteWordsDroppingWide
#define FG_WORDS_DROPPING_WINDOW_AT WideWindowAt
#define FG_WORDS_DROPPING_BY_PRODUCTS true
#include "fg/custom_ops/regex_replace/engines/loops/words_dropping_walk.inc"
#undef FG_WORDS_DROPPING_BY_PRODUCTS
#undef FG_WORDS_DROPPING_WINDOW_AT
#undef FG_WORDS_DROPPING_WALK

uint64_t LiteralSetRewriter::WideWindowAt(const char* s, size_t n,
                                          size_t base,
                                          uint64_t* starts) const {
  const size_t rest = n - base;
  uint32_t word_low;
  uint32_t starts_low;
  uint32_t word_high;
  uint32_t starts_high;
  if (rest >= kWindow) {
    window_sets_.Members(s + base, &word_low, &starts_low);
    window_sets_.Members(s + base + 32, &word_high, &starts_high);
    *starts = starts_low | uint64_t{starts_high} << 32;
    return word_low | uint64_t{word_high} << 32;
  }
  if (n < 32) {
    // A row of 16 to 31 bytes (the only window: base is 0), from a copy
    // padded with zeros, whose bits are then cleared.
    char padded[32] = {};
    std::memcpy(padded, s, n);
    window_sets_.Members(padded, &word_low, &starts_low);
    const uint32_t within = ~(~uint32_t{0} << n);
    *starts = starts_low & within;
    return word_low & within;
  }
  // The 32 bytes that end the text, and where more are left, the 32 from
  // base: no load past the text, and the bits past its end clear.
  window_sets_.Members(s + n - 32, &word_high, &starts_high);
  if (rest <= 32) {
    *starts = starts_high >> (32 - rest);
    return word_high >> (32 - rest);
  }
  window_sets_.Members(s + base, &word_low, &starts_low);
  *starts = starts_low | uint64_t{starts_high} << (rest - 32);
  return word_low | uint64_t{word_high} << (rest - 32);
}

uint64_t LiteralSetRewriter::PairedWindowAt(const char* s, size_t n,
                                            size_t base,
                                            uint64_t* starts) const {
  if (n - base >= kWindow) {
    return WordWindowByBlocks<BlockTest::kPairedNibbles, kWindow>(
        s + base, kWindow, starts);
  }
  // The fewest whole blocks that end at the text's end, their bits moved
  // down to start at base (as in RewriteWords).
  const size_t size = std::max(n - base, kBlock);
  const size_t overlap = size - (n - base);
  const uint64_t word_bits =
      WordWindowOfAnySize<BlockTest::kPairedNibbles>(s + n - size, size,
                                                     starts) >>
      overlap;
  *starts >>= overlap;
  return word_bits;
}
#endif

uint64_t LiteralSetRewriter::WordWindowByTable(const char* at, size_t size,
                                               uint64_t* starts) const {
  uint64_t word = 0;
  uint64_t first = 0;
  for (size_t i = 0; i < size; ++i) {
    word |= uint64_t{word_.Contains(ByteAt(at + i))} << i;
    first |= uint64_t{starts_.Contains(ByteAt(at + i))} << i;
  }
  *starts = first;
  return word;
}

#ifdef FG_REGEX_REPLACE_SSE2
// One loop for every block test, inlined into each caller: into the SSSE3
// ones it is compiled with SSSE3, whose shuffles then inline too;
// WordWindowByRanges stays SSE2 alone, for CPUs without them. Where `size`
// is not a multiple of 16 the last block overlaps the one before, whose
// bits it repeats.
template <LiteralSetRewriter::BlockTest kTest, size_t kFixedSize,
          size_t kBlocks>
__attribute__((always_inline)) inline uint64_t
LiteralSetRewriter::WordWindowByBlocks(const char* at, size_t size,
                                       uint64_t* starts) const {
  if (kFixedSize != 0) size = kFixedSize;
  uint64_t word = 0;
  uint64_t first = 0;
  const size_t blocks = kFixedSize != 0 ? kFixedSize / kBlock
                        : kBlocks != 0  ? kBlocks
                                        : (size + kBlock - 1) / kBlock;
#pragma GCC unroll 4
  for (size_t k = 0; k < blocks; ++k) {
    // Only the last block may overlap the one before.
    const size_t i = k + 1 < blocks ? k * kBlock : size - kBlock;
    const __m128i block = LoadBlock(at + i);
    unsigned block_word;
    unsigned block_first;
    if (kTest == BlockTest::kPairedNibbles) {
      block_word_and_starts_.Members(block, &block_word, &block_first);
    } else if (kTest == BlockTest::kNibbles) {
      block_word = block_word_.MembersByNibbles(block);
      block_first = block_starts_.MembersByNibbles(block);
    } else {
      block_word = block_word_.MembersByRanges(block);
      block_first = block_starts_.MembersByRanges(block);
    }
    word |= uint64_t{block_word} << i;
    first |= uint64_t{block_first} << i;
  }
  *starts = first;
  return word;
}

// Short rows and the last bytes of long ones: with the count of blocks
// known the loop unrolls into straight code, only the last block's offset
// left to compute (a third of the cost of a window of 50 bytes went to the
// loop and its shifts).
template <LiteralSetRewriter::BlockTest kTest>
__attribute__((always_inline)) inline uint64_t
LiteralSetRewriter::WordWindowOfAnySize(const char* at, size_t size,
                                        uint64_t* starts) const {
  // Whole windows, the commonest, first.
  if (size == kWindow) {
    return WordWindowByBlocks<kTest, kWindow>(at, size, starts);
  }
  switch ((size + kBlock - 1) / kBlock) {
    case 1:
      return WordWindowByBlocks<kTest, kBlock>(at, size, starts);
    case 2:
      return WordWindowByBlocks<kTest, 0, 2>(at, size, starts);
    case 3:
      return WordWindowByBlocks<kTest, 0, 3>(at, size, starts);
    default:
      return WordWindowByBlocks<kTest, 0, 4>(at, size, starts);
  }
}

uint64_t LiteralSetRewriter::WordWindowByRanges(const char* at, size_t size,
                                                uint64_t* starts) const {
  return WordWindowOfAnySize<BlockTest::kRanges>(at, size, starts);
}

uint64_t LiteralSetRewriter::WordWindowByNibbles(const char* at, size_t size,
                                                 uint64_t* starts) const {
  return WordWindowOfAnySize<BlockTest::kNibbles>(at, size, starts);
}

uint64_t LiteralSetRewriter::WordWindowByPairedNibbles(
    const char* at, size_t size, uint64_t* starts) const {
  return WordWindowOfAnySize<BlockTest::kPairedNibbles>(at, size, starts);
}
#endif

// Whether a match may hold candidate positions past its first byte: a byte
// a literal may start with, after one that may stand before a literal
// ("2024-03-15" holds seven digits that could start a date; "the" holds no
// word start).
bool LiteralSetRewriter::CandidatesInside(const LiteralSetShape& shape) const {
  for (const LiteralAlternative& alternative : shape.alternatives) {
    for (size_t k = 1; k < alternative.bytes.size(); ++k) {
      if (alternative.bytes[k].Intersects(matcher_.starts()) &&
          alternative.bytes[k - 1].Intersects(matcher_.bytes_before())) {
        return true;
      }
    }
  }
  return false;
}

LiteralSetRewriter::Span LiteralSetRewriter::Find(std::string_view text,
                                                  size_t start,
                                                  bool fresh) const {
  const char* s = text.data();
  const size_t n = text.size();
  uint32_t alternative;
  size_t length =
      matcher_.MatchAt(s, n, start, fresh, /*not_null=*/false, &alternative);
  if (length != kNone) return Span{start, start + length, alternative};
  for (size_t at = start + 1; at < n; ++at) {
    at = NextCandidate(text, at);
    if (at == n) break;
    length = matcher_.MatchInside(s, n, at, &alternative);
    if (length != kNone) return Span{at, at + length, alternative};
  }
  if (start < n && matcher_.empty_at_end() &&
      matcher_.MatchAt(s, n, n, /*fresh=*/false, /*not_null=*/false,
                       &alternative) == 0) {
    return Span{n, n, alternative};
  }
  return Span();
}

#ifdef FG_REGEX_REPLACE_SSE2
// Without empty alternatives every match is non-empty, so the walk never
// retries after one, and only its first search, at 0, starts fresh: past
// 0 every candidate of a block can go straight to the matcher.
template <bool kLocatesGroups, bool kByPairs>
void LiteralSetRewriter::RewriteBlocks(std::string_view text,
                                       std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  SetSize(out, writer_.InitialCapacity(n));
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  size_t from = 1;  // where the next match may start
  uint32_t alternative = 0;
  // Only asked for where the format needs it, so that the loop keeps no
  // more live values than before groups were known.
  uint32_t* const which = kLocatesGroups ? &alternative : nullptr;
  const size_t first =
      matcher_.MayStartWith(ByteAt(s))
          ? matcher_.MatchAt(s, n, 0, /*fresh=*/true, /*not_null=*/false,
                             which)
          : kNone;
  if (first != kNone) {
    w = writer_.EmitMatch(&buffer, w, text, &copied, 0, first,
                          kLocatesGroups ? GroupsOf(alternative) : nullptr);
    from = first;
  }
  // Candidates at p in [1, end), up to 64 at a time; each block of 16 also
  // reads the byte before it (and the one after it where second bytes are
  // tested: then no literal starts at n - 1, and end is n - 1). Blocks
  // overlap where the candidates end inside one, so that no load reads
  // past the text.
  const bool second =
      check_second_bytes_ && n > kBlock + 1 &&
      (n >= kLoopsLiteralSearchMinText || second_bytes_on_short_rows_);
  // With the fingerprint no literal starts in the last reach() - 1 bytes,
  // and end stops there, as it stops a byte short with the second bytes.
  const bool fingerprint_fits =
      fingerprint_ && n >= kBlock + fingerprint_->reach();
  bool by_fingerprint = fingerprint_fits && (second ? fingerprint_before_second_
                                                    : fingerprint_before_first_);
  auto window_candidates =
      by_fingerprint ? &LiteralSetRewriter::WindowByNibbles<false, true>
      : second       ? window_candidates_second_
                     : window_candidates_;
  size_t end = by_fingerprint ? n + 1 - fingerprint_->reach()
               : second       ? n - 1
                              : n;
  // Where the guess kept the first bytes, the candidates that fail show
  // whether this text is one the guess misjudged (DNA, where every letter
  // is common): past kFingerprintMisses in a KiB, the rest of the row goes
  // by the fingerprint.
  size_t misses = 0;
  const bool may_switch = fingerprint_fits && !by_fingerprint;
  size_t next_check = may_switch ? 1024 : n;
  // The failures that switch a row before its first KiB ends, at the
  // fewest; never where it cannot switch (any more), at one compare a
  // failure.
  size_t switch_at = may_switch ? kFewestMissesToSwitch : ~size_t{0};
  // A shorter end only drops positions where no literal fits.
  const auto switch_to_fingerprint = [&] {
    window_candidates = &LiteralSetRewriter::WindowByNibbles<false, true>;
    end = n + 1 - fingerprint_->reach();
    next_check = n;
    switch_at = ~size_t{0};
  };
  size_t window = 1;
  size_t span = 0;
  // The candidates from `from` on, in the window that holds it.
  const auto window_from = [&] {
    window = std::min(std::max(window, from), end - kBlock);
    span = std::min(kWindow, end - window);
    return (this->*window_candidates)(s + window, span) &
           (~uint64_t{0} << (from - std::min(from, window)));
  };
  while (from < end) {
    uint64_t candidates = window_from();
    while (candidates != 0) {
      const size_t at = window + __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      if (at < from) continue;
      const size_t length =
          kByPairs ? matcher_.MatchInsideByPairs(s, n, at, which)
                   : matcher_.MatchInside(s, n, at, which);
      if (length == kNone) {
        ++misses;
        // Rows shorter than a KiB never reach the check below: where the
        // failures come denser than it allows from the first few on (the
        // digits of a log line's time and addresses around its date), the
        // rest of the row, this window's too, goes by the fingerprint. Not
        // in the walk over split lists, whose loop the test alone slows by
        // 2% (on lines of a 2,000-word list, which has no fingerprint).
        if (!kByPairs && misses >= switch_at &&
            misses * 1024 > kFingerprintMisses * (at + 1024 - next_check)) {
          switch_to_fingerprint();
          from = at + 1;
          // Past the new end no literal fits: window + span >= end below.
          if (from >= end) break;
          candidates = window_from();
        }
        continue;
      }
      w = writer_.EmitMatch(&buffer, w, text, &copied, at, length,
                            kLocatesGroups ? GroupsOf(alternative) : nullptr);
      from = at + length;
      if (candidates_inside_matches_) {
        candidates = from - window < kWindow
                         ? candidates & (~uint64_t{0} << (from - window))
                         : 0;
      }
    }
    if (window + span >= end) break;
    window += span;
    if (window >= next_check) {
      if (misses > kFingerprintMisses) {
        switch_to_fingerprint();
      } else {
        next_check = window + 1024;
      }
      misses = 0;
    }
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

template <bool kSecond>
unsigned LiteralSetRewriter::CandidatesByRanges(const char* at) const {
  unsigned candidates = block_starts_.MembersByRanges(LoadBlock(at));
  if (candidates != 0 && check_bytes_before_) {
    candidates &= block_bytes_before_.MembersByRanges(LoadBlock(at - 1));
  }
  if (kSecond && candidates != 0) {
    candidates &= block_second_bytes_.MembersByRanges(LoadBlock(at + 1));
  }
  return candidates;
}

template <bool kSecond, bool kFingerprint>
unsigned LiteralSetRewriter::CandidatesByNibbles(const char* at) const {
  unsigned candidates = kFingerprint
                            ? fingerprint_->Members(at)
                            : block_starts_.MembersByNibbles(LoadBlock(at));
  if (check_bytes_before_) {
    candidates &= block_bytes_before_.MembersByNibbles(LoadBlock(at - 1));
  }
  if (kSecond) {
    candidates &= block_second_bytes_.MembersByNibbles(LoadBlock(at + 1));
  }
  return candidates;
}

template <bool kSecond>
uint64_t LiteralSetRewriter::WindowByRanges(const char* at, size_t span) const {
  uint64_t candidates = 0;
  size_t offset = 0;
  for (; offset + kBlock < span; offset += kBlock) {
    candidates |= uint64_t{CandidatesByRanges<kSecond>(at + offset)} << offset;
  }
  offset = span - kBlock;
  return candidates | uint64_t{CandidatesByRanges<kSecond>(at + offset)}
                          << offset;
}

// The blocks are independent: computed one after the other without a
// branch between them, the CPU overlaps them.
template <bool kSecond, bool kFingerprint>
uint64_t LiteralSetRewriter::WindowByNibbles(const char* at,
                                             size_t span) const {
  uint64_t candidates = 0;
  size_t offset = 0;
  for (; offset + kBlock < span; offset += kBlock) {
    candidates |=
        uint64_t{CandidatesByNibbles<kSecond, kFingerprint>(at + offset)}
        << offset;
  }
  offset = span - kBlock;
  return candidates |
         uint64_t{CandidatesByNibbles<kSecond, kFingerprint>(at + offset)}
             << offset;
}

// Shuffles where the CPU has them and they serve both sets, else ranges,
// else no blocks at all.
void LiteralSetRewriter::ChooseBlockCandidates() {
  const bool by_nibbles =
      block_starts_.nibbles_usable() &&
      (!check_bytes_before_ || block_bytes_before_.nibbles_usable());
  const bool by_ranges =
      block_starts_.ranges_usable() &&
      (!check_bytes_before_ || block_bytes_before_.ranges_usable());
  const bool rules_out = !matcher_.second_bytes().Full();
  // A UTF-8 lead byte among the first bytes is shared by every letter of
  // its script: in that script's text most positions are candidates, and
  // the second byte pays even on short rows.
  const ByteSet& starts = matcher_.starts();
  for (unsigned b = 0xC2; b <= 0xF4; ++b) {
    if (starts.Contains(static_cast<unsigned char>(b))) {
      second_bytes_on_short_rows_ = true;
    }
  }
  if (by_nibbles && CpuHasSsse3()) {
    block_candidates_ = &LiteralSetRewriter::CandidatesByNibbles<false>;
    window_candidates_ = &LiteralSetRewriter::WindowByNibbles<false>;
    window_candidates_second_ = &LiteralSetRewriter::WindowByNibbles<true>;
    check_second_bytes_ = rules_out && block_second_bytes_.nibbles_usable();
  } else if (by_ranges) {
    block_candidates_ = &LiteralSetRewriter::CandidatesByRanges<false>;
    window_candidates_ = &LiteralSetRewriter::WindowByRanges<false>;
    window_candidates_second_ = &LiteralSetRewriter::WindowByRanges<true>;
    check_second_bytes_ = rules_out && block_second_bytes_.ranges_usable();
  }
}

// Only where the first bytes go by shuffles (the fingerprint's own test).
// Its three tests a block cost more than the one or two of the first and
// second bytes; it goes first where, by the guessed shares of ordinary
// text, the candidates it rules out pay for that, a block test costing
// about a quarter of a failed candidate. Elsewhere it stands by for texts
// the guess misjudges (RewriteBlocks counts the candidates that fail).
void LiteralSetRewriter::ChooseFingerprint(const LiteralSetShape& shape) {
  if (block_candidates_ != &LiteralSetRewriter::CandidatesByNibbles<false>) {
    return;
  }
  // The literals that can start past a search's start, as the skip tables
  // take them (LiteralSetMatcher::starts).
  std::vector<const std::vector<ByteSet>*> literals;
  for (const LiteralAlternative& alternative : shape.alternatives) {
    if (alternative.bytes.empty()) return;
    if ((alternative.before & (kAssertLineBegin | kAssertLineEnd)) != 0 ||
        (alternative.after & kAssertLineBegin) != 0) {
      continue;
    }
    literals.push_back(&alternative.bytes);
  }
  fingerprint_ = BlockFingerprint::For(literals);
  if (!fingerprint_) return;
  // The byte before, where tested, rules out as much either way.
  const double before_share =
      check_bytes_before_ ? SetShare(matcher_.bytes_before()) : 1.0;
  const double first_share = before_share * SetShare(matcher_.starts());
  const double second_share =
      check_second_bytes_ ? first_share * SetShare(matcher_.second_bytes())
                          : first_share;
  const double fingerprint_share = before_share * fingerprint_->share();
  fingerprint_before_first_ = first_share - fingerprint_share > 2.0 / 64;
  fingerprint_before_second_ = second_share - fingerprint_share > 1.0 / 64;
}
#endif

size_t LiteralSetRewriter::NextCandidate(std::string_view text,
                                         size_t from) const {
  if (matcher_.empty_in_text()) return from;
  const char* s = text.data();
  const size_t n = text.size();
  size_t at = from;
#ifdef FG_REGEX_REPLACE_SSE2
  if (block_candidates_ != nullptr) {
    for (; n - at >= kBlock; at += kBlock) {
      const unsigned candidates = (this->*block_candidates_)(s + at);
      if (candidates != 0) return at + __builtin_ctz(candidates);
    }
  }
#endif
  for (; at < n; ++at) {
    if (starts_.Contains(ByteAt(s + at)) &&
        bytes_before_.Contains(ByteAt(s + at - 1))) {
      return at;
    }
  }
  return n;
}

}  // namespace regex_replace_internal
}  // namespace fg
