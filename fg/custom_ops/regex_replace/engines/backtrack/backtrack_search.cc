#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_search.h"

#include <algorithm>
#include <optional>
#include <regex>

namespace fg {
namespace regex_replace_internal {
namespace {

// What a BacktrackFrame asks of the backtracking loop that reaches it.
enum FrameKind : std::uint32_t {
  // Choice points: where to carry on once everything tried after them
  // failed.
  kResumeAt,       // state `id` at position `a`
  kResumeRepeat,   // lazy repeat `id` at `a`: now try once more
  kCountedGreedy,  // counted greedy repeat `id` entered at `a`: next leave
                   // at `a` + `b`, then one byte shorter, down to `a`
  kCountedLazy,    // counted lazy repeat `id` last left at `a`; `b` is 0
                   // before its first extra turn, then where it was
                   // entered plus one
  // Undo records: the value to restore.
  kRestoreFirst,   // group `id` started at `a`
  kRestoreGroup,   // group `id` was [`a`, `b`)
  kRestoreRepeat,  // repeat slot `id` counted `b` entries at `a`
  // Everything tried from state `id` at `a` failed once backtracking
  // passes this mark; `b` is WalkCost() when it was pushed. The key's
  // context is taken when the mark is passed: every counter set since was
  // put back by then, so the counters are those the state was met with.
  kFailedFrom,
  // The same where the lookup already made the key: `b` holds its bitmap
  // row and context (see Context), and the kWalkCost frame right under it
  // holds WalkCost() when it was pushed.
  kFailedFromKey,
  kWalkCost,
};

// A failure memory context (failure_memo.h): the counts of the counters
// that can matter at the state (BacktrackProgram::FailureKey), 2 bits each
// for up to kPackedSlots of them, or else the id of the set of those that
// are live; and the search's flags where they can act, unless they are
// those of every search after the first start of the first
// (match_prev_avail, not match_not_null), under which a run's begin is like
// any other position: at a run's begin where the pattern can meet ^, \b or
// its end there (which look at them: the refusal of an empty match), and
// anywhere in a program with a lookahead whose body can
// (BacktrackProgram::lookahead_sees_flags), as bodies run from their own
// begin wherever they are met.
constexpr std::uint32_t kPackedSlots = 14;
constexpr std::uint32_t kCounterSetNamed = std::uint32_t{1} << 31;
constexpr std::uint32_t kAtRunBegin = std::uint32_t{1} << 30;
constexpr std::uint32_t kNotNull = std::uint32_t{1} << 29;
constexpr std::uint32_t kNoPrevAvail = std::uint32_t{1} << 28;
// No context: the counters could not be named; nothing is remembered.
constexpr std::uint32_t kNoContext = 0xFFFFFFFF;

constexpr std::size_t kBytesPerStep = 16;
// What the failure memory's work costs beyond the visits, in visits, for
// each key it finds (the searches of rows that find many run at a slower
// pace per visit): a row whose failures are remembered ends in one to two
// seconds of its work, and \B(?=(\d{3})+(?!\d)) on 16 MiB of numbers,
// which finds few, is still answered (about 260 million steps of the
// budget's 280).
constexpr std::uint64_t kMemoCost = 2;
// What a lookup in the failure memory's hashed set costs beyond a visit,
// found or not: mostly a cache miss, and where the key is not found, the
// key made again and inserted once the walk from it fails. The stacked
// lazy repeats of (\x11\x00\x00)*@*?******(c)h$| on a row of @ look up a
// key at most visits, at about eight times std::regex's pace per step.
constexpr std::uint64_t kHashedMemoCost = 6;

constexpr std::size_t kRetainedFrames =
    (std::size_t{1} << 20) / sizeof(BacktrackFrame);
constexpr std::size_t kRetainedFailures = std::size_t{1} << 16;
constexpr std::size_t kRetainedCountedNotes = 4096;
constexpr std::size_t kRetainedLiveBytes = std::size_t{1} << 20;

class Searcher {
 public:
  Searcher(const BacktrackProgram& program, std::string_view text,
           BacktrackFlags flags, const BacktrackLimits& limits,
           BacktrackScratch& scratch, BacktrackRow& row)
      : program_(program),
        states_(program.states.data()),
        text_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(text.size()),
        not_null_(flags.not_null),
        prev_avail_(flags.prev_avail),
        limits_(limits),
        scratch_(scratch),
        row_(row),
        steps_(row.steps),
        extra_(row.extra),
        spared_(row.spared),
        may_remember_failures_(!program.walks_in_full),
        remembering_(row.scratch == &scratch &&
                     row.serial == scratch.row_serial),
        live_after_(
            may_remember_failures_ && LiveStates::Fits(program, text.size())
                ? limits.live_states_after_eighths * (text.size() + 1) *
                      program.states.size() / 8
                : ~std::uint64_t{0}) {
    if (remembering_ && scratch.live_serial == row.serial) {
      live_ = &scratch.live;
    }
    const std::size_t runs = program.lookahead_depth + 1;
    if (scratch_.runs.size() < runs) scratch_.runs.resize(runs);
    for (std::size_t i = 0; i < runs; ++i) {
      BacktrackRunState& run = scratch_.runs[i];
      run.first.resize(program.group_count);
      run.second.resize(program.group_count);
      run.repeats.resize(program.repeat_count);
    }
    max_frames_ = std::max<std::size_t>(
        1, limits.memory_limit / sizeof(BacktrackFrame));
    frames_ = scratch_.frames.data();
    // A scratch grown under a larger cap must not lift this one.
    capacity_ = std::min(scratch_.frames.size(), max_frames_);
  }

  // Where the search ends, the row's account goes back to its BacktrackRow.
  void Settle(BacktrackRow* row) const {
    row->steps = steps_;
    row->extra = extra_;
    row->spared = spared_;
  }

