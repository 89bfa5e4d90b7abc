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

std::size_t Stride(const BacktrackProgram& program) {
  return (program.states.size() + 63) / 64 * 64;
}

}  // namespace

void PrepareLiveStates(BacktrackProgram* program) {
  program->live_from_begin.clear();
  program->live_from.clear();
  program->in_lookahead_body.clear();
  if (program->has_backreference) return;
  const std::vector<BacktrackState>& states = program->states;
  const auto count = static_cast<std::uint32_t>(states.size());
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
    const int n = Successors(states[s], out);
    for (int i = 0; i < n; ++i) ++from_begin[out[i] + 1];
  }
  for (std::uint32_t t = 0; t < count; ++t) from_begin[t + 1] += from_begin[t];
  program->live_from.assign(from_begin[count], 0);
  std::vector<std::uint32_t> fill(from_begin.begin(), from_begin.end() - 1);
  for (std::uint32_t s = 0; s < count; ++s) {
    const int n = Successors(states[s], out);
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
  caret_ = caret;
  stride_ = Stride(program);
  const std::size_t end = text.size();
  bits_.assign((end + 1) * stride_ / 64, 0);
  for (std::size_t pos = end + 1; pos-- > 0;) {
    std::uint64_t* const live = bits_.data() + pos * stride_ / 64;
    const auto mark = [&](std::uint32_t s) {
      if ((live[s / 64] >> (s % 64) & 1) != 0) return;
      live[s / 64] |= std::uint64_t{1} << (s % 64);
      pending_.push_back(s);
    };
    pending_.clear();
    for (std::uint32_t s = 0; s < count; ++s) {
      const BacktrackState& state = states[s];
      if (state.op == BacktrackOp::kAccept) {
        mark(s);
      } else if (state.op == BacktrackOp::kMatch && pos != end &&
                 program.sets[state.arg].Contains(
                     static_cast<unsigned char>(text[pos])) &&
                 Live(state.next, pos + 1)) {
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
        mark(s);
      }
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
