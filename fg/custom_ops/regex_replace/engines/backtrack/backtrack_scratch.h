// The working memory of one backtracking search: the explicit stack of
// choice points and undo records, the group bounds and repeat counters
// of the outer run and of each nested lookahead run, and what the searches
// of the current row already know fails. A caller keeps one per thread and
// hands it to every search, so a search in the steady state allocates
// nothing. Only the row's memory (failed, counted, row_serial) means
// anything between searches, and only to the searches of that row.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/backtrack/failure_memo.h"
#include "fg/custom_ops/regex_replace/engines/backtrack/live_states.h"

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
  // kUnsetBound<std::size_t> until the group matched.
  std::vector<std::size_t> second;
  std::vector<RepeatCount> repeats;
};

// What the row's searches learnt about one counted repeat (a repeat of a
// single byte set): where its last scan from `scan_from` stopped, and the
// positions [low, high] from which leaving it was tried in full and failed.
// A leave past the position the repeat was entered at sees no repeat
// counter and no run's begin, so those failures hold for any entry under
// the same search flags; `failed` keeps them apart for each combination of
// the flags that can act after a leave (see FlagCombination in backtrack_search.cc).
struct CountedRepeatNotes {
  struct Positions {
    std::size_t low = 1;
    std::size_t high = 0;  // empty: low > high
  };
  std::size_t scan_from = 1;
  std::size_t scan_stop = 0;  // empty until a scan: scan_from > scan_stop
  Positions failed[4];
};

struct BacktrackScratch {
  std::vector<BacktrackFrame> frames;
  std::vector<BacktrackRunState> runs;  // [0] the search, [n] lookahead depth n
  // Of the row the searches of row_serial belong to (BacktrackRow).
  FailureMemo failed;
  // The same keys where a lookahead's body was found to match instead
  // (BacktrackProgram::remembers_lookahead_successes), and the counters a
  // matching path's states were met with, put back as they were.
  FailureMemo succeeded;
  std::vector<RepeatCount> counters_then;
  std::vector<CountedRepeatNotes> counted;  // per repeat slot
  std::uint64_t row_serial = 0;
  // The live states of the row whose serial is live_serial, once built.
  LiveStates live;
  std::uint64_t live_serial = 0;
  std::string counter_codes;  // the live counters being looked up
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_SCRATCH_H_
