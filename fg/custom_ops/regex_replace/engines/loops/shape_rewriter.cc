#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <optional>
#include <regex>
#include <utility>

#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/engines/common/output_buffer.h"
#include "fg/custom_ops/regex_replace/engines/common/simd.h"
#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

constexpr size_t kNoMaximum = ShapeBranch::kNoMaximum;

unsigned char ByteAt(const char* at) {
  return static_cast<unsigned char>(*at);
}

// Literals are short: a loop beats a call to memcmp.
bool SameBytes(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

#ifdef FG_REGEX_REPLACE_SSE2
constexpr size_t kLiteralBlock = 16;

// Bit i set when the literal may start at at[i]: its two probe bytes (the
// rarest-looking two) are both in place. Reads at[0, length + 15).
unsigned LiteralCandidates(const char* at, char first, size_t first_offset,
                           char second, size_t second_offset) {
  const __m128i one = LoadBlock(at + first_offset);
  const __m128i two = LoadBlock(at + second_offset);
  return LaneBits(_mm_and_si128(_mm_cmpeq_epi8(one, _mm_set1_epi8(first)),
                                _mm_cmpeq_epi8(two, _mm_set1_epi8(second))));
}
#endif

bool AllSingleBytes(const ShapeBranch& branch) {
  return std::all_of(branch.sequence.begin(), branch.sequence.end(),
                     [](const ByteTable& c) { return c.Count() == 1; });
}

// ^A+ (or ^A{n,} with n >= 1): greedy, unbounded, never empty.
bool IsLeadingRun(const ShapeBranch& b) {
  return b.at_begin && !b.at_end && b.repeated && !b.lazy &&
         b.min_count >= 1 && b.max_count == kNoMaximum;
}

// B+$ (or B{n,}$, lazy or not: only the count reaching the end can match).
bool IsTrailingRun(const ShapeBranch& b) {
  return b.at_end && !b.at_begin && b.repeated && b.min_count >= 1 &&
         b.max_count == kNoMaximum;
}

// No branch can match empty, so std::regex_iterator finds at most a leading
// run at 0 and then a trailing run after it. (With B+$ first, B would win at
// 0 on a text wholly of B, so only this order qualifies.)
bool IsEdges(const LoopShape& shape) {
  const auto& b = shape.branches;
  if (b.size() == 1) return IsLeadingRun(b[0]) || IsTrailingRun(b[0]);
  return IsLeadingRun(b[0]) && IsTrailingRun(b[1]);
}

ShapeRewriter::Loop ChooseLoop(const LoopShape& shape,
                              const ReplacementFormat& format) {
  using Loop = ShapeRewriter::Loop;
  const ShapeBranch& first = shape.branches[0];
  if (first.run_after) return Loop::kSequenceThenRun;
  if (IsEdges(shape)) return Loop::kEdges;
  if (shape.branches.size() > 1 || first.anchored()) return Loop::kAnchored;
  if (!first.repeated) {
    return AllSingleBytes(first) ? Loop::kLiteral : Loop::kSequence;
  }
  if (!first.lazy && first.min_count == 1 && first.max_count == kNoMaximum &&
      format.constant()) {
    return Loop::kRunsToConstant;
  }
  return Loop::kRepeat;
}

size_t ShortestMatch(const LoopShape& shape) {
  size_t shortest = kNoMaximum;
  for (const ShapeBranch& branch : shape.branches) {
    const size_t length =
        branch.repeated ? branch.min_count
                        : branch.sequence.size() +
                              (branch.run_after ? branch.min_count : 0);
    shortest = std::min(shortest, length);
  }
  return shortest;
}

// A match [begin, end), or none. Two plain words come back in registers; an
// optional of them comes back through memory, and reading it back straight
// after the flag byte was stored stalls on store forwarding.
struct Span {
  static constexpr size_t kNone = ~size_t{0};
  size_t begin = kNone;
  size_t end = kNone;
  bool found() const { return begin != kNone; }
};

// Finds matches of an anchored shape the way std::regex_search does for the
// flags std::regex_iterator passes: the leftmost start, and at one start the
// first branch (then the quantifier's preferred count) that matches.
class AnchoredSearch {
 public:
  AnchoredSearch(const LoopShape& shape, std::string_view text)
      : shape_(shape), text_(text) {}

  // `at_begin_allowed`: '^' may match at `start` (no match_prev_avail).
  // `not_null`: an empty match is rejected. `continuous`: only at `start`.
  Span Find(size_t start, bool at_begin_allowed, bool not_null,
            bool continuous) {
    Span best;
    for (size_t b = 0; b < shape_.branches.size(); ++b) {
      const Span m = Leftmost(b, start, at_begin_allowed, not_null);
      if (m.begin < best.begin) best = m;  // none sorts last
    }
    if (continuous && best.begin != start) return Span();
    return best;
  }

 private:
  Span Leftmost(size_t b, size_t start, bool at_begin_allowed, bool not_null) {
    const ShapeBranch& branch = shape_.branches[b];
    if (branch.at_begin) {
      if (!at_begin_allowed) return Span();
      const size_t end = MatchAtBegin(b, start, not_null);
      return end == Span::kNone ? Span() : Span{start, end};
    }
    // Anchored at the end only: the match, if any, runs to the end of text.
    const size_t n = text_.size();
    size_t begin;
    if (!branch.repeated) {
      const size_t length = branch.sequence.size();
      if (length > n || n - length < start) return Span();
      begin = n - length;
      if (!SequenceAt(branch, begin)) return Span();
    } else {
      begin = std::max(start, TrailingRunStart(b));
      if (branch.max_count < n) begin = std::max(begin, n - branch.max_count);
      if (n - begin < branch.min_count) return Span();
    }
    if (not_null && begin == n) return Span();
    return Span{begin, n};
  }

  // The end of branch `b`'s match at `at` (where '^' holds), or kNone.
  size_t MatchAtBegin(size_t b, size_t at, bool not_null) {
    const ShapeBranch& branch = shape_.branches[b];
    const size_t n = text_.size();
    size_t end;
    if (!branch.repeated) {
      if (branch.sequence.size() > n - at || !SequenceAt(branch, at)) {
        return Span::kNone;
      }
      end = at + branch.sequence.size();
      if (branch.at_end && end != n) return Span::kNone;
    } else if (branch.at_end) {
      // Whatever the greed, only the count that reaches the end can match.
      const size_t count = n - at;
      if (TrailingRunStart(b) > at || count < branch.min_count ||
          count > branch.max_count) {
        return Span::kNone;
      }
      end = n;
    } else {
      const size_t run = RunLength(branch.atom, at, branch.max_count);
      size_t count = branch.lazy ? branch.min_count : run;
      if (branch.lazy && not_null && count == 0) count = 1;
      if (count < branch.min_count || count > run) return Span::kNone;
      end = at + count;
    }
    if (not_null && end == at) return Span::kNone;
    return end;
  }

  bool SequenceAt(const ShapeBranch& branch, size_t at) const {
    for (size_t i = 0; i < branch.sequence.size(); ++i) {
      if (!branch.sequence[i].Contains(ByteAt(&text_[at + i]))) return false;
    }
    return true;
  }

  // Members of `atom` from `at` on, counting at most `limit`.
  size_t RunLength(const ByteTable& atom, size_t at, size_t limit) const {
    const size_t stop = at + std::min(limit, text_.size() - at);
    size_t i = at;
    while (i < stop && atom.Contains(ByteAt(&text_[i]))) ++i;
    return i - at;
  }

  // The smallest t such that every byte of [t, end) is in branch b's class.
  size_t TrailingRunStart(size_t b) {
    size_t& cached = trailing_run_start_[b];
    if (cached == kUnknown) {
      const ByteTable& atom = shape_.branches[b].atom;
      size_t t = text_.size();
      while (t > 0 && atom.Contains(ByteAt(&text_[t - 1]))) --t;
      cached = t;
    }
    return cached;
  }

  static constexpr size_t kUnknown = ~size_t{0};
  const LoopShape& shape_;
  std::string_view text_;
  size_t trailing_run_start_[2] = {kUnknown, kUnknown};
};

}  // namespace

