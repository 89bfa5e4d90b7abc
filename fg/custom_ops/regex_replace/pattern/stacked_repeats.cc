#include "fg/custom_ops/regex_replace/pattern/stacked_repeats.h"

#include <utility>
#include <vector>

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// `*`, `+` or `?`, greedy, as written without braces.
bool IsPlainGreedyQuantifier(const EcmaNode& node) {
  if (node.kind != Kind::kRepeat || !node.greedy || node.braced) return false;
  const bool star_or_plus =
      (node.min == 0 || node.min == 1) && node.max == EcmaNode::kUnbounded;
  const bool optional = node.min == 0 && node.max == 1;
  return star_or_plus || optional;
}

// One character, or a sequence of them: every match of it has the same
// width, so a run of it from a place is one run, and it captures nothing.
bool IsFixedWidthItem(const EcmaNode& node) {
  if (node.kind == Kind::kBytes) return true;
  if (node.kind != Kind::kConcat || node.children.empty()) return false;
  for (const EcmaNode& child : node.children) {
    if (child.kind != Kind::kBytes) return false;
  }
  return true;
}

// Folds the stack that starts at `node`, when it is one of at least two
// levels over a fixed-width item. The counts of the item a stack reaches
// always form a range that holds 1: `?` adds 0, `*` adds 0 and every count
// above, `+` every count above.
void FoldStackAt(EcmaNode* node) {
  int levels = 0;
  int min = 1;
  bool unbounded = false;
  const EcmaNode* level = node;
  for (; IsPlainGreedyQuantifier(*level); level = &level->children[0]) {
    ++levels;
    if (level->min == 0) min = 0;
    if (level->max == EcmaNode::kUnbounded) unbounded = true;
  }
  if (levels < 2 || !IsFixedWidthItem(*level)) return;
  EcmaNode item = *level;
  EcmaNode folded(Kind::kRepeat);
  folded.min = min;
  folded.max = unbounded ? EcmaNode::kUnbounded : 1;
  folded.greedy = true;
  folded.children.push_back(std::move(item));
  *node = std::move(folded);
}

}  // namespace

void FoldStackedRepeats(EcmaNode* root) {
  // An explicit stack: the tree may nest as deep as the parser allows.
  struct Visit {
    EcmaNode* node;
    bool inside_repeat;
  };
  std::vector<Visit> pending{{root, false}};
  while (!pending.empty()) {
    const Visit visit = pending.back();
    pending.pop_back();
    if (visit.node->kind == Kind::kRepeat && !visit.inside_repeat) {
      FoldStackAt(visit.node);
    }
    const bool inside = visit.inside_repeat || visit.node->kind == Kind::kRepeat;
    for (EcmaNode& child : visit.node->children) {
      pending.push_back({&child, inside});
    }
  }
}

}  // namespace regex_replace_internal
}  // namespace fg
