#include "fg/custom_ops/regex_replace/engines/re2/re2_rewriter.h"

#include <algorithm>
#include <vector>

#include <re2/re2.h>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/pattern/ambiguous_repeats.h"
#include "fg/custom_ops/regex_replace/pattern/byte_frequency.h"
#include "fg/custom_ops/regex_replace/pattern/leading_repeat.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// The largest guessed share of text bytes that end a leading repeat for
// its starts to be tried one by one: about one byte in 32, as line ends
// are in prose and logs.
constexpr double kMaxRepeatBoundShare = 1.0 / 32;
constexpr std::size_t kFailedStartsBeforeReview = 16;
constexpr std::size_t kMinFailedStartSpan = 64;

// The first construct RE2 cannot serve, or nullptr. A backreference is
// beyond any automaton; a lookahead is beyond RE2's. Iterative: the tree
// may nest as deep as the parser allows.
const char* Unserved(const EcmaNode& root) {
  std::vector<const EcmaNode*> pending = {&root};
  while (!pending.empty()) {
    const EcmaNode* node = pending.back();
    pending.pop_back();
    if (node->kind == Kind::kBackref) return "backreference";
    if (node->kind == Kind::kLookahead) return "lookahead";
    for (const EcmaNode& child : node->children) pending.push_back(&child);
  }
  return nullptr;
}

// The PCRE2 translation as RE2 reads it. Of PCRE2's constructs the
// translation writes, RE2 lacks only lookaheads; for a pattern without one
// (Unserved), the only lookahead there is the empty (?!) that stands for
// nothing to match (an empty class, a repeat of at most zero), and no
// other text spells it: literal parentheses, '?' and '!' are written as
// \x{..} escapes. RE2's empty class of Latin-1 matches nothing alike.
//
// And the text never begins with a literal. RE2 (release 20220601) under
// Latin-1 reads the literal a pattern begins with as UTF-8 where it made
// that literal itself, by factoring it out of alternatives: a byte at or
// above 0x80 in it is then looked for as two bytes, and
// (?:\x{e9}t|\x{e9}s) matches nothing. An empty group first (after the
// ^ that anchors the pattern, which RE2 looks for first) leaves it no
// leading literal, and RE2 reads the rest as written.
std::string Re2Text(const std::string& pcre2) {
  static constexpr std::string_view kNever = "(?!)";
  static constexpr std::string_view kNoLeadingLiteral = "(?:)";
  std::string text;
  std::size_t anchors = 0;
  while (anchors < pcre2.size() && pcre2[anchors] == '^') ++anchors;
  text.append(pcre2, 0, anchors);
  text += kNoLeadingLiteral;
  std::size_t copied = anchors;
  for (std::size_t at = pcre2.find(kNever, copied); at != std::string::npos;
       at = pcre2.find(kNever, copied)) {
    text.append(pcre2, copied, at - copied);
    text += "[^\\x{00}-\\x{ff}]";
    copied = at + kNever.size();
  }
  text.append(pcre2, copied, std::string::npos);
  return text;
}

}  // namespace

// The std::regex_search calls of one row's walk. PCRE2 answers them first,
// each start within `pcre2_start_limit` steps; the first search that needs
// more, or more memory, is asked again of RE2, which answers the rest of
// the row: both find what std::regex_search finds, so the walk goes on
// unchanged. The retry after an empty match is always PCRE2's, within its
// share of the row allowance. RE2 reports only the groups the format uses;
// the others keep what they held, which the format never reads.
class Re2Rewriter::MatchFinder {
 public:
  MatchFinder(const Re2Rewriter& rewriter, std::string_view text,
              std::uint32_t pcre2_start_limit)
      : rewriter_(rewriter),
        re2_(pcre2_start_limit == 0 ? rewriter.Compiled() : nullptr),
        text_(text),
        pcre2_(rewriter.pcre2_, text,
               pcre2_start_limit > 0
                   ? pcre2_start_limit
                   : PcreRewriter::RowShareMatchLimit(text.size())),
        on_re2_(pcre2_start_limit == 0),
        one_by_one_(rewriter.pcre2_.TriesEveryPosition()),
        start_limit_(pcre2_start_limit),
        retry_limit_(PcreRewriter::RowShareMatchLimit(text.size())),
        re2_groups_(2 * (rewriter.pcre2_.capture_count() + 1),
                    kUnsetBound<std::size_t>),
        submatches_(rewriter.submatches_) {
    if (on_re2_) StartFilters();
    // RE2 keeps no backtracking state: a search that outgrows PCRE2's JIT
    // stack goes to it rather than on to PCRE2's interpreter.
    pcre2_.SetGiveUpAtJitStack(!on_re2_);
    // Where PCRE2 tries every position, a search that finds nothing within
    // Re2SparseSpan of them hands the row over there, rather than after
    // trying every position up to its match or the row's end (a first
    // match 100 KB in cost it ten times RE2's time over those bytes). Only
    // with RE2 in place: a search given up without it gives the row up.
    if (!on_re2_ && one_by_one_ && text.size() > kRe2SparseSpan &&
        rewriter.Compiled() != nullptr) {
      pcre2_.LimitStartSpan(Re2SparseSpan(text.size()));
    }
    // Where PCRE2 tries the literal's starts and each try can read to the
    // row's end, RE2 takes the rest of a long row once some have failed
    // (common/limits.h): RE2 reads each byte a bounded number of times.
    if (!on_re2_ && text.size() >= kPcre2FarTriesMinRow &&
        rewriter.pcre2_.TriesStartsReadingFar() &&
        rewriter.Compiled() != nullptr) {
      pcre2_.LimitFailedStarts(kPcre2FailedFarTries);
    }
  }