  // _Executor::_M_search.
  bool Search(std::size_t begin, bool continuous,
              std::vector<std::size_t>* groups) {
    begin_ = begin;
    if (live_ != nullptr && !prev_avail_ && live_->caret() != begin) {
      // Built for ^ elsewhere: no use to a search whose first run can pass
      // it here (the rewriter's later searches never can).
      live_ = nullptr;
      live_after_ = ~std::uint64_t{0};
    }
    BacktrackRunState& run = scratch_.runs[0];
    std::fill(run.repeats.begin(), run.repeats.end(), RepeatCount{0, 0});
    std::optional<LiteralStarts::Cursor> literal;
    if (program_.literal_starts) {
      literal.emplace(*program_.literal_starts,
                      std::string_view(reinterpret_cast<const char*>(text_),
                                       end_));
    }
    for (std::size_t start = begin;; ++start) {
      if (program_.anchored_at_begin && prev_avail_) return false;
      if (literal && !SkipToLiteralStart(*literal, continuous, &start)) {
        return false;
      }
      if (program_.first_bytes_known) {
        // No match begins at a byte outside first_bytes, nor at the end.
        while (start != end_ && !program_.first_bytes.Contains(text_[start])) {
          if (continuous) return false;
          ++start;
          prev_avail_ = true;
        }
        if (start == end_) return false;
      }
      if (live_ != nullptr && !SkipToLiveStart(continuous, &start)) {
        return false;
      }
      sp_ = 0;
      std::fill(run.first.begin(), run.first.end(), kUnsetBound<std::size_t>);
      std::fill(run.second.begin(), run.second.end(), kUnsetBound<std::size_t>);
      if (Run(0, program_.start, start)) {
        groups->resize(2 * std::size_t{program_.group_count});
        for (std::size_t g = 0; g < program_.group_count; ++g) {
          const bool matched = run.second[g] != kUnsetBound<std::size_t>;
          (*groups)[2 * g] = matched ? run.first[g] : kUnsetBound<std::size_t>;
          (*groups)[2 * g + 1] =
              matched ? run.second[g] : kUnsetBound<std::size_t>;
        }
        return true;
      }
      if (continuous || start == end_) return false;
      // Every later start has a character before it.
      prev_avail_ = true;
    }
  }

 private:
  // Moves *start to the first position at or after it that the required
  // literal leaves possible; false when there is none, or when the search
  // may not move (match_continuous) and *start is not one.
  bool SkipToLiteralStart(LiteralStarts::Cursor& literal, bool continuous,
                          std::size_t* start) {
    const std::size_t next = literal.Next(*start);
    if (next == LiteralStarts::kNone) return false;
    if (next != *start) {
      if (continuous) return false;
      *start = next;
      prev_avail_ = true;  // past the search's first position
    }
    return true;
  }

  // Once the row's live states are built, moves *start past the
  // positions where the program's first state is not live: no walk from
  // them can match, and a row of them (a lookahead whose body matches
  // nowhere) then costs a bit test a position rather than a walk. Charged
  // as a counted repeat's scan is. False when none is left, or when the
  // search may not move and *start is not live.
  bool SkipToLiveStart(bool continuous, std::size_t* start) {
    std::size_t at = *start;
    while (!live_->Live(program_.start, at)) {
      if (continuous || at == end_) return false;
      ++at;
    }
    if (at != *start) {
      Charge((at - *start) / kBytesPerStep);
      *start = at;
      prev_avail_ = true;  // past the search's first position
    }
    return true;
  }

  void Push(std::uint32_t kind, std::uint32_t id, std::size_t a,
            std::size_t b) {
    if (sp_ == capacity_) Grow();
    frames_[sp_++] = BacktrackFrame{kind, id, a, b};
  }

  void Grow() {
    if (sp_ >= max_frames_) {
      throw std::regex_error(std::regex_constants::error_stack);
    }
    const std::size_t size =
        std::min(max_frames_, std::max<std::size_t>(256, 2 * capacity_));
    if (scratch_.frames.size() < size) scratch_.frames.resize(size);
    frames_ = scratch_.frames.data();
    capacity_ = size;
  }

  // The budget counts two things, and a row is refused only once both
  // pass it: the work of this search (`steps_`: a step a state visit, a
  // counted repeat's scan a step per kBytesPerStep bytes, and kMemoCost
  // for each key found in the failure memory, `extra_` of them), so
  // that a row ends in about the time the budget stands for; and the
  // steps std::regex would take on the same walk at least (WalkCost: the
  // visits, the steps std::regex takes that the
  // failure memory and the counted repeats' notes spared, and what its
  // lookaheads cost it beyond a visit, `spared_` of them), so that no row
  // is refused that std::regex would walk in less. Without remembering,
  // the search visits what std::regex visits and both counts grow alike.
  void Charge(std::size_t steps) {
    steps_ += steps;
    if (steps_ > limits_.step_budget) OverBudget();
  }

  void Step() {
    if (++steps_ > limits_.step_budget) OverBudget();
  }

  void Extra(std::uint64_t steps) {
    extra_ += steps;
    Charge(steps);
  }

  void Spare(std::uint64_t steps) { spared_ += steps; }

  std::uint64_t WalkCost() const { return steps_ - extra_ + spared_; }

  void OverBudget() const {
    if (WalkCost() > limits_.step_budget) {
      throw std::regex_error(std::regex_constants::error_complexity);
    }
  }

  // The cost a failure memory key records: the walk since `since`,
  // at most what the memory holds.
  static std::uint32_t CostSince(std::uint64_t now, std::uint64_t since) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(now - since, 0xFFFFFFFF));
  }

  // _M_rep_once_more's admission: a repeat state is entered at most twice
  // at one position. Records the counter's old value when it admits.
  bool OnceMore(RepeatCount* repeats, std::uint32_t slot, std::size_t pos) {
    RepeatCount& count = repeats[slot];
    if (count.count == 0 || count.position != pos) {
      Push(kRestoreRepeat, slot, count.position, count.count);
      count = RepeatCount{pos, 1};
      return true;
    }
    if (count.count < 2) {
      Push(kRestoreRepeat, slot, count.position, count.count);
      ++count.count;
      return true;
    }
    return false;
  }

