#include "fg/custom_ops/regex_replace/engine_choice.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <regex>
#include <utility>

#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/common/byte_runs.h"
#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/engines/loops/shape_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/loops/literal_set_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"
#include "fg/custom_ops/regex_replace/engines/re2/re2_rewriter.h"
#include "fg/custom_ops/regex_replace/own_stack.h"
#include "fg/custom_ops/regex_replace/pattern/empty_fallback.h"
#include "fg/custom_ops/regex_replace/pattern/lookahead_reach.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// PCRE2 with RE2 beside it for long rows and the backtracking matcher
// behind it. PCRE2 backtracks: a long row can cost it work at each of many
// starts, where RE2's automata go over the row once; rows from
// `re2_min_row` bytes go to RE2 (after PCRE2's cheap searches, see
// re2_rewriter.h). A shorter row stays on PCRE2 unless a start costs it
// more than kPcre2StartLimitOnShortRows, and then goes to RE2 as well. A
// row whose retry after an empty match passes PCRE2's allowance there
// starts over below. PCRE2's limits count its own work,
// which is not std::regex's: a row that std::regex answers in a fraction
// of a second can pass PCRE2's match limit, and a row it answers
// can take PCRE2 more backtracking memory than the matcher, whose frames
// are smaller. Such a row is rewritten again by the matcher, whose budget
// is set by std::regex's own pace; only its verdict stands. So is a long
// row whose search costs PCRE2 more than its share at some start: PCRE2
// repeats such work at every start, the matcher remembers where it
// failed, so the row stays about linear in its length.
//
// Few rows ever reach the matcher, and its program costs more to build
// than PCRE2's (several KiB for a median pattern): it is built when the
// first row needs it, once for all threads, from the pattern read again,
// which costs such a row some microseconds where keeping the tree would
// cost every configuration about as much memory as std::regex's program.
// Where the matcher declines the pattern, PCRE2 alone answers with its own
// full limits, as it would have had the matcher been asked at Initialize.
//
// PCRE2 runs a lookahead's body afresh at every position it meets it: a
// row where some body can read on through a run of kPcre2MaxLookaheadRun
// bytes or more (`(?=.*q)` on a long line) costs it time quadratic in the
// row, whatever its limits count, and goes to the matcher from the start.
// So does such a row of a pattern with a lookahead (which RE2 does not
// read) whose own repeats read that far (`[a-z]+.*q(?!x)`): PCRE2 reads
// the run again from every start.
class Pcre2ThenBacktrack : public RewriteEngine {
 public:
  // `facts` are those PCRE2 was built from: of the branch X it searches for
  // a pattern `X|` or `(?:X)*`, whose text they still carry, for the
  // matcher.
  Pcre2ThenBacktrack(std::unique_ptr<const PcreRewriter> pcre2,
                     const PatternFacts& facts, SharedFormat format)
      : pcre2_(std::move(pcre2)),
        pattern_(facts.text()),
        icase_(facts.icase()),
        regex_locale_(facts.locale()),
        format_(std::move(format)) {
    if (const auto reach =
            FarReachBytes(facts.root(), kPcre2MaxLookaheadRun)) {
      lookahead_reach_ = std::make_unique<const ByteTable>(*reach);
    }
  }

  // RE2 reads the PCRE2 translation, and asks PCRE2 for the retries after
  // empty matches: set once `pcre2_` is in place.
  void SetRe2(std::unique_ptr<const Re2Rewriter> re2,
              std::size_t re2_min_row) {
    re2_ = std::move(re2);
    re2_min_row_ = re2_min_row;
  }

  const PcreRewriter& pcre2() const { return *pcre2_; }

  void RewriteInto(std::string_view text, std::string* out) const override {
    if (re2_ != nullptr && RewritesBesideRe2(text, out)) return;
    if (LookaheadsReadFar(text)) {
      if (const BacktrackRewriter* backtrack = Backtrack()) {
        backtrack->RewriteInto(text, out);
        return;
      }
    }
    if (built_.load(std::memory_order_acquire) && backtrack_ == nullptr) {
      pcre2_->RewriteInto(text, out);
      return;
    }
    if (pcre2_->RewriteIntoOrGiveUp(text, out)) return;
    const BacktrackRewriter* backtrack = Backtrack();
    if (backtrack == nullptr) {
      pcre2_->RewriteInto(text, out);
    } else {
      backtrack->RewriteInto(text, out);
    }
  }