  SearchOutcome Find(std::size_t begin, bool prev_avail,
                     bool retry_after_empty) {
    if (retry_after_empty) return Retry(begin, prev_avail);
    if (!on_re2_) {
      const SearchOutcome outcome =
          pcre2_.Find(begin, prev_avail, /*retry_after_empty=*/false);
      if (outcome != SearchOutcome::kGaveUp) {
        const bool found = outcome == SearchOutcome::kMatch;
        if (found) groups_ = pcre2_.groups();
        const std::size_t stop = found ? groups_[0] : text_.size();
        if (one_by_one_ && stop - begin >= Re2SparseSpan(text_.size())) {
          PreferRe2();
        }
        return outcome;
      }
      // RE2 is compiled by the first row that gets this far: most rows of
      // most patterns never do. Where it refuses the translation the row
      // is given up, for the caller to rewrite on the engines behind
      // PCRE2.
      PreferRe2();
      if (!on_re2_) return SearchOutcome::kGaveUp;
    }
    return FindOnRe2(begin, prev_avail) ? SearchOutcome::kMatch
                                        : SearchOutcome::kNoMatch;
  }

  const std::size_t* groups() const { return groups_; }
  std::size_t group_count() const { return re2_groups_.size() / 2; }

 private:
  static constexpr int kMaxInlineSubmatches = 10;

  SearchOutcome Retry(std::size_t begin, bool prev_avail) {
    // No other engine answers the retry: it has the row's share and the
    // interpreter, past which the row is given up.
    if (!on_re2_) {
      pcre2_.SetMatchLimit(retry_limit_);
      pcre2_.SetGiveUpAtJitStack(false);
    }
    const SearchOutcome outcome =
        pcre2_.Find(begin, prev_avail, /*retry_after_empty=*/true);
    if (!on_re2_) {
      pcre2_.SetMatchLimit(start_limit_);
      pcre2_.SetGiveUpAtJitStack(true);
    }
    if (outcome == SearchOutcome::kMatch) groups_ = pcre2_.groups();
    return outcome;
  }

  // The rest of the row to RE2 where it reads the pattern; where it does
  // not, the row stays on PCRE2, which has answered so far.
  void PreferRe2() {
    re2_ = rewriter_.Compiled();
    if (re2_ == nullptr) return;
    on_re2_ = true;
    StartFilters();
    pcre2_.SetMatchLimit(retry_limit_);
    pcre2_.SetGiveUpAtJitStack(false);
  }

  bool FindOnRe2(std::size_t begin, bool prev_avail) {
    // Without match_prev_avail the text is seen as starting at `begin`;
    // with it, RE2 reads what precedes `begin` as context.
    const std::size_t base = prev_avail ? 0 : begin;
    if (literal_) {
      // No match begins before the first start the literal allows, and
      // RE2 reads the bytes it skips as context, as the search from
      // `begin` would.
      begin = literal_->Next(begin);
      if (begin == LiteralStarts::kNone) return false;
    }
    const re2::StringPiece subject(text_.data() + base, text_.size() - base);
    re2::StringPiece found[kMaxInlineSubmatches];
    std::vector<re2::StringPiece> many;
    re2::StringPiece* submatch = found;
    if (submatches_ > kMaxInlineSubmatches) {
      many.resize(submatches_);
      submatch = many.data();
    }
    if (!Match(subject, begin - base, submatch)) return false;
    for (int i = 0; i < submatches_; ++i) {
      // A group that did not take part has no data; every other one points
      // into the text, whose data() is never null.
      if (submatch[i].data() == nullptr) {
        re2_groups_[2 * i] = re2_groups_[2 * i + 1] =
            kUnsetBound<std::size_t>;
      } else {
        re2_groups_[2 * i] = submatch[i].data() - text_.data();
        re2_groups_[2 * i + 1] = re2_groups_[2 * i] + submatch[i].size();
      }
    }
    groups_ = re2_groups_.data();
    return true;
  }