  bool Admits(const RepeatCount& count, std::size_t pos) const {
    return count.count < 2 || count.position != pos;
  }

  bool IsWord(std::size_t pos) const { return program_.word.Contains(text_[pos]); }

  // Whether this row's failures are being remembered; the first time
  // the row has taken enough steps, sets up its memory.
  bool Remembering() {
    if (remembering_) return true;
    if (!may_remember_failures_ || steps_ < limits_.remember_failures_after) {
      return false;
    }
    StartRemembering();
    return true;
  }

  // Out of line: most rows never get here, and their searches stay small.
  __attribute__((noinline)) void StartRemembering() {
    scratch_.failed.Reset(program_.failure_rows, end_ + 1);
    scratch_.counted.assign(program_.repeat_count, CountedRepeatNotes());
    if (program_.remembers_lookahead_successes) {
      scratch_.succeeded.Reset(program_.failure_rows, end_ + 1);
    }
    row_.scratch = &scratch_;
    row_.serial = ++scratch_.row_serial;
    remembering_ = true;
  }

  // The part of a failure memory context that the search's flags make.
  std::uint32_t FlagContext(std::size_t pos, std::size_t run_begin) const {
    if ((not_null_ || !prev_avail_) &&
        (program_.lookahead_sees_flags ||
         (pos == run_begin && program_.start_sees_flags))) {
      return (pos == run_begin ? kAtRunBegin : 0) |
             (not_null_ ? kNotNull : 0) | (prev_avail_ ? 0 : kNoPrevAvail);
    }
    return 0;
  }

  // The context of a failure memory key (failure_memo.h) for `key` at
  // `pos`, and in *row the bitmap row it has, or FailureMemo::kNoRow. Only
  // counters that sit at `pos` can still refuse a repeat from here on, as
  // the search never moves back. kNoContext when the counters' set cannot
  // be named.
  std::uint32_t Context(const BacktrackProgram::FailureKey& key,
                        const RepeatCount* repeats, std::size_t pos,
                        std::size_t run_begin, std::uint32_t* row) {
    const std::uint32_t context = FlagContext(pos, run_begin);
    const std::uint32_t* const slots =
        program_.failure_key_slots.data() + key.slots_begin;
    const std::uint32_t n = key.slots_end - key.slots_begin;
    if (n <= kPackedSlots) {
      std::uint32_t packed = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        const RepeatCount& count = repeats[slots[i]];
        // At most 2: a repeat is entered at most twice at one position.
        const auto live =
            static_cast<std::uint32_t>(count.position == pos ? count.count : 0);
        packed |= live << (2 * i);
      }
      // Bitmap rows are of states with at most two counters: 3^n rows, the
      // counts read as a number in base 3.
      *row = context == 0 && key.first_row != BacktrackProgram::kNoRows
                 ? key.first_row + (packed & 3) + 3 * (packed >> 2 & 3)
                 : FailureMemo::kNoRow;
      return context | packed;
    }
    *row = FailureMemo::kNoRow;
    std::string& codes = scratch_.counter_codes;
    codes.clear();
    for (std::uint32_t i = 0; i < n; ++i) {
      const RepeatCount& count = repeats[slots[i]];
      if (count.count == 0 || count.position != pos) continue;
      const std::uint32_t code =
          slots[i] << 1 | static_cast<std::uint32_t>(count.count - 1);
      codes.append(reinterpret_cast<const char*>(&code), sizeof code);
    }
    if (codes.empty()) return context;
    if (!scratch_.failed.NamesCounterSets()) return kNoContext;
    const std::uint32_t id = scratch_.failed.CounterSetId(codes);
    if (id == FailureMemo::kNoCounterSet) return kNoContext;
    return context | kCounterSetNamed | id;
  }

  // At a branching state, once the row has cost enough steps: whether
  // its searches already failed from here (then this one fails at once),
  // and if not, a mark that records the failure when backtracking passes
  // it. A lookahead body's run is a search from its own begin with its own
  // counters; what it finds from a state depends on that begin only at the
  // begin itself, as positions only grow, so its failures are remembered
  // beside the outer run's in the same way. Marks are left out near the
  // memory cap, so remembering never costs a row the search could
  // otherwise finish.
  //
  // In a lookahead body's run (level above 0) of a program that remembers
  // them, also whether a body's walk already matched from here: then this
  // one does (kAccepts), and the path to here, from the body's run's start
  // with the stack at `base`, is remembered as matching too.
  enum class Known { kNothing, kFails, kAccepts };
  Known KnownFrom(std::uint32_t level, std::size_t base, std::uint32_t state,
                  const RepeatCount* repeats, std::size_t pos,
                  std::size_t run_begin) {
    if (!Remembering()) return Known::kNothing;
    if (level != 0 && program_.remembers_lookahead_successes &&
        KnownToAccept(state, repeats, pos, run_begin)) {
      RememberMatchingPath(base, repeats, run_begin);
      return Known::kAccepts;
    }
    return KnownToFailRemembering(state, repeats, pos, run_begin)
               ? Known::kFails
               : Known::kNothing;
  }

