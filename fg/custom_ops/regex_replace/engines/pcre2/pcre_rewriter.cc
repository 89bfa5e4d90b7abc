#include "fg/custom_ops/regex_replace/engines/pcre2/pcre_rewriter.h"

#include <algorithm>
#include <limits>
#include <cstring>
#include <new>
#include <regex>
#include <stdexcept>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/engines/pcre2/line_terminators.h"

namespace fg {
namespace regex_replace_internal {
namespace {

// PCRE2 10.42's start-of-match optimisations lose matches of some patterns
// with alternation inside a group or with a lookahead: its JIT misses a
// match after a group with an empty alternative ((a|)b*a on "a"), and both
// engines miss (?=a)b?a on "a". The search program keeps them only for
// patterns without either (Pcre2Pattern::start_optimisation_safe). The
// anchored retry runs at one position only, where they have little to skip,
// so it always goes without.
// Without them the search tries every position in turn; it may then be
// told where to stop trying (Matcher::LimitStartSpan).
constexpr std::uint32_t kUnoptimisedSearchOptions =
    PCRE2_NO_START_OPTIMIZE | PCRE2_USE_OFFSET_LIMIT;
std::uint32_t SearchOptions(const Pcre2Pattern& pattern) {
  return pattern.start_optimisation_safe ? 0 : kUnoptimisedSearchOptions;
}
constexpr std::uint32_t kAnchoredOptions =
    PCRE2_ANCHORED | PCRE2_NO_START_OPTIMIZE;
// The translation for texts without line terminators writes '.' as \C: a
// pattern that begins with \C* is then not taken as anchored, as the one
// with the class it stands for is not.
constexpr std::uint32_t kLineFreeOptions = PCRE2_NO_DOTSTAR_ANCHOR;


// Whether every match of `node` begins with '^': at the start of the
// subject, since patterns are not multiline. Errs on the side of no.
bool BeginsWithCaret(const EcmaNode& node) {
  switch (node.kind) {
    case EcmaNode::Kind::kLineBegin:
      return true;
    case EcmaNode::Kind::kConcat:
    case EcmaNode::Kind::kCapture:
      return !node.children.empty() && BeginsWithCaret(node.children[0]);
    case EcmaNode::Kind::kAlternation:
      return !node.children.empty() &&
             std::all_of(node.children.begin(), node.children.end(),
                         [](const EcmaNode& branch) {
                           return BeginsWithCaret(branch);
                         });
    default:
      return false;
  }
}

// Whether PCRE2 found every match to begin at the start of the subject.
bool IsAnchored(const pcre2_code* code) {
  std::uint32_t options = 0;
  pcre2_pattern_info(code, PCRE2_INFO_ALLOPTIONS, &options);
  return (options & PCRE2_ANCHORED) != 0;
}

// Whether PCRE2's start-of-match optimisations found nothing to skip
// starts by: no first byte, no set of first bytes, no byte every match
// holds. Its search then tries every position as the program without them
// does, which the caller can bound (Matcher::LimitStartSpan).
bool SkipsNoStarts(const pcre2_code* code) {
  std::uint32_t first_type = 0;
  std::uint32_t last_type = 0;
  const std::uint8_t* first_bitmap = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTCODETYPE, &first_type);
  pcre2_pattern_info(code, PCRE2_INFO_FIRSTBITMAP, &first_bitmap);
  pcre2_pattern_info(code, PCRE2_INFO_LASTCODETYPE, &last_type);
  return first_type == 0 && first_bitmap == nullptr && last_type == 0;
}

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "PCRE2 error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buffer);
}

pcre2_code* CompileCode(const std::string& text, std::uint32_t options,
                        std::string* why_not) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                    options, &error, &offset, nullptr);
  if (code == nullptr) *why_not = "PCRE2: " + ErrorText(error);
  return code;
}

// Whether PCRE2's answer `rc` is one of its limits, past which a caller
// with another engine gives the row up.
bool IsLimit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

[[noreturn]] void ThrowMatchError(int rc) {
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
      throw std::regex_error(std::regex_constants::error_complexity);
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      throw std::regex_error(std::regex_constants::error_stack);
    case PCRE2_ERROR_NOMEMORY:
      throw std::bad_alloc();
    default:
      throw std::runtime_error("regex match failed: " + ErrorText(rc));
  }
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