  // The filters RE2's searches go through, once RE2 is compiled.
  void StartFilters() {
    if (const LiteralStarts* literal = rewriter_.FilterLiteral()) {
      literal_.emplace(*literal, text_);
    }
    if (rewriter_.filters_ && rewriter_.filters_->repeat_bounds) {
      repeat_bounds_ = &*rewriter_.filters_->repeat_bounds;
    }
  }

  // RE2's search of `subject` from `from`. Where the leading repeat names
  // the starts (pattern/leading_repeat.h), RE2 is asked anchored at each
  // in turn: it then finds a match's end in one pass over it, where an
  // unanchored search goes over it again backwards for its start.
  // A call to RE2 costs some hundred instructions before it reads a byte:
  // where the row so far holds a failed start every kMinFailedStartSpan
  // bytes or more often (short lines without a match), the rest of the row
  // goes back to the unanchored search, which reads each byte once.
  bool Match(const re2::StringPiece& subject, std::size_t from,
             re2::StringPiece* submatch) {
    const std::string_view view(subject.data(), subject.size());
    while (repeat_bounds_ != nullptr) {
      if (re2_->Match(subject, from, subject.size(), re2::RE2::ANCHOR_START,
                      submatch, submatches_)) {
        return true;
      }
      const std::size_t bound = repeat_bounds_->Find(view, from);
      if (bound == LiteralSearch::kNone) return false;
      from = bound + 1;
      const std::size_t row_so_far = subject.data() - text_.data() + from;
      if (++failed_starts_ >= kFailedStartsBeforeReview &&
          row_so_far < failed_starts_ * kMinFailedStartSpan) {
        repeat_bounds_ = nullptr;
      }
    }
    return re2_->Match(subject, from, subject.size(), re2::RE2::UNANCHORED,
                       submatch, submatches_);
  }

  const Re2Rewriter& rewriter_;
  const re2::RE2* re2_;
  std::string_view text_;
  PcreRewriter::RowSearch pcre2_;
  bool on_re2_;
  const bool one_by_one_;  // PCRE2 tries every position in turn
  const std::uint32_t start_limit_;
  const std::uint32_t retry_limit_;
  std::vector<std::size_t> re2_groups_;
  std::optional<LiteralStarts::Cursor> literal_;  // once on RE2
  const LiteralSearch* repeat_bounds_ = nullptr;  // once on RE2
  std::size_t failed_starts_ = 0;  // anchored tries that failed
  const int submatches_;
  const std::size_t* groups_ = nullptr;
};

Re2Rewriter::Re2Rewriter(const PcreRewriter& pcre2, SharedFormat format,
                         std::uint32_t pcre2_start_limit)
    : pcre2_(pcre2),
      format_(std::move(format)),
      pcre2_start_limit_(pcre2_start_limit) {}

Re2Rewriter::~Re2Rewriter() = default;

std::unique_ptr<const Re2Rewriter> Re2Rewriter::Create(
    const PatternFacts& facts, const SharedFormat& format,
    const PcreRewriter& pcre2, std::uint32_t pcre2_start_limit,
    std::string* why_not) {
  if (const char* unserved = Unserved(facts.root())) {
    *why_not = unserved;
    return nullptr;
  }
  std::unique_ptr<Re2Rewriter> rewriter(
      new Re2Rewriter(pcre2, format, pcre2_start_limit));
  rewriter->submatches_ = static_cast<int>(std::min<std::size_t>(
                              format->highest_group(), pcre2.capture_count())) +
                          1;
  // A pattern `X|` or `(?:X)*` matches every text, whether X does or not.
  rewriter->asks_for_no_match_ =
      pcre2.empty_fallback() == EmptyFallbackKind::kNone &&
      RepeatsAmbiguously(facts.root());
  rewriter->long_matches_ =
      ShortestMatchLength(facts.root(), kRe2FirstSearchMatchLength) ==
      kRe2FirstSearchMatchLength;
  rewriter->KeepStartFilterParts(facts);
  return rewriter;
}

