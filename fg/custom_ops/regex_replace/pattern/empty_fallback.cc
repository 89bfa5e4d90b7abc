#include "fg/custom_ops/regex_replace/pattern/empty_fallback.h"

#include <utility>
#include <vector>

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// X for `node` (see the header), or nullopt. Recursion only through the
// groups around the whole pattern, which the parser already bounds.
std::optional<EcmaNode> BranchOf(const EcmaNode& node) {
  switch (node.kind) {
    case Kind::kCapture: {
      std::optional<EcmaNode> inner = BranchOf(node.children[0]);
      if (!inner) return std::nullopt;
      EcmaNode group(Kind::kCapture);
      group.index = node.index;
      group.children.push_back(std::move(*inner));
      return group;
    }
    case Kind::kAlternation: {
      // `X||` tries its first empty alternative as `X|` does.
      std::size_t kept = node.children.size();
      while (kept > 0 && node.children[kept - 1].kind == Kind::kEmpty) {
        --kept;
      }
      if (kept == node.children.size() || kept == 0) return std::nullopt;
      EcmaNode branch;
      if (kept == 1) {
        branch = node.children[0];
      } else {
        branch = EcmaNode(Kind::kAlternation);
        branch.children.assign(node.children.begin(),
                               node.children.begin() + kept);
      }
      if (CanMatchEmpty(branch)) return std::nullopt;
      return branch;
    }
    case Kind::kRepeat:
      if (node.min != 0 || node.max != 1 || !node.greedy ||
          CanMatchEmpty(node.children[0])) {
        return std::nullopt;
      }
      return node.children[0];
    default:
      return std::nullopt;
  }
}

// Whether `root` is `(?:X)*` as the header has it: greedy, unbraced (a
// braced count is built otherwise), X unable to match empty, and no
// backreference, which could read what an earlier turn captured.
bool IsChainOfBranch(const EcmaNode& root) {
  return root.kind == Kind::kRepeat && root.min == 0 &&
         root.max == EcmaNode::kUnbounded && root.greedy && !root.braced &&
         !CanMatchEmpty(root.children[0]) &&
         !HoldsKind(root, Kind::kBackref);
}

}  // namespace

std::optional<EmptyFallback> ConsumingBranch(const ParsedPattern& pattern) {
  EmptyFallback fallback;
  if (IsChainOfBranch(pattern.root)) {
    fallback.branch.root = pattern.root.children[0];
    fallback.repeated = true;
  } else {
    std::optional<EcmaNode> branch = BranchOf(pattern.root);
    if (!branch) return std::nullopt;
    fallback.branch.root = std::move(*branch);
  }
  fallback.branch.capture_count = pattern.capture_count;
  return fallback;
}

}  // namespace regex_replace_internal
}  // namespace fg