  __attribute__((noinline)) bool KnownToFailRemembering(
      std::uint32_t state, const RepeatCount* repeats, std::size_t pos,
      std::size_t run_begin) {
    if (Dead(state, pos)) return true;
    if (sp_ + 1 > max_frames_ - max_frames_ / 4) return false;
    const std::uint32_t branch = program_.branch_index[state];
    // Counts of live counters multiply the keys; the exits do not, and
    // their records lie in the bitmap, so they are looked at first.
    if (ExitsKnownToFail(branch, pos, pos == run_begin && not_null_)) {
      Extra(kMemoCost);
      return true;
    }
    const BacktrackProgram::FailureKey& key = program_.failure_keys[branch];
    // Where the state's keys go to the hashed set, its keyed row tells
    // whether it has any at this position: at a position first met, the
    // key is neither made nor looked up.
    if (!scratch_.failed.MayHold(key.keyed_row, pos)) {
      Push(kFailedFrom, state, pos, WalkCost());
      return false;
    }
    std::uint32_t row;
    const std::uint32_t context = Context(key, repeats, pos, run_begin, &row);
    if (context == kNoContext) return false;
    std::uint32_t cost;
    const bool hashed = !scratch_.failed.InBitmap(row);
    // A key looked up in the hashed set costs about as much whether it is
    // found or not (a cache miss, and where it is not, its insertion later).
    if (hashed) Extra(kHashedMemoCost);
    if (scratch_.failed.Contains(state, row, pos, context, &cost)) {
      if (!hashed) Extra(kMemoCost);
      Spare(cost);
      return true;
    }
    if (sp_ + 2 > max_frames_ - max_frames_ / 4) return false;
    Push(kWalkCost, 0, WalkCost(), 0);
    Push(kFailedFromKey, state, pos, std::uint64_t{row} << 32 | context);
    return false;
  }

  // Whether a lookahead body's walk from branching state `state` at `pos`,
  // with these counters, was found to match before.
  __attribute__((noinline)) bool KnownToAccept(std::uint32_t state,
                                               const RepeatCount* repeats,
                                               std::size_t pos,
                                               std::size_t run_begin) {
    const BacktrackProgram::FailureKey& key =
        program_.failure_keys[program_.branch_index[state]];
    std::uint32_t row;
    const std::uint32_t context = Context(key, repeats, pos, run_begin, &row);
    if (context == kNoContext) return false;
    const bool hashed = !scratch_.succeeded.InBitmap(row);
    if (hashed) Extra(kHashedMemoCost);
    std::uint32_t cost;
    if (!scratch_.succeeded.Contains(state, row, pos, context, &cost)) {
      return false;
    }
    if (!hashed) Extra(kMemoCost);
    Spare(cost);  // the walk to the body's accept, which std::regex takes
    return true;
  }

  // A lookahead body's run that started with the stack at `base` matched:
  // every branching state whose failure mark is still on the stack above
  // `base` lies on the matching path, so a walk from it, met with the
  // counters it was met with, matches. They are remembered as matching,
  // each at the cost of the walk from it (the counters are put back as
  // they were, as the marks are passed from the top down).
  __attribute__((noinline)) void RememberMatchingPath(
      std::size_t base, const RepeatCount* repeats, std::size_t run_begin) {
    std::vector<RepeatCount>& counters = scratch_.counters_then;
    counters.assign(repeats, repeats + program_.repeat_count);
    const std::uint64_t now = WalkCost();
    for (std::size_t i = sp_; i-- > base;) {
      const BacktrackFrame& f = frames_[i];
      switch (f.kind) {
        case kRestoreRepeat:
          counters[f.id] = RepeatCount{f.a, f.b};
          break;
        case kFailedFrom: {
          const std::uint32_t branch = program_.branch_index[f.id];
          if (branch == BacktrackProgram::kNotBranching) break;  // an exit
          std::uint32_t row;
          const std::uint32_t context =
              Context(program_.failure_keys[branch], counters.data(), f.a,
                      run_begin, &row);
          if (context == kNoContext) break;
          scratch_.succeeded.Insert(f.id, row, f.a, context,
                                    CostSince(now, f.b));
          break;
        }
        case kFailedFromKey:
          scratch_.succeeded.Insert(
              f.id, static_cast<std::uint32_t>(f.b >> 32), f.a,
              static_cast<std::uint32_t>(f.b),
              CostSince(now, frames_[i - 1].a));
          break;
        default:
          break;
      }
    }
  }

  // Whether no path from `state` at `pos` reaches an accept, by the row's
  // live states; built the first time the row's steps pass live_after_.
  bool Dead(std::uint32_t state, std::size_t pos) {
    if (live_ == nullptr) {
      if (steps_ < live_after_) return false;
      BuildLiveStates();
    }
    return !live_->Live(state, pos);
  }

  __attribute__((noinline)) void BuildLiveStates() {
    // ^ holds only in the run from the search's begin without a character
    // visible before it: once the search moves on, nowhere.
    scratch_.live.Build(program_,
                        std::string_view(reinterpret_cast<const char*>(text_),
                                         end_),
                        prev_avail_ ? LiveStates::kNoCaret : begin_);
    scratch_.live_serial = row_.serial;
    live_ = &scratch_.live;
  }

  // Backtracking passed the mark of `id` at `pos`: everything tried from
  // there failed, at `cost` steps. A kMatch is an exit (WatchExit); a
  // branching state is recorded under its key, unless its exits already
  // tell (FailureFollowsFromExits).
  void RecordFailure(std::uint32_t id, std::size_t pos, std::uint32_t cost,
                     const RepeatCount* repeats, std::size_t run_begin) {
    const std::uint32_t branch = program_.branch_index[id];
    if (branch == BacktrackProgram::kNotBranching) {
      const std::uint32_t flags = ExitFlags();
      scratch_.failed.Insert(id, ExitRow(id, flags), pos, flags, cost);
      return;
    }
    if (FailureFollowsFromExits(branch, pos)) return;
    const BacktrackProgram::FailureKey& key = program_.failure_keys[branch];
    std::uint32_t row;
    const std::uint32_t context = Context(key, repeats, pos, run_begin, &row);
    if (context == kNoContext) return;
    scratch_.failed.Insert(id, row, pos, context, cost);
    if (row == FailureMemo::kNoRow) scratch_.failed.Mark(key.keyed_row, pos);
  }

