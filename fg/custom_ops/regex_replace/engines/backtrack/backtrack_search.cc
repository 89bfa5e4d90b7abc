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
  kCountedGreedy,  // counted greedy repeat left via state `id`: next leave
                   // at `a` + `b`, then one byte shorter, down to `a`
  kCountedLazy,    // counted lazy repeat `id` last left at `a`; `b` is 0
                   // before its first extra turn
  // Undo records: the value to restore.
  kRestoreFirst,   // group `id` started at `a`
  kRestoreGroup,   // group `id` was [`a`, `b`)
  kRestoreRepeat,  // repeat slot `id` counted `b` entries at `a`
  // Everything tried from state `id` at `a`, with the live repeat counters
  // `b` (see LiveCounters), failed once backtracking passes this mark.
  kFailedFrom,
};

// LiveCounters packs at most two counters of slots below this, 15 bits
// each, into the low and high half of a word.
constexpr std::uint32_t kMaxRememberedSlot = (1 << 14) - 1;
constexpr std::uint32_t kTooManyLiveCounters = 0xFFFFFFFF;
// Marks a remembered failure at its run's own begin, where ^, \b and the
// refusal of an empty match see the run's begin; a free bit of the packing.
constexpr std::uint32_t kAtRunBegin = std::uint32_t{1} << 31;

constexpr std::size_t kBytesPerStep = 16;
constexpr std::size_t kRetainedFrames =
    (std::size_t{1} << 20) / sizeof(BacktrackFrame);
constexpr std::size_t kRetainedFailures = std::size_t{1} << 16;

