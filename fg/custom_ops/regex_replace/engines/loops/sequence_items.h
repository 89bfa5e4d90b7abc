// engines/loops/: the dedicated loops, the fastest engine, for the commonest
// pattern shapes.
//
// The items of one branch of a pattern in order, as the loops' shape
// queries read them: nested sequences (what a non-capturing group leaves in
// the tree) spliced in, and empty items, which match nothing, left out.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SEQUENCE_ITEMS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SEQUENCE_ITEMS_H_

#include <vector>

#include "fg/custom_ops/regex_replace/pattern/ecma_syntax_tree.h"

namespace fg {
namespace regex_replace_internal {

inline void AppendSequenceItems(const EcmaNode& node,
                                std::vector<const EcmaNode*>* items) {
  if (node.kind == EcmaNode::Kind::kConcat) {
    for (const EcmaNode& child : node.children) {
      AppendSequenceItems(child, items);
    }
  } else if (node.kind != EcmaNode::Kind::kEmpty) {
    items->push_back(&node);
  }
}

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_LOOPS_SEQUENCE_ITEMS_H_