  // Whether every exit of branching state `branch` from `pos` (see
  // BacktrackProgram::exits_of) is known to fail there: then so does the
  // state, whatever its counters. An accept exit fails only where
  // `accept_refused` (match_not_null at the run's begin), and one behind a
  // $ also wherever `pos` is not the text's end.
  // The last list found failed at a position without an accept's refusal
  // stays failed there (records are never dropped), so the states that
  // share it ask the memory once.
  bool ExitsKnownToFail(std::uint32_t branch, std::size_t pos,
                        bool accept_refused) {
    const BacktrackProgram::ExitList& list = program_.exits_of[branch];
    if (list.begin == BacktrackProgram::kNoExits) return false;
    const std::uint32_t flags = ExitFlags();
    if (failed_exits_.begin == list.begin && failed_exits_.pos == pos &&
        failed_exits_.flags == flags) {
      return true;
    }
    bool refused = false;
    for (std::uint32_t i = list.begin; i != list.end; ++i) {
      const BacktrackProgram::Exit& exit = program_.exit_states[i];
      if (exit.set >= BacktrackProgram::kAcceptAtEndExit) {
        if (exit.set == BacktrackProgram::kAcceptAtEndExit && pos != end_) {
          continue;  // behind a $ that fails here
        }
        if (!accept_refused) return false;
        refused = true;
        continue;
      }
      if (pos == end_ || !program_.sets[exit.set].Contains(text_[pos])) {
        continue;
      }
      std::uint32_t cost;
      const std::uint32_t row = flags == 0 ? exit.row : FailureMemo::kNoRow;
      if (!scratch_.failed.Contains(exit.state, row, pos, flags, &cost)) {
        return false;
      }
    }
    if (!refused) failed_exits_ = FailedExits{list.begin, pos, flags};
    return true;
  }

  // Whether branching state `branch`, which failed in full at `pos`, needs no
  // key of its own: every exit it lists is known to fail there, and stays
  // so for the rest of the row (records are never dropped), so any later
  // visit under the same key (whose flags fix ExitFlags()) is answered by
  // its exits before its key is looked at. An accept exit is taken as not
  // failed: its refusal holds only at a run's begin under match_not_null.
  // Nested repeats that fail through the same exits at every position
  // would otherwise fill the hashed set with a key per counter
  // combination that nothing ever reads.
  bool FailureFollowsFromExits(std::uint32_t branch, std::size_t pos) {
    return ExitsKnownToFail(branch, pos, /*accept_refused=*/false);
  }

  // A kMatch exit at `pos` whose walk already failed in full there, under
  // the flags its record depends on: it fails again, whatever the counters
  // and groups, so the byte is not consumed and the walk after it not
  // redone. The choice points left above such an exit lead back to it
  // once per combination of the counters of the repeats stacked before
  // it.
  bool ExitKnownToFail(std::uint32_t id, std::size_t pos) {
    if (!remembering_ || program_.exit_row[id] == BacktrackProgram::kNoRows) {
      return false;
    }
    const std::uint32_t flags = ExitFlags();
    std::uint32_t cost;
    if (!scratch_.failed.Contains(id, ExitRow(id, flags), pos, flags,
                                  &cost)) {
      return false;
    }
    Extra(kMemoCost);
    Spare(cost);
    return true;
  }

  // The flags an exit's record depends on. What follows an exit at `pos`
  // starts at pos + 1, past the run's begin, where only lookahead bodies
  // see the search's flags; so the record made at a run's begin serves
  // every later start.
  std::uint32_t ExitFlags() const {
    if ((not_null_ || !prev_avail_) && program_.lookahead_sees_flags) {
      return (not_null_ ? kNotNull : 0) | (prev_avail_ ? 0 : kNoPrevAvail);
    }
    return 0;
  }

  std::uint32_t ExitRow(std::uint32_t id, std::uint32_t flags) const {
    return flags == 0 ? program_.exit_row[id] : FailureMemo::kNoRow;
  }

  // A kMatch exit consumed the byte at `pos`: once the walk from there
  // fails in full, the exit is recorded as failed at `pos`.
  void WatchExit(std::uint32_t id, std::size_t pos) {
    if (!remembering_ || program_.exit_row[id] == BacktrackProgram::kNoRows ||
        sp_ + 1 > max_frames_ - max_frames_ / 4) {
      return;
    }
    Push(kFailedFrom, id, pos, WalkCost());
  }

  // A counted repeat's turns from `pos` all failed: its first turn is
  // recorded as a failed exit.
  void ExitFailed(std::uint32_t id, std::size_t pos) {
    if (!remembering_ || program_.exit_row[id] == BacktrackProgram::kNoRows) {
      return;
    }
    const std::uint32_t flags = ExitFlags();
    scratch_.failed.Insert(id, ExitRow(id, flags), pos, flags, 0);
  }

  // A counted repeat's scan from `pos`: where its byte set stops holding.
  // Once remembering, a scan that meets the span of the last one ends
  // where it did, reading only the bytes before that span: the scans of
  // one run of the set from successive starts, or from successive leaves
  // downwards, read each byte once.
  std::size_t ScanStop(const BacktrackState& repeat, std::size_t pos) {
    const auto& set = program_.sets[states_[repeat.alt].arg];
    CountedRepeatNotes* notes =
        Remembering() ? &scratch_.counted[repeat.arg] : nullptr;
    const bool known = notes != nullptr && notes->scan_from <= notes->scan_stop;
    if (known && notes->scan_from <= pos && pos <= notes->scan_stop) {
      Step();
      return notes->scan_stop;
    }
    // Up to the known span when it lies ahead, else to the end of the run.
    const std::size_t limit =
        known && pos < notes->scan_from ? notes->scan_from : end_;
    std::size_t stop = pos;
    while (stop != limit && set.Contains(text_[stop])) ++stop;
    Charge((stop - pos) / kBytesPerStep);
    if (known && stop == limit && limit != end_) {
      notes->scan_from = pos;
      return notes->scan_stop;
    }
    if (notes != nullptr) {
      notes->scan_from = pos;
      notes->scan_stop = stop;
    }
    return stop;
  }

