#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_rewriter.h"

#include <regex>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"
#include "fg/custom_ops/regex_replace/own_stack.h"

namespace fg {
namespace regex_replace_internal {

// The std::regex_search calls of one row's walk, on this thread's scratch,
// as one BacktrackRow: one step budget for the row, and what one search
// found to fail spares the next the walk. The group offsets live on the
// thread as well, so a row allocates nothing once the thread has seen a
// pattern with as many groups.
class BacktrackRewriter::MatchFinder {
 public:
  MatchFinder(const BacktrackRewriter& rewriter, std::string_view text)
      : rewriter_(rewriter),
        text_(text),
        groups_(ThreadGroups()),
        scratch_(ThisThreadBacktrackScratch()) {}
  ~MatchFinder() { EndBacktrackRow(&scratch_); }

  bool Find(std::size_t begin, bool prev_avail, bool retry_after_empty) {
    BacktrackFlags flags;
    flags.prev_avail = prev_avail;
    flags.not_null = retry_after_empty;
    flags.continuous = retry_after_empty;
    return BacktrackSearch(rewriter_.program_, text_, begin, flags, &groups_,
                           &scratch_, rewriter_.limits_, &row_);
  }

  const std::size_t* groups() const { return groups_.data(); }
  std::size_t group_count() const { return rewriter_.program_.group_count; }

 private:
  static std::vector<std::size_t>& ThreadGroups() {
    thread_local std::vector<std::size_t> groups;
    return groups;
  }

  const BacktrackRewriter& rewriter_;
  std::string_view text_;
  std::vector<std::size_t>& groups_;
  BacktrackScratch& scratch_;
  BacktrackRow row_;
};

std::unique_ptr<const BacktrackRewriter> BacktrackRewriter::Create(
    const PatternFacts& facts, const SharedFormat& format,
    std::string* why_not, const BacktrackLimits& limits) {
  std::unique_ptr<BacktrackRewriter> rewriter(
      new BacktrackRewriter(format, limits));
  if (!BuildBacktrackProgram(facts, &rewriter->program_, why_not,
                             format->highest_group())) {
    return nullptr;
  }
  return rewriter;
}

void BacktrackRewriter::RewriteInto(std::string_view text,
                                    std::string* out) const {
  auto rewrite = [&] {
    MatchFinder finder(*this, text);
    RewriteEachMatch(text, *format_, finder, out);
  };
  // The search recurses once per lookahead nested in another, on the
  // calling thread's stack; nests deeper than a small host stack holds run
  // on a stack of their own, which costs a few microseconds per row.
  if (program_.lookahead_depth > kLookaheadsOnCallerStack) {
    CallOnOwnStack(rewrite);
  } else {
    rewrite();
  }
}

}  // namespace regex_replace_internal
}  // namespace fg
