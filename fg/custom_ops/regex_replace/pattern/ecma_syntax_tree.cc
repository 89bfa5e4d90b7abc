#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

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
