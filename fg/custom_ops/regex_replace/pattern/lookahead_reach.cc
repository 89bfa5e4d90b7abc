#include "fg/custom_ops/regex_replace/pattern/lookahead_reach.h"

#include <vector>

namespace fg {
namespace regex_replace_internal {
namespace {

// A node as the walk meets it: `turns` is 0 outside every lookahead body,
// else the turns in all of the repeats it lies under within the body
// (saturating past `many_turns`).
struct Pending {
  const EcmaNode* node;
  std::size_t turns;
};

std::size_t TurnsUnder(const EcmaNode& repeat, std::size_t turns,
                       std::size_t many_turns) {
  if (repeat.max == EcmaNode::kUnbounded) return many_turns + 1;
  const auto max = static_cast<std::size_t>(repeat.max);
  if (max != 0 && turns > many_turns / max) return many_turns + 1;
  return turns * max;
}

// Iterative: the tree may nest as deep as the parser allows.
std::optional<ByteSet> ReachBytes(const EcmaNode& root, std::size_t many_turns,
                                  std::size_t root_turns) {
  ByteSet reach;
  std::vector<Pending> pending = {{&root, root_turns}};
  while (!pending.empty()) {
    const Pending at = pending.back();
    pending.pop_back();
    const EcmaNode& node = *at.node;
    std::size_t turns = at.turns;
    switch (node.kind) {
      case EcmaNode::Kind::kLookahead:
        if (turns == 0) turns = 1;  // a body of its own
        break;
      case EcmaNode::Kind::kRepeat:
        if (turns != 0) turns = TurnsUnder(node, turns, many_turns);
        break;
      case EcmaNode::Kind::kBytes:
        if (turns > many_turns) reach.AddAll(node.bytes);
        break;
      case EcmaNode::Kind::kBackref:
        // As long as the group it reads, which may be long.
        if (turns != 0) reach = ByteSet().Complement();
        break;
      default:
        break;
    }
    for (const EcmaNode& child : node.children) {
      pending.push_back({&child, turns});
    }
  }
  if (reach.Empty()) return std::nullopt;
  return reach;
}

}  // namespace

std::optional<ByteSet> LookaheadReachBytes(const EcmaNode& root,
                                           std::size_t many_turns) {
  return ReachBytes(root, many_turns, /*root_turns=*/0);
}

std::optional<ByteSet> FarReachBytes(const EcmaNode& root,
                                     std::size_t many_turns) {
  const bool whole = HoldsKind(root, EcmaNode::Kind::kLookahead) &&
                     !HoldsKind(root, EcmaNode::Kind::kBackref);
  return ReachBytes(root, many_turns, whole ? 1 : 0);
}

}  // namespace regex_replace_internal
}  // namespace fg
