#include "fg/custom_ops/regex_replace/engines/backtrack/live_states.h"

#include <algorithm>

namespace fg {
namespace regex_replace_internal {
namespace {

// The states `state` moves on to without consuming a byte, as the walk
// may take them: both ways of a choice (a counted repeat's turn included,
// whose kMatch consumes), and past every assertion and lookahead.
int Successors(const BacktrackState& state, std::uint32_t out[2]) {
  switch (state.op) {
    case BacktrackOp::kMatch:
    case BacktrackOp::kAccept:
    case BacktrackOp::kBackref:
      return 0;
    case BacktrackOp::kAlternative:
    case BacktrackOp::kRepeat:
      out[0] = state.alt;
      out[1] = state.next;
      return 2;
    default:
      out[0] = state.next;
      return 1;
  }
}

bool IsPositiveLookahead(const BacktrackState& state) {
  return state.op == BacktrackOp::kLookahead && !state.negated;
}

// The states whose liveness at a position makes `state` live there: its
// successors, and for a positive lookahead its body's first state as
// well, since the walk gets past it only where the body can match. A
// negative lookahead is taken as passed: a body that cannot match lets it
// through.
int LiveInputs(const BacktrackState& state, std::uint32_t out[2]) {
  if (IsPositiveLookahead(state)) {
    out[0] = state.alt;
    out[1] = state.next;
    return 2;
  }
  return Successors(state, out);
}

// Bits a position takes: one a kept state.
std::size_t Stride(const BacktrackProgram& program) {
  return program.live_columns;
}

bool Test(const std::vector<std::uint64_t>& bits, std::uint32_t s) {
  return (bits[s / 64] >> (s % 64) & 1) != 0;
}

}  // namespace

void PrepareLiveStates(BacktrackProgram* program) {
  program->live_from_begin.clear();
  program->live_from.clear();
  program->in_lookahead_body.clear();
  program->live_column.clear();
  program->live_columns = 0;
  if (program->walks_in_full) return;
  const std::vector<BacktrackState>& states = program->states;
  const auto count = static_cast<std::uint32_t>(states.size());
  // The states a search asks about: where it may remember a failure, and
  // where it tries a start.
  program->live_column.assign(count, BacktrackProgram::kNotKept);
  for (std::uint32_t s = 0; s < count; ++s) {
    if (program->branch_index[s] != BacktrackProgram::kNotBranching ||
        s == program->start) {
      program->live_column[s] = program->live_columns++;
    }
  }
  // A lookahead body runs from wherever the lookahead is met, and its ^
  // holds at that position in a search's first run: taken as passed.
  std::vector<bool>& in_body = program->in_lookahead_body;
  in_body.assign(count, false);
  std::vector<std::uint32_t> pending;
  for (std::uint32_t s = 0; s < count; ++s) {
    if (states[s].op == BacktrackOp::kLookahead) pending.push_back(states[s].alt);
  }
  std::uint32_t out[2];
  while (!pending.empty()) {
    const std::uint32_t s = pending.back();
    pending.pop_back();
    if (in_body[s]) continue;
    in_body[s] = true;
    const BacktrackState& state = states[s];
    if (state.op == BacktrackOp::kMatch) pending.push_back(state.next);
    if (state.op == BacktrackOp::kLookahead) pending.push_back(state.alt);
    const int n = Successors(state, out);
    for (int i = 0; i < n; ++i) pending.push_back(out[i]);
  }
  std::vector<std::uint32_t>& from_begin = program->live_from_begin;
  from_begin.assign(count + 1, 0);
  for (std::uint32_t s = 0; s < count; ++s) {
    const int n = LiveInputs(states[s], out);
    for (int i = 0; i < n; ++i) ++from_begin[out[i] + 1];
  }
  for (std::uint32_t t = 0; t < count; ++t) from_begin[t + 1] += from_begin[t];
  program->live_from.assign(from_begin[count], 0);
  std::vector<std::uint32_t> fill(from_begin.begin(), from_begin.end() - 1);
  for (std::uint32_t s = 0; s < count; ++s) {
    const int n = LiveInputs(states[s], out);
    for (int i = 0; i < n; ++i) program->live_from[fill[out[i]]++] = s;
  }
}

bool LiveStates::Fits(const BacktrackProgram& program, std::size_t text_size) {
  const std::size_t stride = Stride(program);
  return stride != 0 && text_size < kMaxBits / stride;
}

void LiveStates::Build(const BacktrackProgram& program, std::string_view text,
                       std::size_t caret) {
  const std::vector<BacktrackState>& states = program.states;
  const auto count = static_cast<std::uint32_t>(states.size());
  const std::vector<std::uint32_t>& from_begin = program.live_from_begin;
  const std::vector<std::uint32_t>& from = program.live_from;
  const std::vector<bool>& in_body = program.in_lookahead_body;
  const std::vector<std::uint32_t>& column = program.live_column;
  caret_ = caret;
  stride_ = Stride(program);
  column_ = &column;
  const std::size_t end = text.size();
  bits_.assign(((end + 1) * stride_ + 63) / 64, 0);
  const std::size_t words = (count + 63) / 64;
  here_.assign(words, 0);
  after_.assign(words, 0);
  // Only accepts and byte matches turn live on their own; every other
  // state through them.
  seeds_.clear();
  kept_.clear();
  for (std::uint32_t s = 0; s < count; ++s) {
    const BacktrackOp op = states[s].op;
    if (op == BacktrackOp::kAccept || op == BacktrackOp::kMatch) {
      seeds_.push_back(s);
    }
    if (column[s] != BacktrackProgram::kNotKept) kept_.push_back(s);
  }
  for (std::size_t pos = end + 1; pos-- > 0;) {
    here_.swap(after_);
    std::fill(here_.begin(), here_.end(), 0);
    const auto mark = [&](std::uint32_t s) {
      if (Test(here_, s)) return;
      here_[s / 64] |= std::uint64_t{1} << (s % 64);
      pending_.push_back(s);
    };
    pending_.clear();
    for (const std::uint32_t s : seeds_) {
      const BacktrackState& state = states[s];
      if (state.op == BacktrackOp::kAccept) {
        mark(s);
      } else if (pos != end &&
                 program.sets[state.arg].Contains(
                     static_cast<unsigned char>(text[pos])) &&
                 Test(after_, state.next)) {
        mark(s);
      }
    }
    while (!pending_.empty()) {
      const std::uint32_t t = pending_.back();
      pending_.pop_back();
      for (std::uint32_t i = from_begin[t]; i != from_begin[t + 1]; ++i) {
        const std::uint32_t s = from[i];
        // $ lets the walk through at the text's end alone, ^ at the caret.
        if (states[s].op == BacktrackOp::kLineEnd && pos != end) continue;
        if (states[s].op == BacktrackOp::kLineBegin && pos != caret &&
            !in_body[s]) {
          continue;
        }
        // A positive lookahead waits for both its body and what follows
        // it; the second of the two to turn live marks it.
        if (IsPositiveLookahead(states[s]) &&
            !(Test(here_, states[s].alt) && Test(here_, states[s].next))) {
          continue;
        }
        mark(s);
      }
    }
    const std::size_t first_bit = pos * stride_;
    for (const std::uint32_t s : kept_) {
      if (!Test(here_, s)) continue;
      const std::size_t bit = first_bit + column[s];
      bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
}

void LiveStates::Trim(std::size_t keep) {
  if (bits_.size() * sizeof(std::uint64_t) > keep) {
    std::vector<std::uint64_t>().swap(bits_);
  }
}

}  // namespace regex_replace_internal
}  // namespace fg