 private:
  // Whether some lookahead body, or a pattern with one, can read through a
  // run of kPcre2MaxLookaheadRun bytes of `text` (pattern/lookahead_reach.h).
  bool LookaheadsReadFar(std::string_view text) const {
    return lookahead_reach_ && text.size() >= kPcre2MaxLookaheadRun &&
           HoldsRunOf(text, *lookahead_reach_, kPcre2MaxLookaheadRun);
  }

  // A long row walked by RE2 (re2_rewriter.h); a short one by PCRE2
  // unless RE2 finds at once that it holds no match, or a start costs
  // PCRE2 more than kPcre2StartLimitOnShortRows, and then by RE2 from its
  // first search. False where RE2 does not read the
  // pattern or a retry after an empty match passes PCRE2's share: the row
  // then goes on to the engines below.
  bool RewritesBesideRe2(std::string_view text, std::string* out) const {
    if (text.size() >= re2_min_row_) return re2_->TryRewriteInto(text, out);
    if (re2_->HoldsNoMatch(text)) {
      out->assign(text.data(), text.size());
      return true;
    }
    return pcre2_->RewriteIntoOrGiveUp(text, out,
                                       kPcre2StartLimitOnShortRows) ||
           re2_->TryRewriteInto(text, out, /*pcre2_start_limit=*/0);
  }

  // Built on a stack of its own: the parser and the builder recurse as
  // deep as the pattern nests, and a row's thread may have a small stack.
  // A build that throws (std::bad_alloc) leaves the next row to try again.
  // The pattern reads as it did in Initialize: same text, flags and locale.
  const BacktrackRewriter* Backtrack() const {
    std::call_once(once_, [this] {
      CallOnOwnStack([this] {
        ParsedPattern parsed;
        std::string why_not;
        if (!ParsePatternTree(pattern_, icase_, regex_locale_, &parsed,
                              &why_not)) {
          return;
        }
        const PatternFacts facts(parsed, pattern_, icase_, regex_locale_);
        backtrack_ = BacktrackRewriter::Create(facts, format_, &why_not);
      });
      built_.store(true, std::memory_order_release);
    });
    return backtrack_.get();
  }

  const std::unique_ptr<const PcreRewriter> pcre2_;
  const std::string pattern_;
  const bool icase_;
  const std::locale regex_locale_;
  const SharedFormat format_;
  // The bytes lookahead bodies read far through; null where none can (most
  // patterns: the table is kept apart so they do not carry its 256 bytes).
  std::unique_ptr<const ByteTable> lookahead_reach_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<const BacktrackRewriter> backtrack_;
  mutable std::atomic<bool> built_{false};
  std::unique_ptr<const Re2Rewriter> re2_;
  std::size_t re2_min_row_ = 0;
};

// For the patterns no engine reads: nested deeper than the parser or the
// matcher's builder go (hundreds of levels). Every row is refused, as it
// would be on the calling thread's stack by any matcher that recursed that
// deep.
EngineChoice::LiteralUse UseOf(const std::optional<LiteralStarts>& starts,
                               bool tries_windows = false) {
  if (!starts) return EngineChoice::LiteralUse::kNone;
  if (tries_windows) return EngineChoice::LiteralUse::kWindows;
  return starts->names_starts() ? EngineChoice::LiteralUse::kStarts
                                : EngineChoice::LiteralUse::kFilter;
}

class RefuseEveryRow : public RewriteEngine {
 public:
  void RewriteInto(std::string_view, std::string*) const override {
    throw std::regex_error(std::regex_constants::error_stack);
  }
};

}  // namespace

EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const ReplacementFormat& format,
                          const EngineOptions& options) {
  return ChooseEngine(
      pattern, std::make_shared<const ReplacementFormat>(format), options);
}