  // Which failed leaves of counted repeats apply under the search's flags:
  // what follows a leave depends on them only through lookaheads whose
  // bodies see match_not_null and match_prev_avail at their own begin.
  std::size_t FlagCombination() const {
    if (!program_.lookahead_sees_flags) return 0;
    return (not_null_ ? 2 : 0) | (prev_avail_ ? 0 : 1);
  }

  // Records that leaving counted repeat `slot` at each of [low, high],
  // past where it was entered, failed in full. A span that does not touch
  // the one already noted replaces it.
  void NoteLeavesFailed(std::uint32_t slot, std::size_t low,
                        std::size_t high) {
    CountedRepeatNotes::Positions& failed =
        scratch_.counted[slot].failed[FlagCombination()];
    if (failed.low <= failed.high && failed.low <= high + 1 &&
        low <= failed.high + 1) {
      failed.low = std::min(failed.low, low);
      failed.high = std::max(failed.high, high);
    } else {
      failed.low = low;
      failed.high = high;
    }
  }

  // A greedy counted repeat's leave at `pos` failed in full. Its frame
  // tried the leaves from where the scan stopped downwards, so all of
  // them down to `pos` failed: found again by a scan from `pos` (which
  // stops where that scan did), unless `pos` adjoins what is noted.
  void NoteGreedyLeaveFailed(const BacktrackState& repeat, std::size_t pos) {
    if (!Remembering()) return;
    const CountedRepeatNotes::Positions& failed =
        scratch_.counted[repeat.arg].failed[FlagCombination()];
    if (failed.low <= failed.high && failed.low <= pos + 1 &&
        pos <= failed.high) {
      NoteLeavesFailed(repeat.arg, pos, pos);
      return;
    }
    NoteLeavesFailed(repeat.arg, pos, ScanStop(repeat, pos));
  }

  // A lazy counted repeat's leave at `pos` failed in full; its frame tried
  // the leaves upwards, so this one usually adjoins what is noted.
  void NoteLazyLeaveFailed(std::uint32_t slot, std::size_t pos) {
    if (!Remembering()) return;
    NoteLeavesFailed(slot, pos, pos);
  }

  // The failed leaves of counted repeat `slot` that hold `pos`, or null.
  const CountedRepeatNotes::Positions* FailedLeaves(std::uint32_t slot,
                                                    std::size_t pos) {
    if (!remembering_) return nullptr;
    const CountedRepeatNotes::Positions& failed =
        scratch_.counted[slot].failed[FlagCombination()];
    if (failed.low <= pos && pos <= failed.high) return &failed;
    return nullptr;
  }

  // _M_lookahead: the body of lookahead state `id` runs as a search of its
  // own from `pos`, on a copy of the groups and with fresh repeat
  // counters; when it matches, the groups it left matched are copied back,
  // and no backtracking undoes that copy. Once remembering, a body that
  // found no match from a position is not run there again: with fresh
  // counters, whether it matches depends only on the position and the
  // flags.
  bool Lookahead(std::uint32_t level, std::uint32_t id, std::size_t pos,
                 std::size_t run_begin) {
    if (Remembering()) return LookaheadRemembering(level, id, pos, run_begin);
    return RunLookahead(level, states_[id].alt, pos);
  }

  __attribute__((noinline)) bool LookaheadRemembering(std::uint32_t level,
                                                      std::uint32_t id,
                                                      std::size_t pos,
                                                      std::size_t run_begin) {
    const BacktrackProgram::FailureKey& key =
        program_.failure_keys[program_.branch_index[id]];
    std::uint32_t row;
    std::uint32_t context;
    if (!not_null_ && prev_avail_) {
      row = key.first_row;  // no counters, and flags that act nowhere
      context = 0;
    } else {
      context = Context(key, nullptr, pos, run_begin, &row);
    }
    std::uint32_t cost;
    if (scratch_.failed.Contains(id, row, pos, context, &cost)) {
      Extra(kMemoCost);
      Spare(cost);
      return false;
    }
    const bool successes = program_.remembers_lookahead_successes;
    if (successes && scratch_.succeeded.Contains(id, row, pos, context, &cost)) {
      Extra(kMemoCost);
      Spare(cost);
      return true;
    }
    // std::regex's executor builds an executor of its own for the body.
    Spare(kBacktrackLookaheadSteps - 1);
    const std::uint64_t walk_cost = WalkCost();
    if (RunLookahead(level, states_[id].alt, pos)) {
      if (successes) {
        scratch_.succeeded.Insert(id, row, pos, context,
                                  CostSince(WalkCost(), walk_cost));
      }
      return true;
    }
    scratch_.failed.Insert(id, row, pos, context,
                           CostSince(WalkCost(), walk_cost));
    return false;
  }

  bool RunLookahead(std::uint32_t level, std::uint32_t body, std::size_t pos) {
    BacktrackRunState& outer = scratch_.runs[level];
    BacktrackRunState& inner = scratch_.runs[level + 1];
    std::copy(outer.first.begin(), outer.first.end(), inner.first.begin());
    std::copy(outer.second.begin(), outer.second.end(),
              inner.second.begin());
    std::fill(inner.repeats.begin(), inner.repeats.end(), RepeatCount{0, 0});
    const std::size_t saved_sp = sp_;
    if (!Run(level + 1, body, pos)) return false;
    sp_ = saved_sp;
    for (std::size_t g = 0; g < program_.group_count; ++g) {
      if (inner.second[g] != kUnsetBound<std::size_t>) {
        outer.first[g] = inner.first[g];
        outer.second[g] = inner.second[g];
      }
    }
    return true;
  }

