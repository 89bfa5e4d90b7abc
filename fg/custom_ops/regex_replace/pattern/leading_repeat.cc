#include "fg/custom_ops/regex_replace/pattern/leading_repeat.h"

namespace fg {
namespace regex_replace_internal {

std::optional<ByteSet> LeadingRepeatBytes(const EcmaNode& root) {
  // Down the first items: a group's body, a sequence's first item.
  const EcmaNode* node = &root;
  while (node->kind == EcmaNode::Kind::kCapture ||
         (node->kind == EcmaNode::Kind::kConcat && !node->children.empty())) {
    node = &node->children[0];
  }
  if (node->kind != EcmaNode::Kind::kRepeat ||
      node->max != EcmaNode::kUnbounded ||
      node->children[0].kind != EcmaNode::Kind::kBytes ||
      HoldsKind(root, EcmaNode::Kind::kBackref)) {
    return std::nullopt;
  }
  return node->children[0].bytes;
}

}  // namespace regex_replace_internal
}  // namespace fg
