// The working memory of one backtracking search: the explicit stack of
// choice points and undo records, the group bounds and repeat counters
// of the outer run and of each nested lookahead run, and what the search
// already knows fails at its current start. A caller keeps one per
// thread and hands it to every search, so a search in the steady state
// allocates nothing. Its contents mean nothing between searches.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/backtrack/failure_memo.h"

namespace fg {
namespace regex_replace_internal {

// One entry of the backtracking stack. `kind` says whether it is a choice
// point to resume or a value to put back when backtracking passes it.
struct BacktrackFrame {
  std::uint32_t kind;
  std::uint32_t id;  // state, group or repeat slot
  std::size_t a;
  std::size_t b;
};

// A repeat state's counter: how many times it was entered at `position`.
struct RepeatCount {
  std::size_t position;
  std::size_t count;
};

// Group bounds and repeat counters of one run (the search itself, or a
// lookahead body run from some position).
struct BacktrackRunState {
  std::vector<std::size_t> first;
  std::vector<std::size_t> second;  // kUnsetOffset until the group matched
  std::vector<RepeatCount> repeats;
};

struct BacktrackScratch {
  std::vector<BacktrackFrame> frames;
  std::vector<BacktrackRunState> runs;  // [0] the search, [n] lookahead depth n
  FailureMemo failed;                   // of the search's current start
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_