class Searcher {
 public:
  Searcher(const BacktrackProgram& program, std::string_view text,
           BacktrackFlags flags, const BacktrackLimits& limits,
           BacktrackScratch& scratch)
      : program_(program),
        states_(program.states.data()),
        text_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(text.size()),
        not_null_(flags.not_null),
        prev_avail_(flags.prev_avail),
        limits_(limits),
        scratch_(scratch),
        may_remember_failures_(!program.has_backreference) {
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

  // _Executor::_M_search.
  bool Search(std::size_t begin, bool continuous,
              std::vector<std::size_t>* groups) {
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
        while (start != end_ && !program_.first_bytes[text_[start]]) {
          if (continuous) return false;
          ++start;
          prev_avail_ = true;
        }
        if (start == end_) return false;
      }
      steps_ = 0;
      sp_ = 0;
      scratch_.failed.Clear();
      std::fill(run.first.begin(), run.first.end(), kUnsetOffset);
      std::fill(run.second.begin(), run.second.end(), kUnsetOffset);
      if (Run(0, program_.start, start)) {
        groups->resize(2 * std::size_t{program_.group_count});
        for (std::size_t g = 0; g < program_.group_count; ++g) {
          const bool matched = run.second[g] != kUnsetOffset;
          (*groups)[2 * g] = matched ? run.first[g] : kUnsetOffset;
          (*groups)[2 * g + 1] = matched ? run.second[g] : kUnsetOffset;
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

  // A counted repeat's scan is charged by length, one step per
  // kBytesPerStep bytes, about what a state visit costs: a repeat that
  // rescans a long text over and over still meets the budget in time.
  void Charge(std::size_t steps) {
    steps_ += steps;
    if (steps_ > limits_.step_budget) {
      throw std::regex_error(std::regex_constants::error_complexity);
    }
  }

  void Step() {
    if (++steps_ > limits_.step_budget) {
      throw std::regex_error(std::regex_constants::error_complexity);
    }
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

  bool IsWord(std::size_t pos) const { return program_.word[text_[pos]]; }

  // The repeat counters that sit at `pos`, packed: the only ones that can
  // still refuse a repeat from here on, as the search never moves back.
  // kTooManyLiveCounters when they do not fit.
  std::uint32_t LiveCounters(const RepeatCount* repeats,
                             std::size_t pos) const {
    std::uint32_t packed = 0;
    int live = 0;
    for (std::uint32_t slot = 0; slot < program_.repeat_count; ++slot) {
      const RepeatCount& count = repeats[slot];
      if (count.count == 0 || count.position != pos) continue;
      if (live == 2 || slot >= kMaxRememberedSlot) {
        return kTooManyLiveCounters;
      }
      const std::uint32_t code = (slot << 1 | (count.count - 1)) + 1;
      packed |= code << (16 * live++);
    }
    return packed;
  }

  // At a branching state, once the start has cost enough steps: whether
  // the search already failed from here (then it fails at once), and if
  // not, a mark that records the failure when backtracking passes it.
  // A lookahead body's run is a search from its own begin with its own
  // counters; what it finds from a state depends on that begin only at the
  // begin itself, as positions only grow, so its failures are remembered
  // beside the outer run's, with that one bit more. Marks are left out near
  // the memory cap, so remembering never costs a row the search could
  // otherwise finish.
  bool KnownToFail(std::uint32_t state, const RepeatCount* repeats,
                   std::size_t pos, std::size_t run_begin) {
    if (!may_remember_failures_ ||
        steps_ < limits_.remember_failures_after ||
        sp_ > max_frames_ - max_frames_ / 4) {
      return false;
    }
    std::uint32_t key = LiveCounters(repeats, pos);
    if (key == kTooManyLiveCounters) return false;
    if (pos == run_begin) key |= kAtRunBegin;
    if (scratch_.failed.Contains(state, pos, key)) return true;
    Push(kFailedFrom, state, pos, key);
    return false;
  }

  // _M_lookahead: the body runs as a search of its own from `pos`, on a
  // copy of the groups and with fresh repeat counters; when it matches,
  // the groups it left matched are copied back, and no backtracking
  // undoes that copy.
  bool Lookahead(std::uint32_t level, std::uint32_t body, std::size_t pos) {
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
      if (inner.second[g] != kUnsetOffset) {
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
          if (pos != end_ && program_.sets[s.arg][text_[pos]]) {
            ++pos;
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kAlternative:
          if (KnownToFail(cur, repeats, pos, run_begin)) break;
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
              const auto& set = program_.sets[states_[s.alt].arg];
              std::size_t stop = pos;
              while (stop != end_ && set[text_[stop]]) ++stop;
              Charge((stop - pos) / kBytesPerStep);
              if (stop != pos) Push(kCountedGreedy, s.next, pos, stop - pos - 1);
              pos = stop;
              cur = s.next;
              continue;
            }
            Push(kCountedLazy, cur, pos, 0);
            cur = s.next;
            continue;
          }
          if (KnownToFail(cur, repeats, pos, run_begin)) break;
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
          if (Lookahead(level, s.alt, pos) == !s.negated) {
            cur = s.next;
            continue;
          }
          break;
        case BacktrackOp::kBackref: {
          const std::size_t from = first[s.arg];
          const std::size_t to = second[s.arg];
          if (to == kUnsetOffset || from > to) break;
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
            scratch_.failed.Insert(f.id, f.a, static_cast<std::uint32_t>(f.b));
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
          case kCountedGreedy:
            cur = f.id;
            pos = f.a + f.b;
            if (f.b == 0) {
              --sp_;
            } else {
              --f.b;
            }
            break;
          case kCountedLazy: {
            const BacktrackState& repeat = states_[f.id];
            pos = f.a;
            Step();
            if (f.b == 0) {
              if (!Admits(repeats[repeat.arg], pos)) {
                --sp_;
                continue;
              }
              f.b = 1;
            }
            if (pos == end_ ||
                !program_.sets[states_[repeat.alt].arg][text_[pos]]) {
              --sp_;
              continue;
            }
            f.a = ++pos;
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
  BacktrackFrame* frames_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t max_frames_ = 0;
  std::size_t sp_ = 0;
  std::uint64_t steps_ = 0;
  // Without backreferences, failures can be remembered (see KnownToFail).
  const bool may_remember_failures_;
};

}  // namespace

bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     BacktrackScratch* scratch, const BacktrackLimits& limits) {
  if (program.states.empty()) return false;  // never built
  if (begin > text.size()) begin = text.size();
  // A view without storage is an empty text.
  if (text.data() == nullptr) text = std::string_view("", 0);
  // A search that needed a deep stack leaves it to the next only up to
  // kRetainedFrames, so a thread does not keep the memory cap's worth for
  // good after one hard row; on an error as well.
  struct Trim {
    BacktrackScratch& scratch;
    ~Trim() {
      if (scratch.frames.size() > kRetainedFrames) {
        std::vector<BacktrackFrame>().swap(scratch.frames);
      }
      scratch.failed.Trim(kRetainedFailures);
    }
  } trim{*scratch};
  Searcher searcher(program, text, flags, limits, *scratch);
  return searcher.Search(begin, flags.continuous, groups);
}

bool BacktrackSearch(const BacktrackProgram& program, std::string_view text,
                     std::size_t begin, BacktrackFlags flags,
                     std::vector<std::size_t>* groups,
                     const BacktrackLimits& limits) {
  thread_local BacktrackScratch scratch;
  return BacktrackSearch(program, text, begin, flags, groups, &scratch,
                         limits);
}

}  // namespace regex_replace_internal
}  // namespace fg