std::unique_ptr<const ShapeRewriter> ShapeRewriter::Create(
    const PatternFacts& facts, const SharedFormat& format,
    std::string* why_not) {
  std::optional<ReplacementFormat> within =
      format->WithinMatch(/*whole_match_groups=*/0, /*located_groups=*/0);
  if (!within) {
    *why_not = "format";
    return nullptr;
  }
  std::optional<LoopShape> shape = RecognizeShape(facts.root());
  if (!shape) {
    *why_not = "no loop shape";
    return nullptr;
  }
  return std::unique_ptr<const ShapeRewriter>(
      new ShapeRewriter(std::move(*shape), std::move(*within)));
}

std::unique_ptr<const ShapeRewriter> ShapeRewriter::Create(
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

ShapeRewriter::ShapeRewriter(LoopShape shape, ReplacementFormat format)
    : shape_(std::move(shape)),
      writer_(std::move(format), ShortestMatch(shape_)),
      loop_(ChooseLoop(shape_, writer_.format())) {
  if (loop_ == Loop::kLiteral) {
    for (const ByteTable& c : shape_.branches[0].sequence) {
      literal_.push_back(static_cast<char>(c.FirstMember()));
    }
    // The two rarest-looking bytes, the first and the last where none
    // looks rarer (ties keep them): in UTF-8 text a letter's lead byte is
    // common, its continuation byte less so.
    probes_ = {0, literal_.size() - 1};
    const auto share = [this](size_t i) {
      return ByteShare(static_cast<unsigned char>(literal_[i]));
    };
    for (size_t i = 1; i + 1 < literal_.size(); ++i) {
      if (share(i) < share(probes_[0]) &&
          share(probes_[0]) >= share(probes_[1])) {
        probes_[0] = i;
      } else if (share(i) < share(probes_[1])) {
        probes_[1] = i;
      }
    }
    if (literal_.size() <= literal_block_.size()) {
      std::copy(literal_.begin(), literal_.end(), literal_block_.begin());
      literal_mask_ = (1u << literal_.size()) - 1;
    }
  }
  if (loop_ == Loop::kSequence || loop_ == Loop::kSequenceThenRun) {
    std::vector<ByteSet> sets;
    for (const ByteTable& c : shape_.branches[0].sequence) {
      ByteSet set;
      for (unsigned b = 0; b < 256; ++b) {
        if (c.Contains(static_cast<unsigned char>(b))) set.Add(b);
      }
      sets.push_back(set);
    }
    sequence_search_.emplace(sets);
  }
#ifdef FG_REGEX_REPLACE_SSE2
  if (loop_ == Loop::kSequenceThenRun) {
    ByteSet atom;
    for (unsigned b = 0; b < 256; ++b) {
      if (shape_.branches[0].atom.Contains(static_cast<unsigned char>(b))) {
        atom.Add(b);
      }
    }
    BlockByteSet block(atom);
    if (block.ranges_usable()) run_block_ = block;
  }
#endif
  if (loop_ == Loop::kEdges) {
    for (const ShapeBranch& branch : shape_.branches) {
      (branch.at_begin ? leading_ : trailing_) = &branch;
    }
  }
  if (loop_ == Loop::kRunsToConstant) {
    const unsigned replacement =
        writer_.format().literal_bytes() == 1
            ? static_cast<unsigned char>(writer_.constant_text()[0])
            : 0u;
    for (unsigned b = 0; b < 256; ++b) {
      const bool inside = shape_.branches[0].atom.Contains(b);
      step_[b] = static_cast<uint16_t>(inside ? replacement : (0x100u | b));
    }
  }
}

std::string ShapeRewriter::Rewrite(std::string_view text) const {
  // A default-constructed view has no storage; give the loops a real pointer.
  if (text.data() == nullptr) text = std::string_view("", 0);
  std::string out;
  RewriteInto(text, &out);
  return out;
}

void ShapeRewriter::RewriteInto(std::string_view text,
                               std::string* result) const {
  std::string& out = *result;
  SetSize(&out, writer_.InitialCapacity(text.size()));
  switch (loop_) {
    case Loop::kLiteral:
      RewriteLiteral(text, &out);
      break;
    case Loop::kSequence:
      RewriteSequence(text, &out);
      break;
    case Loop::kRunsToConstant:
      RewriteRunsToConstant(text, &out);
      break;
    case Loop::kRepeat:
      RewriteRepeat(text, &out);
      break;
    case Loop::kEdges:
      RewriteEdges(text, &out);
      break;
    case Loop::kAnchored:
      RewriteAnchored(text, &out);
      break;
    case Loop::kSequenceThenRun:
      RewriteSequenceThenRun(text, &out);
      break;
  }
}

void ShapeRewriter::RewriteLiteral(std::string_view text,
                                  std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  const size_t length = literal_.size();
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  size_t from = 0;  // where the search resumes
#ifdef FG_REGEX_REPLACE_SSE2
  if (n >= length && n - length + 1 >= kLiteralBlock) {
    // Every position the literal can start at, 32 at a time while that
    // many are left, then 16; the last block overlaps the one before so
    // that no load reads past the text.
    const size_t starts = n - length + 1;
    const char first = literal_[probes_[0]];
    const char second = literal_[probes_[1]];
    const auto block_candidates = [&](size_t at) {
      return LiteralCandidates(s + at, first, probes_[0], second, probes_[1]);
    };
    for (size_t block = 0; from < starts;) {
      block = std::min(std::max(block, from), starts - kLiteralBlock);
      // Pairs of blocks without a candidate, the common case on long
      // texts, in a loop that does nothing else.
      uint32_t candidates = 0;
      size_t span = kLiteralBlock;
      while (starts - block >= 2 * kLiteralBlock) {
        candidates = block_candidates(block) |
                     block_candidates(block + kLiteralBlock) << kLiteralBlock;
        if (candidates != 0) {
          span = 2 * kLiteralBlock;
          break;
        }
        block += 2 * kLiteralBlock;
      }
      if (span == kLiteralBlock) {
        block = std::min(block, starts - kLiteralBlock);
        candidates = block_candidates(block);
      }
      candidates &= ~0u << (from - std::min(from, block));
      while (candidates != 0) {
        const size_t at = block + __builtin_ctz(candidates);
        candidates &= candidates - 1;
        if (at < from || !LiteralAt(s + at, n - at)) continue;
        w = writer_.EmitMatch(&buffer, w, text, &copied, at, length);
        from = copied;
      }
      if (block + span >= starts) break;
      block += span;
    }
    w = CopyBytes(w, s + copied, n - copied);
    buffer.Finish(w);
    return;
  }
#endif
  while (n - from >= length) {
    // Short needles in short rows: a vectorised scan for the first byte and
    // a compare of the rest beat a general substring search's set-up.
    const void* hit = std::memchr(s + from, literal_[0], n - from - length + 1);
    if (hit == nullptr) break;
    const size_t at = static_cast<const char*>(hit) - s;
    if (!SameBytes(s + at + 1, literal_.data() + 1, length - 1)) {
      from = at + 1;
      continue;
    }
    w = writer_.EmitMatch(&buffer, w, text, &copied, at, length);
    from = copied;
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

bool ShapeRewriter::LiteralAt(const char* at, size_t room) const {
  const size_t length = literal_.size();
#ifdef FG_REGEX_REPLACE_SSE2
  if (room >= kLiteralBlock && length <= kLiteralBlock) {
    const unsigned same = LaneBits(
        _mm_cmpeq_epi8(LoadBlock(at), LoadBlock(literal_block_.data())));
    return (same & literal_mask_) == literal_mask_;
  }
#endif
  (void)room;
  return SameBytes(at, literal_.data(), length);
}

bool ShapeRewriter::SequenceMatchesAt(const char* at) const {
  const std::vector<ByteTable>& sequence = shape_.branches[0].sequence;
  for (size_t i = 1; i < sequence.size(); ++i) {
    if (!sequence[i].Contains(ByteAt(at + i))) return false;
  }
  return true;
}

void ShapeRewriter::RewriteSequence(std::string_view text,
                                   std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  const std::vector<ByteTable>& sequence = shape_.branches[0].sequence;
  const size_t length = sequence.size();
  const ByteTable& head = sequence[0];
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  if (sequence_search_->skips_ahead()) {
    // Each match resumes the search at its end, as the byte loop below does.
    for (size_t at = sequence_search_->Find(text, 0);
         at != LiteralSearch::kNone;
         at = sequence_search_->Find(text, copied)) {
      w = writer_.EmitMatch(&buffer, w, text, &copied, at, length);
    }
    w = CopyBytes(w, s + copied, n - copied);
    buffer.Finish(w);
    return;
  }
  for (size_t at = 0; length <= n && at <= n - length;) {
    if (!head.Contains(ByteAt(s + at)) || !SequenceMatchesAt(s + at)) {
      ++at;
      continue;
    }
    w = writer_.EmitMatch(&buffer, w, text, &copied, at, length);
    at = copied;
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

// A sequence, then a greedy run without maximum: at the leftmost start of
// the sequence the run takes every atom byte there is, as nothing after it
// can make it give one back; a run shorter than its minimum fails only that
// start. No match is empty, so the walk never retries at a match's end.
void ShapeRewriter::RewriteSequenceThenRun(std::string_view text,
                                          std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  const ShapeBranch& branch = shape_.branches[0];
  const size_t length = branch.sequence.size();
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  for (size_t at = sequence_search_->Find(text, 0);
       at != LiteralSearch::kNone; at = sequence_search_->Find(text, at)) {
    const size_t end = RunEnd(s, at + length, n);
    if (end - at - length < branch.min_count) {
      ++at;
      continue;
    }
    w = writer_.EmitMatch(&buffer, w, text, &copied, at, end - at);
    at = end;
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

size_t ShapeRewriter::RunEnd(const char* s, size_t at, size_t n) const {
#ifdef FG_REGEX_REPLACE_SSE2
  if (run_block_) {
    for (; n - at >= kLiteralBlock; at += kLiteralBlock) {
      const unsigned outside =
          run_block_->MembersByRanges(LoadBlock(s + at)) ^ 0xffffu;
      if (outside != 0) return at + __builtin_ctz(outside);
    }
  }
#endif
  const ByteTable& atom = shape_.branches[0].atom;
  while (at < n && atom.Contains(ByteAt(s + at))) ++at;
  return at;
}

// C+ with a constant replacement: every maximal run of class bytes becomes the
// replacement; everything else is copied byte by byte in the same pass.
void ShapeRewriter::RewriteRunsToConstant(std::string_view text,
                                         std::string* out) const {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  const ByteTable& atom = shape_.branches[0].atom;
  const char* replacement = writer_.constant_text().data();
  const size_t replacement_size = writer_.constant_text().size();
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  if (replacement_size == 0) {
    // Every byte is stored; the cursor moves past those outside the class.
    // Unrolled: the loop's own compare and jump cost as much as its body.
#pragma GCC unroll 4
    for (; p != end; ++p) {
      *w = static_cast<char>(*p);
      w += step_[*p] >> 8;
    }
    buffer.Finish(w);
    return;
  }
  if (replacement_size == 1) {
    // The byte itself outside the class, the replacement at the first byte
    // of a run; inside a run the cursor stays put. No branch depends on the
    // text, so run boundaries (one per word in typical rows) cost nothing.
    unsigned previous_outside = 1;
#pragma GCC unroll 4
    for (; p != end; ++p) {
      const unsigned step = step_[*p];
      *w = static_cast<char>(step);
      const unsigned outside = step >> 8;
      w += outside | previous_outside;
      previous_outside = outside;
    }
    buffer.Finish(w);
    return;
  }
  while (p != end) {
    while (p != end && !atom.Contains(*p)) *w++ = static_cast<char>(*p++);
    if (p == end) break;
    ++p;
    while (p != end && atom.Contains(*p)) ++p;
    w = buffer.Reserve(w, replacement_size + (end - p));
    w = CopyBytes(w, replacement, replacement_size);
  }
  buffer.Finish(w);
}

// Any unanchored repeated class, following std::regex_iterator: a search
// from `start` finds the leftmost position whose run of class bytes reaches
// the minimum count; greedy takes the run (up to the maximum), lazy the
// minimum. After an empty match the same position is retried for a non-empty
// match only, and failing that the search resumes one byte further.
void ShapeRewriter::RewriteRepeat(std::string_view text,
                                 std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  const ShapeBranch& branch = shape_.branches[0];
  const ByteTable& atom = branch.atom;
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  size_t run_end = 0;  // [x, run_end) is a maximal run for any x we ask about
  auto run_from = [&](size_t at) {
    if (at >= run_end) {
      run_end = at;
      while (run_end < n && atom.Contains(ByteAt(s + run_end))) ++run_end;
    }
    return run_end - at;
  };
  size_t start = 0;
  while (true) {
    size_t at = start;
    size_t run = run_from(at);
    while (run < branch.min_count && at < n) {
      // No position inside a too-short run can do better.
      at += run + 1;
      run = at <= n ? run_from(at) : 0;
    }
    if (at > n || run < branch.min_count) break;
    const size_t count =
        branch.lazy ? branch.min_count : std::min(run, branch.max_count);
    w = writer_.EmitMatch(&buffer, w, text, &copied, at, count);
    if (count > 0) {
      start = at + count;
      continue;
    }
    if (at == n) break;
    // Retry at the empty match's position, for a non-empty match only.
    if (branch.lazy && branch.max_count >= 1 && run >= 1) {
      w = writer_.EmitMatch(&buffer, w, text, &copied, at, 1);
      start = at + 1;
      continue;
    }
    start = at + 1;
  }
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

// ^A+|B+$ and its single branches: the leading run (if long enough) is the
// first match; the second search starts after it, where only B+$ can match,
// at the start of the trailing run but not before the first match's end.
void ShapeRewriter::RewriteEdges(std::string_view text, std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  size_t middle_begin = 0;
  bool leading_match = false;
  if (leading_ != nullptr) {
    size_t run = 0;
    while (run < n && leading_->atom.Contains(ByteAt(s + run))) ++run;
    if (run >= leading_->min_count) {
      leading_match = true;
      middle_begin = run;
    }
  }
  size_t middle_end = n;
  bool trailing_match = false;
  if (trailing_ != nullptr) {
    size_t t = n;
    while (t > middle_begin && trailing_->atom.Contains(ByteAt(s + t - 1))) --t;
    if (n - t >= trailing_->min_count) {
      trailing_match = true;
      middle_end = t;
    }
  }
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  const ReplacementFormat& format = writer_.format();
  w = buffer.Reserve(w, format.ExpandedSize(middle_begin) + n +
                            format.ExpandedSize(n - middle_end));
  if (leading_match) w = writer_.Expand(w, s, middle_begin, nullptr);
  w = CopyBytes(w, s + middle_begin, middle_end - middle_begin);
  if (trailing_match) {
    w = writer_.Expand(w, s + middle_end, n - middle_end, nullptr);
  }
  buffer.Finish(w);
}

// std::regex_iterator over an anchored shape, step for step.
void ShapeRewriter::RewriteAnchored(std::string_view text,
                                   std::string* out) const {
  const char* s = text.data();
  const size_t n = text.size();
  AnchoredSearch search(shape_, text);
  OutputBuffer buffer(out);
  char* w = buffer.begin();
  size_t copied = 0;
  const auto find = [&search](size_t start, bool prev_avail,
                              bool retry_after_empty) {
    return search.Find(start, /*at_begin_allowed=*/!prev_avail,
                       /*not_null=*/retry_after_empty,
                       /*continuous=*/retry_after_empty);
  };
  w = WalkMatches(
      n, find(0, false, false), w, find, [&](char* at, const Span& match) {
        return writer_.EmitMatch(&buffer, at, text, &copied, match.begin,
                                 match.end - match.begin);
      });
  w = CopyBytes(w, s + copied, n - copied);
  buffer.Finish(w);
}

}  // namespace regex_replace_internal
}  // namespace fg
