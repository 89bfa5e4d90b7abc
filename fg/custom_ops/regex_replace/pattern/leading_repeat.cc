#include "fg/custom_ops/regex_replace/pattern/leading_repeat.h"

#include <vector>

namespace fg {
namespace regex_replace_internal {
namespace {

// Iterative: the tree may nest as deep as the parser allows.
bool HasBackreference(const EcmaNode& root) {
  std::vector<const EcmaNode*> pending = {&root};
  while (!pending.empty()) {
    const EcmaNode* node = pending.back();
    pending.pop_back();
    if (node->kind == EcmaNode::Kind::kBackref) return true;
    for (const EcmaNode& child : node->children) pending.push_back(&child);
  }
  return false;
}

}  // namespace

std::optional<ByteSet> LeadingRepeatBytes(const EcmaNode& root) {
  // Down the first items: a group's body, a sequence's first item.
  const EcmaNode* node = &root;
  for (;;) {
    if (node->kind == EcmaNode::Kind::kCapture ||
        (node->kind == EcmaNode::Kind::kConcat && !node->children.empty())) {
      node = &node->children[0];
      continue;
    }
    break;
  }
  if (node->kind != EcmaNode::Kind::kRepeat ||
      node->max != EcmaNode::kUnbounded ||
      node->children[0].kind != EcmaNode::Kind::kBytes ||
      HasBackreference(root)) {
    return std::nullopt;
  }
  return node->children[0].bytes;
}

}  // namespace regex_replace_internal
}  // namespace fg
