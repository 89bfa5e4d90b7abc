// std::regex_search over a BacktrackProgram, reproducing libstdc++ 12's
// depth-first _Executor (the one regex_search runs for ECMAScript) step for
// step: the same first match, the same groups, the same quirks. Its
// recursion is replaced by an explicit stack on the heap, so the thread
// stack in use does not grow with the text; only lookaheads nested inside
// lookaheads recurse, as deep as the pattern nests them.
//
// Limits: `step_budget` steps over the whole row (every start position of
// every search that shares a BacktrackRow; lookaheads included; a counted
// repeat's scan costs one step per 16 bytes) before
// std::regex_error(error_complexity), and `memory_limit` bytes of
// backtracking state per start position before
// std::regex_error(error_stack). Nothing else is thrown but std::bad_alloc.
// A row is refused once both its work (state visits, and a key found in
// the failure memory as two more) and the
// steps std::regex would take on the same walk at least (the visits, the
// walks the failure memory spared, a lookahead as
// kBacktrackLookaheadSteps) pass the budget: so the budget stops a row
// only where std::regex would walk at least as long, and a row that
// remembers its failures, whose walk is far shorter than std::regex's,
// ends in about the time the budget stands for.
//
// Unlike std::regex, a row whose searches have run long remembers where
// they failed (failure_memo.h), across start positions and searches, and
// does not walk there again, nor into states from which its text's bytes
// leave no way to an accept (live_states.h): the nested nullable repeats
// that take std::regex exponential time end in polynomial time here, and a
// search that would redo the same walk from every start position does it
// once, with the same result.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SEARCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_program.h"
#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_scratch.h"
#include "fg/custom_ops/regex_replace/engines/common/limits.h"
#include "fg/custom_ops/regex_replace/engines/common/format_expander.h"

namespace fg {
namespace regex_replace_internal {

// The subset of std::regex_constants::match_flag_type the rewriter passes.
struct BacktrackFlags {
  bool not_null = false;    // match_not_null
  bool continuous = false;  // match_continuous
  // match_prev_avail: text[begin - 1] is visible (to \b and \B; ^ then
  // fails at begin). With begin == 0 there is nothing to see and \b takes
  // the left side for a non-word character.
  bool prev_avail = false;
};

// The defaults are the operator's own (engines/common/limits.h).
struct BacktrackLimits {
  std::uint64_t step_budget = kBacktrackStepBudget;
  std::size_t memory_limit = kBacktrackMemoryLimit;
  // Steps in a row after which its searches remember the states they
  // failed from (programs not walked in full): the few rows that get
  // there end in time polynomial in their length, and short rows pay
  // nothing for it. Tests set 0 to check that remembering never changes
  // a result.
  std::uint64_t remember_failures_after = kRememberFailuresAfter;
  // Once remembering, the row's steps after which its walks stop at states
  // that cannot reach an accept from their position (live_states.h), in
  // eighths of its positions times the program's states. Tests set 0 to
  // check that this never changes a result either.
  std::uint64_t live_states_after_eighths = kLiveStatesAfterEighths;
};

// What the searches of one rewrite over one text share: the steps taken,
// against one budget, and (through the scratch they run on) what they
// found to fail. A fresh one for every text; its searches must all be of
// one program, over that text, on one scratch.
struct BacktrackRow {
  // The searches' work in steps, `extra` of them beyond state visits; and
  // the steps std::regex would take beyond those visits, at least (see
  // Charge in backtrack_search.cc).
  std::uint64_t steps = 0;
  std::uint64_t extra = 0;
  std::uint64_t spared = 0;
  // Which scratch holds this row's memory, and under which serial.
  const void* scratch = nullptr;
  std::uint64_t serial = 0;
};

// What std::regex_search(text.begin() + begin, text.end(), m, re, flags)
// returns. On a match, (*groups)[2 * g] and [2 * g + 1] are the offsets in
// `text` of group g's bounds, both kUnsetBound<std::size_t> for a group
// that did not participate; program.group_count groups. `scratch` is the
// caller's, reused from call to call; a scratch serves one call at a time.
// `row` is shared by the searches of one rewrite; without one, the search
// is a row of its own.
bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     BacktrackScratch* scratch,
                     const BacktrackLimits& limits = BacktrackLimits(),
                     BacktrackRow* row = nullptr);

// Releases what a row's searches left in `scratch` beyond what a thread
// keeps between rows. Call it once the row's last search has returned or
// thrown; the row must not search again.
void EndBacktrackRow(BacktrackScratch* scratch);

// This thread's scratch.
BacktrackScratch& ThisThreadBacktrackScratch();

// The same with this thread's scratch, as a row of its own.
bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     const BacktrackLimits& limits = BacktrackLimits());

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SEARCH_H_
