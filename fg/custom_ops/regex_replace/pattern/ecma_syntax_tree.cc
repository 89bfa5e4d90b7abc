#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace fg {
namespace regex_replace_internal {

EcmaNode::~EcmaNode() {
  if (children.empty()) return;
  // Every node moved into `pending` is destroyed only once its own
  // children have been moved out, so no destructor here recurses.
  std::vector<EcmaNode> pending = std::move(children);
  try {
    while (!pending.empty()) {
      std::vector<EcmaNode> grandchildren = std::move(pending.back().children);
      pending.pop_back();
      for (EcmaNode& node : grandchildren) pending.push_back(std::move(node));
    }
  } catch (const std::bad_alloc&) {
    // Out of memory for the list: what is left is destroyed recursively,
    // as any tree would be.
  }
}

bool HoldsKind(const EcmaNode& root, EcmaNode::Kind kind) {
  std::vector<const EcmaNode*> pending = {&root};
  while (!pending.empty()) {
    const EcmaNode* node = pending.back();
    pending.pop_back();
    if (node->kind == kind) return true;
    for (const EcmaNode& child : node->children) pending.push_back(&child);
  }
  return false;
}

std::size_t ShortestMatchLength(const EcmaNode& node, std::size_t cap) {
  switch (node.kind) {
    case EcmaNode::Kind::kBytes:
      return std::min<std::size_t>(1, cap);
    case EcmaNode::Kind::kConcat: {
      std::size_t length = 0;
      for (const EcmaNode& child : node.children) {
        length += ShortestMatchLength(child, cap - length);
        if (length == cap) break;
      }
      return length;
    }
    case EcmaNode::Kind::kAlternation: {
      std::size_t length = cap;
      for (const EcmaNode& child : node.children) {
        length = std::min(length, ShortestMatchLength(child, length));
      }
      return length;
    }
    case EcmaNode::Kind::kCapture:
      return ShortestMatchLength(node.children[0], cap);
    case EcmaNode::Kind::kRepeat: {
      if (node.min <= 0) return 0;
      const std::size_t turns = static_cast<std::size_t>(node.min);
      const std::size_t body = ShortestMatchLength(node.children[0], cap);
      if (body == 0) return 0;
      // body * turns, without overflow: at least cap once turns reach
      // cap / body rounded up.
      return turns > (cap - 1) / body ? cap : body * turns;
    }
    default:
      return 0;
  }
}

bool CanMatchEmpty(const EcmaNode& node) {
  switch (node.kind) {
    case EcmaNode::Kind::kBytes:
      return false;
    case EcmaNode::Kind::kConcat:
      for (const EcmaNode& child : node.children) {
        if (!CanMatchEmpty(child)) return false;
      }
      return true;
    case EcmaNode::Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        if (CanMatchEmpty(child)) return true;
      }
      return false;
    case EcmaNode::Kind::kCapture:
      return CanMatchEmpty(node.children[0]);
    case EcmaNode::Kind::kRepeat:
      return node.min == 0 || CanMatchEmpty(node.children[0]);
    default:
      return true;
  }
}

}  // namespace regex_replace_internal
}  // namespace fg