// The most start bytes a search with PCRE2's start-of-match optimisations
// is left to find itself.
constexpr std::size_t kPcre2OwnStartBytes = 3;

// Runs the matches of one Rewrite call and holds the offsets of the last.
// A search that meets one of PCRE2's limits gives the row up
// (SearchOutcome::kGaveUp) and keeps the limit, for a caller without
// another engine to throw (ThrowGiveUp).
class PcreRewriter::Matcher {
 public:
  Matcher(const PcreRewriter& program, std::string_view text,
          std::uint32_t match_limit)
      : program_(program),
        text_(text),
        scratch_(PcreMatchScratch::ForThisThread(program.capture_count_ + 1)),
        line_free_(program.line_free_ ? LineFreeRow::kUnknown
                                      : LineFreeRow::kNo) {
    scratch_.SetMatchLimit(match_limit);
    if (program.literal_starts_ && !program.finds_first_unit_ &&
        (text.size() >= kPcre2LiteralSearchMinText ||
         !program.start_optimised_)) {
      literal_.emplace(*program.literal_starts_, text);
      first_search_only_ = program.literal_starts_->at_text_begin();
    }
  }

  // One std::regex_search of the walk (match_walk.h). Positions no match
  // can begin at are skipped before PCRE2 is asked: its own start-of-match
  // optimisations are off for many patterns (see SearchOptions), and where
  // they are on, leaving the skipping to PCRE2 alone was measured faster
  // for some patterns, slower for others.
  //
  // Where every match begins at ^, the searches after the first find
  // nothing: answered here, inlined into the walk, rather than after the
  // frame of the whole search is set up (a row of such a pattern mostly
  // makes one search more, after its match).
  __attribute__((always_inline)) SearchOutcome Find(std::size_t begin,
                                                    bool prev_avail,
                                                    bool retry_after_empty) {
    if (first_search_only_ && prev_avail && !retry_after_empty) {
      return SearchOutcome::kNoMatch;
    }
    return FindAny(begin, prev_avail, retry_after_empty);
  }

  __attribute__((noinline)) SearchOutcome FindAny(std::size_t begin,
                                                  bool prev_avail,
                                                  bool retry_after_empty) {
    if (retry_after_empty) {
      // A non-empty match right here; before the walk has moved on, the
      // text is seen as starting here.
      return FindAnchored(prev_avail ? 0 : begin, begin,
                          PCRE2_NOTEMPTY_ATSTART);
    }
    if (literal_) {
      const LiteralStarts& starts = *program_.literal_starts_;
      if (starts.at_text_begin()) {
        // ^ holds at the first search's start only.
        const std::size_t start =
            prev_avail ? LiteralStarts::kNone : literal_->Next(begin);
        if (start == LiteralStarts::kNone) return SearchOutcome::kNoMatch;
        return FindAnchored(0, start, 0);
      }
      if (starts.names_starts() && !program_.start_optimised_) {
        return FindAtLiteralStarts(begin);
      }
      if (program_.tries_windows_) return FindInLiteralWindows(begin);
      if (hop_) {
        // The search goes on from the first start the literal leaves, with
        // PCRE2's own optimisations: one call per match, where calls at
        // each start cost more on texts dense with them.
        const std::size_t start = literal_->Next(begin);
        if (start == LiteralStarts::kNone) return SearchOutcome::kNoMatch;
        hop_ = start - begin >= kPcre2LiteralSearchMinText;
        begin = start;
      }
    }
    // Without match_prev_avail the search starts at 0, where nothing
    // precedes it anyway.
    const std::size_t from = program_.NextStart(text_, begin);
    if (from > text_.size()) return SearchOutcome::kNoMatch;
    if (start_span_ != 0 && text_.size() - from > start_span_) {
      return FindWithinSpan(from);
    }
    const SearchOutcome outcome = FindSearching(from);
    if (outcome != SearchOutcome::kMatch) return outcome;
    // Matches far apart make the literal's search worth its cost again.
    hop_ = hop_ || groups_[0] - begin >= kPcre2LiteralSearchMinText;
    return SearchOutcome::kMatch;
  }