void Re2Rewriter::KeepStartFilterParts(const PatternFacts& facts) {
  StartFilterParts parts;
  const std::optional<RequiredLiteral>& literal = facts.required_literal();
  // ^ already ends RE2's search where it fails, at its first byte.
  if (literal && !literal->at_text_begin) {
    const std::optional<LiteralStarts>& pcre2_literal =
        pcre2_.literal_starts();
    if (pcre2_literal && !pcre2_literal->at_text_begin()) {
      pcre2_literal_ = &*pcre2_literal;
    } else {
      parts.literal = literal;
    }
  }
  // Trying starts one by one costs a call each: only where the bytes that
  // end the leading repeat are rare (a line's end after `.*`).
  if (const std::optional<ByteSet> repeated = LeadingRepeatBytes(facts.root())) {
    const ByteSet bounds = repeated->Complement();
    if (!bounds.Empty() && SetShare(bounds) <= kMaxRepeatBoundShare) {
      parts.repeat_bounds = bounds;
    }
  }
  if (parts.literal || parts.repeat_bounds) {
    filter_parts_ = std::make_unique<StartFilterParts>(std::move(parts));
  }
}

void Re2Rewriter::BuildStartFilters() const {
  if (filter_parts_ == nullptr) return;
  auto filters = std::make_unique<StartFilters>();
  // However common the literal, its search costs less than RE2's
  // automaton over the same bytes; only a literal of no guessed rarity at
  // all is left out.
  filters->literal = LiteralStarts::For(filter_parts_->literal, 1.0);
  if (filter_parts_->repeat_bounds) {
    filters->repeat_bounds.emplace(
        std::vector<ByteSet>{*filter_parts_->repeat_bounds});
  }
  filters_ = std::move(filters);
}

const re2::RE2* Re2Rewriter::Compiled() const {
  std::call_once(compiled_once_, [this] {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_longest_match(false);
    options.set_log_errors(false);
    auto re2 = std::make_unique<const re2::RE2>(
        Re2Text(pcre2_.re2_pattern()), options);
    // RE2 must count the groups as the translation does, or the format's
    // numbers would name other groups. Counts split for it make as many
    // copies of their body: past a small program, its automaton's states
    // outgrow its memory and RE2 walks rows slower than PCRE2 would
    // ((?:ab|a){1100}c: 4 s a MiB), so such a pattern is left to PCRE2
    // and the matcher, as when RE2 refused those counts.
    const bool too_large = pcre2_.re2_counts_split() &&
                           re2->ProgramSize() > kRe2FirstSearchMaxProgramSize;
    if (re2->ok() && !too_large &&
        re2->NumberOfCapturingGroups() ==
            static_cast<int>(pcre2_.capture_count())) {
      re2_ = std::move(re2);
      first_search_on_re2_ =
          long_matches_ &&
          re2_->ProgramSize() <= kRe2FirstSearchMaxProgramSize;
      // However common the literal, its search costs less than RE2's
      // automaton over the same bytes; only a literal of no guessed
      // rarity at all is left out.
      BuildStartFilters();
    }
    filter_parts_.reset();
    compiled_.store(true, std::memory_order_release);
  });
  return re2_.get();
}

bool Re2Rewriter::Serves() const { return Compiled() != nullptr; }

bool Re2Rewriter::AutomatonFindsNoMatch(std::string_view text) const {
  const re2::RE2* re2 = Compiled();
  // Without groups to report, RE2 runs its forward automaton alone, which
  // stops at the first match it reaches. The walk's first search, from the
  // text's start with nothing before it, is this search: where it finds
  // nothing, the walk ends there.
  return re2 != nullptr &&
         !re2->Match(re2::StringPiece(text.data(), text.size()), 0,
                     text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

bool Re2Rewriter::TryRewriteInto(std::string_view text,
                                 std::string* out) const {
  if (long_matches_ && Serves() && first_search_on_re2_) {
    return TryRewriteInto(text, out, /*pcre2_start_limit=*/0);
  }
  return TryRewriteInto(text, out, pcre2_start_limit_);
}

bool Re2Rewriter::TryRewriteInto(std::string_view text, std::string* out,
                                 std::uint32_t pcre2_start_limit) const {
  const bool refused =
      compiled_.load(std::memory_order_acquire) && re2_ == nullptr;
  if (refused || (pcre2_start_limit == 0 && !Serves())) return false;
  MatchFinder finder(*this, text, pcre2_start_limit);
  if (pcre2_.empty_fallback() != EmptyFallbackKind::kNone) {
    return RewriteEachMatchWithEmptyFallback(text, *format_, finder,
                                             pcre2_.empty_fallback(), out);
  }
  return RewriteEachMatch(text, *format_, finder, out);
}

}  // namespace regex_replace_internal
}  // namespace fg