EngineChoice ChooseEngine(const ReadPatternResult& pattern,
                          const SharedFormat& format,
                          const EngineOptions& options) {
  EngineChoice choice;
  if (!pattern.parsed) {
    choice.why_not_pcre2_ = pattern.why_not_parsed;
    choice.kind_ = EngineChoice::Kind::kNone;
    choice.engine_ = std::make_unique<RefuseEveryRow>();
    return choice;
  }
  // Worked out once here, for whichever engines are built.
  const PatternFacts facts(*pattern.parsed, pattern.text, pattern.icase,
                           pattern.regex.getloc());
  if (options.allow_loops) {
    std::string why_not_loops;
    choice.engine_ = ShapeRewriter::Create(facts, format, &why_not_loops);
    if (choice.engine_ == nullptr) {
      choice.engine_ =
          LiteralSetRewriter::Create(facts, format, &why_not_loops);
    }
    if (choice.engine_ != nullptr) {
      choice.kind_ = EngineChoice::Kind::kLoops;
      return choice;
    }
  }
  // A pattern `X|` or `(?:X)*` is searched for X, on whichever engines
  // serve X (pattern/empty_fallback.h): a search for the whole pattern
  // would stop at every position, after reading as far as X reads to fail
  // there.
  const std::optional<EmptyFallback> fallback =
      ConsumingBranch(*pattern.parsed);
  std::optional<PatternFacts> branch_facts;
  std::unique_ptr<const PcreRewriter> pcre2;
  if (fallback) {
    branch_facts.emplace(fallback->branch, pattern.text, pattern.icase,
                         pattern.regex.getloc());
    std::string why_not_branch;
    pcre2 = PcreRewriter::Create(*branch_facts, format, &why_not_branch,
                                 fallback->repeated
                                     ? EmptyFallbackKind::kChain
                                     : EmptyFallbackKind::kBranch);
    if (pcre2 == nullptr) branch_facts.reset();
  }
  if (pcre2 == nullptr) {
    pcre2 = PcreRewriter::Create(facts, format, &choice.why_not_pcre2_);
  }
  const PatternFacts& searched = branch_facts ? *branch_facts : facts;
  if (pcre2 != nullptr) {
    choice.kind_ = EngineChoice::Kind::kPcre2;
    choice.pcre2_pattern_ = pcre2->pcre2_pattern();
    choice.pcre2_start_optimised_ = pcre2->start_optimised();
    choice.literal_use_ =
        UseOf(pcre2->literal_starts(), pcre2->tries_windows());
    auto rows = std::make_unique<Pcre2ThenBacktrack>(std::move(pcre2),
                                                     searched, format);
    auto re2 = Re2Rewriter::Create(searched, format, rows->pcre2(),
                                   options.pcre2_start_limit_before_re2,
                                   &choice.why_not_re2_);
    if (options.re2_min_row == EngineOptions::kNoRe2) {
      choice.why_not_re2_ = "RE2 left out";
      re2 = nullptr;
    }
    if (re2 != nullptr && options.re2_min_row == 0 && !re2->Serves()) {
      // Compiled now only where every row is to reach it, for a choice
      // that tells which rows RE2 rewrites; otherwise on the first long
      // row, so that configurations never given one do not pay for it.
      choice.why_not_re2_ = "RE2 does not read the translation";
      re2 = nullptr;
    }
    if (re2 != nullptr) {
      choice.re2_long_rows_ = true;
      rows->SetRe2(std::move(re2), options.re2_min_row);
    }
    choice.engine_ = std::move(rows);
    return choice;
  }
  choice.why_not_re2_ = "not on PCRE2";
  std::string why_not_backtrack;
  auto backtrack =
      BacktrackRewriter::Create(facts, format, &why_not_backtrack);
  if (backtrack != nullptr) {
    choice.kind_ = EngineChoice::Kind::kBacktrack;
    choice.literal_use_ = UseOf(backtrack->literal_starts());
    choice.engine_ = std::move(backtrack);
    return choice;
  }
  choice.why_not_pcre2_ += "; " + why_not_backtrack;
  choice.kind_ = EngineChoice::Kind::kNone;
  choice.engine_ = std::make_unique<RefuseEveryRow>();
  return choice;
}

}  // namespace regex_replace_internal
}  // namespace fg
