// The automaton the backtracking matcher walks: the same graph libstdc++ 12's
// regex compiler builds for an ECMAScript pattern (after its dummy states
// are dropped), state for state where the shape changes behaviour. Every
// quantifier emission is its own copy of the body with its own repeat
// states, as the compiler's clones are, because the executor's "a repeat
// state is entered at most twice at one position" rule counts per state.
// A program is immutable once built and may be searched by many threads.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_PROGRAM_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_PROGRAM_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/common/byte_table.h"
#include "fg/custom_ops/regex_replace/engines/common/literal_starts.h"
#include "fg/custom_ops/regex_replace/pattern/byte_set.h"
#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"
#include "fg/custom_ops/regex_replace/pattern/pattern_facts.h"

namespace fg {
namespace regex_replace_internal {

enum class BacktrackOp : std::uint8_t {
  kMatch,         // one byte out of sets[arg], then `next`
  kAlternative,   // `alt` first, `next` only if `alt` found no match
  kRepeat,        // `alt` is "once more", `next` is "leave"; slot `arg`
  kSubexprBegin,  // group `arg` starts here
  kSubexprEnd,    // group `arg` ends here
  kLineBegin,     // ^
  kLineEnd,       // $
  kWordBoundary,  // \b, or \B when `negated`
  kLookahead,     // sub-automaton at `alt`, then `next`; (?!...) if negated
  kBackref,       // the text group `arg` holds
  kAccept,        // the end of the whole pattern or of a lookahead body
};

struct BacktrackState {
  BacktrackOp op = BacktrackOp::kAccept;
  // kWordBoundary: \B. kLookahead: (?!...). kRepeat: lazy.
  bool negated = false;
  // kRepeat whose `alt` is a single kMatch state leading straight back to
  // this repeat: every turn consumes a byte, so the turns can be counted
  // instead of walked state by state.
  bool counted = false;
  std::uint32_t next = 0;
  std::uint32_t alt = 0;
  std::uint32_t arg = 0;
};

struct BacktrackProgram {
  std::vector<BacktrackState> states;
  // One membership table per kMatch set.
  std::vector<ByteTable> sets;
  std::uint32_t start = 0;
  // Groups including group 0 (the whole match).
  std::uint32_t group_count = 1;
  // Repeat states; each owns one slot of the per-run repeat counters.
  std::uint32_t repeat_count = 0;
  // How deep lookaheads nest inside lookaheads (0: no lookahead).
  std::uint32_t lookahead_depth = 0;
  // Whether some lookahead's body can reach ^, \b, \B or its own end
  // before consuming a byte: only then does what a lookahead finds, away
  // from a search's first position, depend on the search's flags
  // (match_prev_avail, match_not_null), as its body runs from its own
  // begin wherever it is met.
  bool lookahead_sees_flags = false;
  // The same of the pattern itself, from its start: whether a search's
  // flags can change what it finds at its own first position.
  bool start_sees_flags = false;
  // The regex locale's word characters (\b, \B) and std::ctype tolower,
  // which case-insensitive backreferences compare through.
  ByteTable word;
  std::array<unsigned char, 256> lower{};
  bool icase = false;
  // Whether a kBackref state exists: what such a program finds from a
  // state also depends on the groups captured on the way there.
  bool has_backreference = false;
  // The lowest group captured inside a lookahead's body, 0 for none. A
  // lookahead whose body matches copies the body's groups out, and no
  // backtracking takes them back (_M_lookahead), so a path that fails after
  // one leaves its groups to whatever match is found later.
  unsigned first_lookahead_group = 0;
  // Whether the search must walk every path it would walk: what it finds
  // from a state depends on more than the state, the position and the
  // counters, so failures are not remembered and states that cannot reach
  // the end are not cut. Where there is a backreference, or a group a
  // lookahead captures, that the caller reads (BuildBacktrackProgram), and
  // that a path can fail after (a lookahead at the pattern's end, as in
  // `\w+(?=(\s*:))`, leaves its groups only to the match it ends).
  bool walks_in_full = false;
  // Whether the search may also remember where a lookahead's body was
  // found to match: what the body finds from a state depends on no more
  // than its failures do, and the groups its matching path captures,
  // which a remembered success cannot give, are read by nobody (no
  // backreference, and none the caller reads). A lookahead that reads to
  // the end of a long run, met at each of the run's positions, then costs
  // its walk once rather than once a position.
  bool remembers_lookahead_successes = false;
  // The states where the search may remember that it failed (every
  // kAlternative, every kRepeat that is not counted, and every kLookahead,
  // whose body's failure is remembered), numbered densely; kNotBranching
  // for the others.
  static constexpr std::uint32_t kNotBranching = 0xFFFFFFFF;
  std::vector<std::uint32_t> branch_index;
  std::uint32_t branch_count = 0;
  // What, besides the position, the failure memory's key holds for each
  // branching state (by its dense number): the repeat slots whose counters
  // can change what the search finds from there, failure_key_slots
  // [slots_begin, slots_end). A counter matters only where its repeat can
  // be entered again at the same position, so only the non-counted
  // repeats on a cycle of states that consume nothing through the state
  // (and through their own "once more") are listed; most states list
  // none. A state that lists at most two has one row of the failure
  // memory's bitmap per combination of their counts (0, 1 or 2 at the
  // position: 3^n rows from first_row); kNoRows for the others. Those
  // others, whose keys go to the hashed set, have a keyed_row instead: a
  // bitmap row of the positions where the state has some key, so that the
  // walks that meet it at a fresh position skip the lookup.
  static constexpr std::uint32_t kNoRows = 0xFFFFFFFF;
  struct FailureKey {
    std::uint32_t first_row = kNoRows;
    std::uint32_t keyed_row = kNoRows;
    std::uint32_t slots_begin = 0;
    std::uint32_t slots_end = 0;
  };
  std::vector<FailureKey> failure_keys;
  std::vector<std::uint32_t> failure_key_slots;
  std::uint32_t failure_rows = 0;