  // _M_search_from_first's DFS from `start` at `run_begin`. Returns whether
  // it accepted; the run's groups then hold the accepted values and the
  // frames it pushed are left above where it started.
  bool Run(std::uint32_t level, std::uint32_t start, std::size_t run_begin) {
    BacktrackRunState& run = scratch_.runs[level];
    std::size_t* const first = run.first.data();
    std::size_t* const second = run.second.data();
    RepeatCount* const repeats = run.repeats.data();
    const std::size_t base = sp_;
    std::uint32_t cur = start;
    std::size_t pos = run_begin;

    for (;;) {
      Step();
      const BacktrackState& s = states_[cur];
      switch (s.op) {
        case BacktrackOp::kMatch:
          if (pos != end_ && program_.sets[s.arg].Contains(text_[pos]) &&
              !ExitKnownToFail(cur, pos)) {
            WatchExit(cur, pos);
            ++pos;
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kAlternative:
          if (const Known known =
                  KnownFrom(level, base, cur, repeats, pos, run_begin);
              known != Known::kNothing) {
            if (known == Known::kFails) break;
            return true;  // a lookahead body that matched from here before
          }
          Push(kResumeAt, s.next, pos, 0);
          cur = s.alt;
          continue;
        case BacktrackOp::kRepeat:
          if (s.counted) {
            if (!s.negated) {
              // Every turn consumes a byte, so each later entry is at a new
              // position and admitted; only the first entry is judged.
              if (!Admits(repeats[s.arg], pos)) {
                cur = s.next;
                continue;
              }
              std::size_t stop = ScanStop(s, pos);
              // std::regex takes a turn a byte, where the scan was charged
              // a step per kBytesPerStep bytes, or one. (Until a row
              // remembers, its steps are its visits, which std::regex takes
              // too: what it takes beyond them is counted only where
              // remembering sets the two counts apart.)
              if (remembering_) {
                const std::size_t scanned = stop - pos;
                Spare(scanned -
                      std::min(scanned, scanned / kBytesPerStep + 1));
              }
              // Leaves past the entry that failed before fail again.
              if (stop != pos) {
                if (const auto* failed = FailedLeaves(s.arg, stop)) {
                  const std::size_t tried = std::max(pos, failed->low - 1);
                  Spare(stop - tried);  // a step at least for each leave
                  stop = tried;
                }
              }
              if (stop != pos) Push(kCountedGreedy, cur, pos, stop - pos - 1);
              pos = stop;
              cur = s.next;
              continue;
            }
            Push(kCountedLazy, cur, pos, 0);
            cur = s.next;
            continue;
          }
          if (const Known known =
                  KnownFrom(level, base, cur, repeats, pos, run_begin);
              known != Known::kNothing) {
            if (known == Known::kFails) break;
            return true;  // a lookahead body that matched from here before
          }
          if (!s.negated) {
            Push(kResumeAt, s.next, pos, 0);
            if (OnceMore(repeats, s.arg, pos)) {
              cur = s.alt;
              continue;
            }
            break;
          }
          Push(kResumeRepeat, cur, pos, 0);
          cur = s.next;
          continue;
        case BacktrackOp::kSubexprBegin:
          Push(kRestoreFirst, s.arg, first[s.arg], 0);
          first[s.arg] = pos;
          cur = s.next;
          continue;
        case BacktrackOp::kSubexprEnd:
          Push(kRestoreGroup, s.arg, first[s.arg], second[s.arg]);
          second[s.arg] = pos;
          cur = s.next;
          continue;
        case BacktrackOp::kLineBegin:
          // _M_at_begin without multiline: only at this run's own begin,
          // and not when a character before it is visible.
          if (pos == run_begin && !prev_avail_) {
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kLineEnd:
          if (pos == end_) {
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kWordBoundary: {
          const bool left = (pos != run_begin || prev_avail_) && pos != 0 &&
                            IsWord(pos - 1);
          const bool right = pos != end_ && IsWord(pos);
          if ((left != right) == !s.negated) {
            cur = s.next;
            continue;
          }
          break;
        }
        case BacktrackOp::kLookahead:
          if (Lookahead(level, cur, pos, run_begin) == !s.negated) {
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kBackref: {
          const std::size_t from = first[s.arg];
          const std::size_t to = second[s.arg];
          if (to == kUnsetBound<std::size_t> || from > to) break;
          const std::size_t length = to - from;
          if (length > end_ - pos) break;
          bool same = true;
          if (program_.icase) {
            for (std::size_t i = 0; i < length && same; ++i) {
              same = program_.lower[text_[from + i]] ==
                     program_.lower[text_[pos + i]];
            }
          } else {
            same = std::equal(text_ + from, text_ + to, text_ + pos);
          }
          if (!same) break;
          pos += length;
          cur = s.next;
          continue;
        }
        case BacktrackOp::kAccept:
          // _M_handle_accept: the first solution wins, but match_not_null
          // refuses an empty one at this run's begin.
          if (pos == run_begin && not_null_) break;
          if (level != 0 && remembering_ &&
              program_.remembers_lookahead_successes) {
            RememberMatchingPath(base, repeats, run_begin);
          }
          return true;
      }

      // Backtrack to the latest choice point, undoing what was recorded
      // after it.
      for (;;) {
        if (sp_ == base) return false;
        BacktrackFrame& f = frames_[sp_ - 1];
        switch (f.kind) {
          case kRestoreFirst:
            first[f.id] = f.a;
            --sp_;
            continue;
          case kRestoreGroup:
            first[f.id] = f.a;
            second[f.id] = f.b;
            --sp_;
            continue;
          case kRestoreRepeat:
            repeats[f.id] = RepeatCount{f.a, f.b};
            --sp_;
            continue;
          case kFailedFrom:
            RecordFailure(f.id, f.a, CostSince(WalkCost(), f.b), repeats,
                          run_begin);
            --sp_;
            continue;
          case kFailedFromKey:
            // The state has keys at this position already (or its row is
            // not covered): no mark to set.
            if (!FailureFollowsFromExits(program_.branch_index[f.id], f.a)) {
              scratch_.failed.Insert(
                  f.id, static_cast<std::uint32_t>(f.b >> 32), f.a,
                  static_cast<std::uint32_t>(f.b),
                  CostSince(WalkCost(), frames_[sp_ - 2].a));
            }
            sp_ -= 2;
            continue;
          case kWalkCost:  // always under a kFailedFromKey, popped with it
            --sp_;
            continue;
          case kResumeAt:
            cur = f.id;
            pos = f.a;
            --sp_;
            break;
          case kResumeRepeat: {
            const std::uint32_t id = f.id;
            pos = f.a;
            --sp_;
            Step();
            if (!OnceMore(repeats, states_[id].arg, pos)) continue;
            cur = states_[id].alt;
            break;
          }
          case kCountedGreedy: {
            // The leave one byte further on failed in full.
            const std::uint32_t slot = states_[f.id].arg;
            NoteGreedyLeaveFailed(states_[f.id], f.a + f.b + 1);
            cur = states_[f.id].next;
            pos = f.a + f.b;
            if (pos != f.a) {
              if (const auto* failed = FailedLeaves(slot, pos)) {
                const std::size_t tried = std::max(f.a, failed->low - 1);
                Spare(pos - tried);
                pos = tried;
                Step();
              }
            }
            if (pos == f.a) {
              ExitFailed(f.id, f.a);
              --sp_;
            } else {
              f.b = pos - f.a - 1;
            }
            break;
          }
          case kCountedLazy: {
            const BacktrackState& repeat = states_[f.id];
            const auto& set = program_.sets[states_[repeat.alt].arg];
            pos = f.a;
            Step();
            if (f.b == 0) {
              if (!Admits(repeats[repeat.arg], pos)) {
                --sp_;
                continue;
              }
              f.b = pos + 1;  // where the repeat was entered, plus one
            } else {
              // The leave here, past the entry, failed in full.
              NoteLazyLeaveFailed(repeat.arg, pos);
            }
            if (pos == end_ || !set.Contains(text_[pos])) {
              ExitFailed(f.id, f.b - 1);  // every turn from the entry
              --sp_;
              continue;
            }
            ++pos;
            // Leaves that failed before fail again: the turns up to the
            // last of them consumed bytes of the set when they were noted,
            // so only the byte after it remains to be read.
            if (const auto* failed = FailedLeaves(repeat.arg, pos)) {
              // A turn and a leave skipped for each byte.
              Spare(failed->high - pos);
              pos = failed->high;
              if (pos == end_ || !set.Contains(text_[pos])) {
                ExitFailed(f.id, f.b - 1);
                --sp_;
                continue;
              }
              ++pos;
            }
            f.a = pos;
            cur = repeat.next;
            break;
          }
        }
        break;
      }
    }
  }

  const BacktrackProgram& program_;
  const BacktrackState* const states_;
  const unsigned char* const text_;
  const std::size_t end_;
  const bool not_null_;
  bool prev_avail_;
  const BacktrackLimits& limits_;
  BacktrackScratch& scratch_;
  BacktrackRow& row_;
  BacktrackFrame* frames_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t max_frames_ = 0;
  std::size_t sp_ = 0;
  std::uint64_t steps_;  // charged over the row
  std::uint64_t extra_;   // of steps_, beyond the visits
  std::uint64_t spared_;  // std::regex's steps beyond the visits
  // Without backreferences, failures can be remembered (see KnownToFail).
  const bool may_remember_failures_;
  // Whether the scratch's failure memory is this row's and in use.
  bool remembering_;
  // The row's live states once built, and the steps after which they are.
  const LiveStates* live_ = nullptr;
  std::uint64_t live_after_;
  std::size_t begin_ = 0;  // the search's first start
  // The exit list last found failed in full, where and under which flags.
  struct FailedExits {
    std::uint32_t begin = BacktrackProgram::kNoExits;
    std::size_t pos = 0;
    std::uint32_t flags = 0;
  };
  FailedExits failed_exits_;
};

}  // namespace

bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     BacktrackScratch* scratch, const BacktrackLimits& limits,
                     BacktrackRow* row) {
  if (program.states.empty()) return false;  // never built
  if (begin > text.size()) begin = text.size();
  // A view without storage is an empty text.
  if (text.data() == nullptr) text = std::string_view("", 0);
  // A search that is a row of its own ends the row's memory with it, on
  // an error as well.
  struct Trim {
    BacktrackScratch& scratch;
    bool row_ends;
    ~Trim() {
      if (row_ends) EndBacktrackRow(&scratch);
    }
  } trim{*scratch, row == nullptr};
  BacktrackRow own_row;
  if (row == nullptr) row = &own_row;
  Searcher searcher(program, text, flags, limits, *scratch, *row);
  // The steps count against the row whether the search ends or throws.
  struct Count {
    BacktrackRow& row;
    const Searcher& searcher;
    ~Count() { searcher.Settle(&row); }
  } count{*row, searcher};
  return searcher.Search(begin, flags.continuous, groups);
}

void EndBacktrackRow(BacktrackScratch* scratch) {
  // A row that needed a deep stack leaves the next only kRetainedFrames of
  // it, so a thread does not keep the memory cap's worth for good after one
  // hard row. Its own searches keep it: a row of many matches that each
  // need a deep stack (a lookahead reading to the end of a long run) would
  // otherwise allocate and zero it once a match.
  if (scratch->frames.size() > kRetainedFrames) {
    std::vector<BacktrackFrame>().swap(scratch->frames);
  }
  scratch->failed.Trim(kRetainedFailures);
  scratch->succeeded.Trim(kRetainedFailures);
  scratch->live.Trim(kRetainedLiveBytes);
  if (scratch->counted.size() > kRetainedCountedNotes) {
    std::vector<CountedRepeatNotes>().swap(scratch->counted);
  }
}

BacktrackScratch& ThisThreadBacktrackScratch() {
  thread_local BacktrackScratch scratch;
  return scratch;
}

bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     const BacktrackLimits& limits) {
  return BacktrackSearch(program, text, begin, flags, groups,
                         &ThisThreadBacktrackScratch(), limits);
}

}  // namespace regex_replace_internal
}  // namespace fg
