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

}  // namespace

std::optional<ParsedPattern> ConsumingBranch(const ParsedPattern& pattern) {
  std::optional<EcmaNode> branch = BranchOf(pattern.root);
  if (!branch) return std::nullopt;
  ParsedPattern consuming;
  consuming.root = std::move(*branch);
  consuming.capture_count = pattern.capture_count;
  return consuming;
}

}  // namespace regex_replace_internal
}  // namespace fg
