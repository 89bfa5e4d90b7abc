#include "fg/custom_ops/regex_replace/engines/std_regex/stack_guard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// Counts saturate here; any bound that large refuses every text anyway.
constexpr std::size_t kHuge = std::size_t{1} << 48;

std::size_t Add(std::size_t a, std::size_t b) { return std::min(kHuge, a + b); }
std::size_t Mul(std::size_t a, std::size_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kHuge / b ? kHuge : a * b;
}

// What the automaton libstdc++ builds for a subtree looks like, counting
// the states a path can pass (its placeholder states are skipped).
struct Shape {
  std::size_t states = 0;       // all states, repetitions unrolled
  std::size_t loop_states = 0;  // states inside unbounded loops
  std::size_t repeats = 0;      // the repeat states among them
  bool empty_loop = false;      // a loop whose body can match empty
  int lookahead_depth = 0;      // lookaheads nested in lookaheads
};

Shape ShapeOf(const EcmaNode& node) {
  Shape shape;
  for (const EcmaNode& child : node.children) {
    const Shape c = ShapeOf(child);
    shape.states = Add(shape.states, c.states);
    shape.loop_states = Add(shape.loop_states, c.loop_states);
    shape.repeats = Add(shape.repeats, c.repeats);
    shape.empty_loop = shape.empty_loop || c.empty_loop;
    shape.lookahead_depth = std::max(shape.lookahead_depth, c.lookahead_depth);
  }
  switch (node.kind) {
    case Kind::kEmpty:
    case Kind::kConcat:
      break;
    case Kind::kAlternation:  // one branching state per '|'
      shape.states = Add(shape.states, node.children.size() - 1);
      break;
    case Kind::kCapture:  // begin and end of the group
      shape.states = Add(shape.states, 2);
      break;
    case Kind::kLookahead:  // the assertion and the sub-automaton's accept
      shape.states = Add(shape.states, 2);
      shape.lookahead_depth += 1;
      break;
    case Kind::kRepeat: {
      const Shape body = shape;
      const std::size_t min = node.min;
      if (node.max == EcmaNode::kUnbounded) {
        // min copies, then a looping copy behind a repeat state.
        const std::size_t loop = Add(body.states, 1);
        shape.states = Add(Mul(min, body.states), loop);
        shape.loop_states = Add(Mul(min, body.loop_states), loop);
        shape.repeats = Add(Mul(min, body.repeats), Add(body.repeats, 1));
        shape.empty_loop = body.empty_loop || CanMatchEmpty(node.children[0]);
      } else {
        // min copies, then max - min optional copies behind repeat states.
        const std::size_t optional = node.max - node.min;
        shape.states =
            Add(Mul(min, body.states), Mul(optional, Add(body.states, 1)));
        shape.loop_states = Mul(node.max, body.loop_states);
        shape.repeats =
            Add(Mul(min, body.repeats), Mul(optional, Add(body.repeats, 1)));
      }
      break;
    }
    default:  // characters, backreferences, assertions: one state
      shape.states = Add(shape.states, 1);
      break;
  }
  return shape;
}

struct ThreadStackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};

// The calling thread's stack, looked up once per thread: for the main
// thread glibc reads /proc/self/maps to answer.
bool LookUpThreadStack(ThreadStackBounds* bounds) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
  void* address = nullptr;
  std::size_t size = 0;
  const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  bounds->low = reinterpret_cast<std::uintptr_t>(address);
  bounds->high = bounds->low + size;
  return true;
}

}  // namespace

StdRegexStackDemand StdRegexStackDemand::ForPattern(
    const ParsedPattern& parsed) {
  const Shape shape = ShapeOf(parsed.root);
  // Group 0's begin and end and the accepting state.
  const std::size_t states = Add(shape.states, 3);
  StdRegexStackDemand demand;
  if (shape.empty_loop) {
    // A repeat state may be passed twice at one position, and between two
    // passes of repeat states a path is free of cycles.
    const std::size_t per_position = Mul(states, Add(Mul(2, shape.repeats), 1));
    demand.fixed_ = per_position;
    demand.per_char_ = per_position;
  } else {
    // A state outside every loop lies on no cycle; one inside a loop can
    // only come round again after its loop consumed a character.
    demand.fixed_ = states;
    demand.per_char_ = shape.loop_states;
  }
  // A lookahead runs a nested executor on top of the current path.
  const std::size_t nesting = shape.lookahead_depth + 1;
  demand.fixed_ = Mul(demand.fixed_, nesting);
  demand.per_char_ = Mul(demand.per_char_, nesting);
  return demand;
}

StdRegexStackDemand StdRegexStackDemand::Unbounded() {
  StdRegexStackDemand demand;
  demand.bounded_ = false;
  return demand;
}

std::optional<std::size_t> StdRegexStackDemand::StatesFor(
    std::size_t length) const {
  if (!bounded_) return std::nullopt;
  const std::size_t states = Add(fixed_, Mul(per_char_, Add(length, 1)));
  if (states >= kHuge) return std::nullopt;
  return states;
}

std::optional<std::size_t> StdRegexStackDemand::BytesFor(
    std::size_t length) const {
  const std::optional<std::size_t> states = StatesFor(length);
  if (!states) return std::nullopt;
  return Add(Mul(*states, kStackBytesPerState), kStackReserve);
}

std::optional<std::size_t> RemainingStack() {
  static thread_local ThreadStackBounds bounds;
  const auto here =
      reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here <= bounds.low || here > bounds.high) {
    if (!LookUpThreadStack(&bounds) || here <= bounds.low ||
        here > bounds.high) {
      return std::nullopt;
    }
  }
  return here - bounds.low;
}

std::string StdRegexReplaceGuarded(const std::string& text,
                                   const std::regex& regex,
                                   const std::string& format,
                                   const StdRegexStackDemand& demand) {
  const std::optional<std::size_t> needed = demand.BytesFor(text.size());
  const std::optional<std::size_t> remaining = RemainingStack();
  if (!needed || !remaining || *needed > *remaining) {
    throw std::regex_error(std::regex_constants::error_stack);
  }
  return std::regex_replace(text, regex, format);
}

}  // namespace regex_replace_internal
}  // namespace fg