  // Where the literal names the starts and PCRE2 would try every position
  // after the first, the leftmost match is the first one the anchored
  // program finds at them in turn: every position skipped can hold none.
  SearchOutcome FindAtLiteralStarts(std::size_t begin) {
    for (std::size_t from = begin;;) {
      const std::size_t start = literal_->Next(from);
      if (start == LiteralStarts::kNone) return SearchOutcome::kNoMatch;
      const SearchOutcome outcome = FindAnchored(0, start, 0);
      if (outcome != SearchOutcome::kNoMatch) return outcome;
      if (failed_starts_left_-- == 0) return SearchOutcome::kGaveUp;
      from = start + 1;
    }
  }

  // Where the literal's distance varies within bounds, the same over the
  // positions those bounds leave before each occurrence, of them those a
  // match can begin with: PCRE2's own search would try every start byte
  // on the way (each space of prose for \s[a-zA-Z]{0,12}ing\s).
  SearchOutcome FindInLiteralWindows(std::size_t begin) {
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t from = begin; literal_->NextWindow(from, &first, &last);
         from = last + 1) {
      for (std::size_t start = first; start <= last; ++start) {
        if (!program_.MayStartAt(text_[start])) continue;
        const SearchOutcome outcome = FindAnchored(0, start, 0);
        if (outcome != SearchOutcome::kNoMatch) return outcome;
      }
    }
    return SearchOutcome::kNoMatch;
  }

  void SetMatchLimit(std::uint32_t match_limit) {
    scratch_.SetMatchLimit(match_limit);
  }
  void SetGiveUpAtJitStack(bool give_up) { give_up_at_jit_stack_ = give_up; }
  void LimitFailedStarts(std::size_t count) {
    if (program_.TriesStartsReadingFar()) failed_starts_left_ = count;
  }
  void LimitStartSpan(std::size_t span) {
    if (program_.TriesEveryPosition() && program_.limits_starts_) {
      start_span_ = span;
    }
  }

  // Offsets of the last match's groups, relative to the whole text.
  const std::size_t* groups() const { return groups_; }
  std::size_t group_count() const { return program_.capture_count_ + 1; }

  // The error the limit that gave the row up stands for: error_complexity
  // for work, error_stack for memory.
  [[noreturn]] void ThrowGiveUp() const { ThrowMatchError(gave_up_at_); }

 private:
  // The search program from `from`, its matches to begin within
  // start_span_ positions; none there gives the search up. The limit is
  // the thread's, in its match context, and is lifted again however the
  // search ends: the anchored program, compiled without
  // PCRE2_USE_OFFSET_LIMIT, fails every match that meets one.
  __attribute__((noinline)) SearchOutcome FindWithinSpan(std::size_t from) {
    struct OffsetLimit {
      pcre2_match_context* context;
      ~OffsetLimit() { pcre2_set_offset_limit(context, PCRE2_UNSET); }
    } const limit{scratch_.context()};
    pcre2_set_offset_limit(limit.context, from + start_span_);
    const SearchOutcome outcome = FindSearching(from);
    return outcome == SearchOutcome::kNoMatch ? SearchOutcome::kGaveUp
                                              : outcome;
  }

  // Find with the search program, the row's own translation's.
  __attribute__((always_inline)) SearchOutcome FindSearching(
      std::size_t from) {
    if (LineFree()) {
      const LazyProgram::Compiled& search = program_.line_free_->search.Get();
      return Find(search.code, search.jit, 0, from, 0);
    }
    return Find(program_.search_, program_.jit_, 0, from, 0);
  }

  // Find with the anchored program, which the row's first call asks for.
  SearchOutcome FindAnchored(std::size_t base, std::size_t from,
                             std::uint32_t options) {
    const LazyProgram::Compiled& anchored =
        (LineFree() ? program_.line_free_->anchored : *program_.anchored_)
            .Get();
    return Find(anchored.code, anchored.jit, base, from, options);
  }

  // Whether the row runs the programs for texts without line terminators:
  // asked when PCRE2 is first called, as rows the literal rules out never
  // call it.
  bool LineFree() {
    if (line_free_ == LineFreeRow::kUnknown) LookForLineTerminators();
    return line_free_ == LineFreeRow::kYes;
  }
  // Out of line, so that rows of the many patterns without such programs
  // pass LineFree with one compare.
  __attribute__((noinline)) void LookForLineTerminators() {
    line_free_ =
        HoldsLineTerminator(text_) ? LineFreeRow::kNo : LineFreeRow::kYes;
  }

  // Looks for a match in the text from `from` on, with the text taken to
  // start at `base` (<= from): nothing before `base` is visible to ^ or \b.
  // `code_jit`: whether `code` has JIT code.
  SearchOutcome Find(const pcre2_code* code, bool code_jit, std::size_t base,
                     std::size_t from, std::uint32_t options) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text_.data() + base);
    const std::size_t length = text_.size() - base;
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    pcre2_match_data* data = scratch_.match_data();
    const bool jit = code_jit && scratch_.has_jit_stack();
    if (jit) {
      rc = pcre2_jit_match(code, subject, length, from - base, options, data,
                           scratch_.context());
    }
    if (rc == PCRE2_ERROR_NOMATCH) return SearchOutcome::kNoMatch;
    if (rc <= 0) {
      rc = AfterJit(code, jit, subject, length, from - base, options, rc);
      if (rc == PCRE2_ERROR_NOMATCH) return SearchOutcome::kNoMatch;
      if (rc <= 0) return SearchOutcome::kGaveUp;
      data = interpreter_data_.get();
    }
    groups_ = pcre2_get_ovector_pointer(data);
    if (base != 0) Shift(base);
    return SearchOutcome::kMatch;
  }

  // What follows a JIT search that did not answer, or a search without JIT
  // code: the interpreter, whose match is left in interpreter_data_, and
  // the limits that give the row up (kept in gave_up_at_). Out of line, so
  // that the searches that answer stay short.
  __attribute__((noinline, cold)) int AfterJit(const pcre2_code* code,
                                               bool jit, PCRE2_SPTR subject,
                                               std::size_t length,
                                               std::size_t offset,
                                               std::uint32_t options,
                                               int rc) {
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT &&
        !(jit && give_up_at_jit_stack_)) {
      // A block of its own, freed with this Matcher, so that the heap the
      // interpreter's backtracking frames took is not kept by the thread.
      interpreter_data_.reset(
          pcre2_match_data_create(program_.capture_count_ + 1, nullptr));
      if (interpreter_data_ == nullptr) throw std::bad_alloc();
      rc = pcre2_match(code, subject, length, offset, options | PCRE2_NO_JIT,
                       interpreter_data_.get(), scratch_.context());
    }
    if (rc > 0 || rc == PCRE2_ERROR_NOMATCH) return rc;
    if (!IsLimit(rc)) ThrowMatchError(rc);
    gave_up_at_ = rc;
    return rc;
  }

  void Shift(std::size_t base) {
    const std::size_t count = 2 * (program_.capture_count_ + 1);
    shifted_.assign(groups_, groups_ + count);
    for (std::size_t& offset : shifted_) {
      if (offset != PCRE2_UNSET) offset += base;
    }
    groups_ = shifted_.data();
  }

  const PcreRewriter& program_;
  std::string_view text_;
  PcreMatchScratch& scratch_;
  enum class LineFreeRow : unsigned char { kUnknown, kYes, kNo };
  LineFreeRow line_free_;
  std::optional<LiteralStarts::Cursor> literal_;
  // The literal is looked for and every match begins at ^.
  bool first_search_only_ = false;
  // Whether the search looks for the literal before PCRE2 searches with its
  // own start-of-match optimisations: not while the starts it found lay
  // close, where PCRE2 alone gets there for less.
  bool hop_ = true;
  // Whether a search that outgrows the JIT stack ends in error_stack rather
  // than going on in the interpreter, for a caller with another engine.
  bool give_up_at_jit_stack_ = false;
  std::size_t start_span_ = 0;  // 0: searches try every start to the end
  // The failed tries at the literal's starts the row may still make before
  // it gives up; as good as unbounded unless a caller limits them.
  std::size_t failed_starts_left_ = std::numeric_limits<std::size_t>::max();
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> interpreter_data_;
  const std::size_t* groups_ = nullptr;
  std::vector<std::size_t> shifted_;
  int gave_up_at_ = 0;  // the PCRE2 limit that gave the row up
};

