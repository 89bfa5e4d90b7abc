#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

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