  // Where counters are part of a key, the keys of one state and position
  // can be as many as the combinations of the counts (3^n for n nested
  // repeats that match empty), and remembering them one by one does not
  // end the walk. Whatever the counters, though, every path from such a
  // state leaves the position through one of a few exits: a kMatch, a
  // counted repeat's first turn, or the run's kAccept, found by steps
  // that consume nothing (assertions and lookaheads taken as passed, but
  // for $, which holds only at the text's end). Once
  // each exit is known to fail there (it cannot consume the byte, a walk
  // from it failed in full, or it is the accept that match_not_null
  // refuses at the run's begin), the state fails under any counts.
  // exit_states[exits_of[b]] for branching state b (dense number) lists
  // those exits, [begin, end); kNoExits where the state has no counters
  // in its key or too many exits to check at every visit.
  static constexpr std::uint32_t kNoExits = 0xFFFFFFFF;
  struct ExitList {
    std::uint32_t begin = kNoExits;
    std::uint32_t end = kNoExits;
  };
  std::vector<ExitList> exits_of;
  // An exit as the check at every visit reads it: the state, the byte set
  // its first step consumes (kAcceptExit for the accept) and its row in
  // exit_row. An accept reached only through a $ is kAcceptAtEndExit: it
  // can pass at the text's end alone. Exits that consume and lie behind a
  // $ are not listed at all: where the $ holds there is no byte to consume.
  static constexpr std::uint32_t kAcceptExit = 0xFFFFFFFF;
  static constexpr std::uint32_t kAcceptAtEndExit = 0xFFFFFFFE;
  struct Exit {
    std::uint32_t state = 0;
    std::uint32_t set = kAcceptExit;
    std::uint32_t row = kNoRows;
  };
  std::vector<Exit> exit_states;
  // For a kMatch or counted kRepeat state in some exit list, the failure
  // memory's bitmap row that records it failed at a position; kNoRows for
  // every other state.
  std::vector<std::uint32_t> exit_row;

  // For the live states (live_states.h), of programs without
  // backreferences: the steps that consume nothing as a walk may take
  // them (both ways of every choice, past every assertion and lookahead,
  // and into a positive lookahead's body), reversed, so that
  // live_from[live_from_begin[t] .. live_from_begin[t + 1]) are the states
  // whose liveness t's can make; and which states lie in lookahead
  // bodies, where ^ is taken as passed. They depend on the program alone,
  // so they are built with it rather than for each row.
  std::vector<std::uint32_t> live_from_begin;
  std::vector<std::uint32_t> live_from;
  std::vector<bool> in_lookahead_body;
  // The states whose liveness a row keeps for every position (the
  // branching states and `start`), numbered densely; kNotKept for the
  // others.
  static constexpr std::uint32_t kNotKept = 0xFFFFFFFF;
  std::vector<std::uint32_t> live_column;
  std::uint32_t live_columns = 0;

  // Start positions a search may skip without running the automaton,
  // because no match can begin there, as the pattern's facts tell.
  // Every match begins with a byte in first_bytes, unless
  // !first_bytes_known (some match may be empty).
  bool first_bytes_known = false;
  ByteTable first_bytes;
  // Every path passes ^ before consuming a byte, and ^ holds only at a
  // search's first position when no character before it is visible.
  bool anchored_at_begin = false;
  // Where a match can start as far as the literal every match contains
  // tells (such as the x of (\s*,?)*x): a search skips the positions it
  // rules out and ends once none is left. Absent when the facts show none.
  std::optional<LiteralStarts> literal_starts;
};

// libstdc++'s limit on automaton states (_GLIBCXX_REGEX_STATE_LIMIT).
constexpr std::size_t kMaxBacktrackStates = 100000;

// Builds the program of the facts' pattern, with their word characters, the
// case folding of their locale, and their start conditions. Returns false
// with a reason when the automaton would have more than kMaxBacktrackStates
// states (std::regex throws error_space for those) or the tree nests
// deeper than the builder recurses. `highest_group_read`: the highest
// group whose bounds the caller reads from a match (a format's highest
// $n); groups above it may be left as a walk that remembers its failures
// finds them.
bool BuildBacktrackProgram(const PatternFacts& facts, BacktrackProgram* program,
                           std::string* why_not,
                           std::size_t highest_group_read = ~std::size_t{0});

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_BACKTRACK_PROGRAM_H_