std::unique_ptr<const PcreRewriter> PcreRewriter::Create(
    const PatternFacts& facts, const SharedFormat& format,
    std::string* why_not, EmptyFallbackKind empty_fallback) {
  Pcre2Pattern translated;
  if (!TranslateToPcre2(facts, &translated, why_not)) return nullptr;
  std::unique_ptr<PcreRewriter> rewriter(new PcreRewriter(format));
  rewriter->empty_fallback_ = empty_fallback;
  // Before compiling: whether the search program ever runs depends on it.
  rewriter->literal_starts_ =
      LiteralStarts::For(facts.required_literal(), kPcre2MaxLiteralShare);
  const std::optional<LiteralStarts>& starts = rewriter->literal_starts_;
  rewriter->tries_windows_ =
      starts && starts->names_window_starts() &&
      starts->window_size() <= kPcre2MaxLiteralWindow &&
      starts->max_match_length().value_or(kPcre2MaxWindowMatchLength + 1) <=
          kPcre2MaxWindowMatchLength;
  if (!rewriter->Compile(translated, BeginsWithCaret(facts.root()),
                         why_not)) {
    return nullptr;
  }
  rewriter->pcre2_pattern_ = std::move(translated.text);
  rewriter->re2_pattern_ = std::move(translated.re2_text);
  rewriter->anchored_.emplace(rewriter->pcre2_pattern_, kAnchoredOptions,
                              rewriter->jit_usable_);
  if (!translated.line_free_text.empty()) {
    rewriter->line_free_ = std::make_unique<const LineFreePrograms>(
        *rewriter, std::move(translated.line_free_text));
  }
  return rewriter;
}

bool PcreRewriter::Compile(const Pcre2Pattern& pattern, bool begins_with_caret,
                           std::string* why_not) {
  // An anchored search has no start positions to skip; the minimum length
  // and required byte checks would only add to each call. Where the tree
  // shows it, the search is compiled without them at once; otherwise
  // PCRE2's own finding is asked, at the cost of compiling it again.
  search_ = CompileCode(pattern.text,
                        begins_with_caret ? kUnoptimisedSearchOptions
                                          : SearchOptions(pattern),
                        why_not);
  if (search_ == nullptr) return false;
  start_optimised_ = pattern.start_optimisation_safe && !begins_with_caret;
  if (start_optimised_ && (IsAnchored(search_) || SkipsNoStarts(search_))) {
    pcre2_code_free(search_);
    search_ = CompileCode(pattern.text, kUnoptimisedSearchOptions, why_not);
    if (search_ == nullptr) return false;
    start_optimised_ = false;
  }
  limits_starts_ = !start_optimised_;
  pcre2_pattern_info(search_, PCRE2_INFO_ARGOPTIONS, &search_options_);
  if (start_optimised_) {
    std::uint32_t first_type = 0;
    pcre2_pattern_info(search_, PCRE2_INFO_FIRSTCODETYPE, &first_type);
    finds_first_unit_ = first_type == 1;
  }
  std::uint32_t captures = 0;
  pcre2_pattern_info(search_, PCRE2_INFO_CAPTURECOUNT, &captures);
  if (captures != pattern.capture_count) {
    *why_not = "PCRE2 counts the groups differently";
    return false;
  }
  capture_count_ = captures;
  const ByteSet& start = pattern.start_bytes;
  if (start.Count() == 1) {
    start_kind_ = StartKind::kOne;
    start_byte_ = static_cast<char>(start.Single());
  } else if (start_optimised_ && start.Count() <= kPcre2OwnStartBytes) {
    // PCRE2's own search skips to such a start with vector loads, where
    // the table goes byte by byte before each call (Huck|Saw, Tom|river:
    // 12 to 19% fewer instructions on lines of prose).
  } else if (!start.Full()) {
    start_kind_ = StartKind::kTable;
    start_table_ = ByteTable(start);
  }
  // Without JIT code the search is matched by the interpreter, and so is
  // the anchored program. A search program that never runs is not given
  // JIT code, which costs about as much as compiling it twice over.
  if (SearchProgramRuns()) {
    jit_ = pcre2_jit_compile(search_, PCRE2_JIT_COMPLETE) == 0;
    jit_usable_ = jit_;
  }
  return true;
}

bool PcreRewriter::SearchProgramRuns() const {
  // Matcher::Find: without PCRE2's start-of-match optimisations the
  // literal is always looked for, and where it names the starts (the
  // text's start among them), every search is the anchored program's.
  return !(literal_starts_ && !start_optimised_ &&
           literal_starts_->names_starts());
}

PcreRewriter::LineFreePrograms::LineFreePrograms(const PcreRewriter& rewriter,
                                                 std::string text)
    : pattern(std::move(text)),
      search(pattern, rewriter.search_options_ | kLineFreeOptions,
             rewriter.jit_),
      anchored(pattern, kAnchoredOptions | kLineFreeOptions,
               rewriter.jit_usable_) {}

PcreRewriter::~PcreRewriter() { pcre2_code_free(search_); }

std::size_t PcreRewriter::NextStart(std::string_view text,
                                    std::size_t from) const {
  const std::size_t none = text.size() + 1;
  switch (start_kind_) {
    case StartKind::kAny:
      return from;
    case StartKind::kOne: {
      if (from >= text.size()) return none;
      const void* found =
          std::memchr(text.data() + from, start_byte_, text.size() - from);
      return found == nullptr ? none
                              : static_cast<const char*>(found) - text.data();
    }
    case StartKind::kTable:
      for (std::size_t i = from; i < text.size(); ++i) {
        if (start_table_.Contains(static_cast<unsigned char>(text[i]))) {
          return i;
        }
      }
      return none;
  }
  return from;
}

bool PcreRewriter::Walk(std::string_view text, Matcher& matcher,
                        std::string* out) const {
  if (empty_fallback_ != EmptyFallbackKind::kNone) {
    return RewriteEachMatchWithEmptyFallback(text, *format_, matcher,
                                             empty_fallback_, out);
  }
  return RewriteEachMatch(text, *format_, matcher, out);
}

void PcreRewriter::RewriteInto(std::string_view text,
                               std::string* out) const {
  Matcher matcher(*this, text, kPcre2MatchLimit);
  if (!Walk(text, matcher, out)) matcher.ThrowGiveUp();
}

std::uint32_t PcreRewriter::RowShareMatchLimit(std::size_t text_size) {
  const std::uint64_t share = kPcre2RowMatchAllowance / (text_size + 1);
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
      share, kPcre2MinStartMatchLimit, kPcre2MatchLimit));
}

bool PcreRewriter::RewriteIntoOrGiveUp(std::string_view text,
                                       std::string* out) const {
  Matcher matcher(*this, text, RowShareMatchLimit(text.size()));
  if (text.size() >= kPcre2FarTriesMinRow) {
    matcher.LimitFailedStarts(kPcre2FailedFarTries);
  }
  return Walk(text, matcher, out);
}

bool PcreRewriter::RewriteIntoOrGiveUp(std::string_view text, std::string* out,
                                       std::uint32_t start_limit) const {
  Matcher matcher(*this, text, start_limit);
  return Walk(text, matcher, out);
}

PcreRewriter::RowSearch::RowSearch(const PcreRewriter& rewriter,
                                   std::string_view text,
                                   std::uint32_t match_limit)
    : matcher_(std::make_unique<Matcher>(rewriter, text, match_limit)) {}

PcreRewriter::RowSearch::~RowSearch() = default;

SearchOutcome PcreRewriter::RowSearch::Find(std::size_t begin,
                                            bool prev_avail,
                                            bool retry_after_empty) {
  return matcher_->Find(begin, prev_avail, retry_after_empty);
}

void PcreRewriter::RowSearch::SetMatchLimit(std::uint32_t match_limit) {
  matcher_->SetMatchLimit(match_limit);
}

void PcreRewriter::RowSearch::SetGiveUpAtJitStack(bool give_up) {
  matcher_->SetGiveUpAtJitStack(give_up);
}

void PcreRewriter::RowSearch::LimitFailedStarts(std::size_t count) {
  matcher_->LimitFailedStarts(count);
}

void PcreRewriter::RowSearch::LimitStartSpan(std::size_t span) {
  matcher_->LimitStartSpan(span);
}

const std::size_t* PcreRewriter::RowSearch::groups() const {
  return matcher_->groups();
}

}  // namespace regex_replace_internal
}  // namespace fg
