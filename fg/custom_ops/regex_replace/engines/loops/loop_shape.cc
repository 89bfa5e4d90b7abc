/*
 * Reads a pattern's syntax tree into a LoopShape, or refuses it. RecognizeShape splits the root
 * into one or two branches. ReadBranch flattens each branch into items and peels a leading '^' and
 * a trailing '$'. What is left must be one repeated atom, or a sequence of atoms that may end in a
 * greedy unbounded run. Acceptable then judges the branches together. The text overload parses the
 * pattern first and returns nullopt when parsing fails.
 */
#include "fg/custom_ops/regex_replace/engines/loops/loop_shape.h"

#include <memory>
#include <regex>
#include <utility>

#include "fg/custom_ops/regex_replace/engines/loops/sequence_items.h"
#include "fg/custom_ops/regex_replace/pattern/read_pattern.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// Only a quantifier placed directly over a single byte-set atom counts, so a repeated group does
// not.
bool IsRepeatedAtom(const EcmaNode& node) {
  return node.kind == Kind::kRepeat &&
         node.children[0].kind == Kind::kBytes;
}

// One branch: an optional '^', then one repeated atom or a sequence of
// atoms, then an optional '$'.
bool ReadBranch(const EcmaNode& node, ShapeBranch* branch) {
  std::vector<const EcmaNode*> items;
  AppendSequenceItems(node, &items);
  size_t first = 0;
  size_t last = items.size();
  if (first < last && items[first]->kind == Kind::kLineBegin) {
    branch->at_begin = true;
    ++first;
  }
  if (first < last && items[last - 1]->kind == Kind::kLineEnd) {
    branch->at_end = true;
    --last;
  }
  // For "^\s+", peeling '^' leaves exactly one item, the repeat, so a repeated branch may also be
  // anchored.
  if (last - first == 1 && IsRepeatedAtom(*items[first])) {
    const EcmaNode& repeat = *items[first];
    branch->repeated = true;
    branch->atom = ByteTable(repeat.children[0].bytes);
    branch->min_count = static_cast<size_t>(repeat.min);
    branch->max_count = repeat.max == EcmaNode::kUnbounded
                            ? ShapeBranch::kNoMaximum
                            : static_cast<size_t>(repeat.max);
    branch->lazy = !repeat.greedy;
    return true;
  }
  // For "#\d+", the '#' keeps first + 1 < last true. A lazy or bounded trailing repeat is not
  // taken here; it reaches the loop below, fails the kBytes test and refuses the branch.
  if (first + 1 < last && !branch->anchored() &&
      IsRepeatedAtom(*items[last - 1]) && items[last - 1]->greedy &&
      items[last - 1]->max == EcmaNode::kUnbounded) {
    const EcmaNode& repeat = *items[last - 1];
    branch->run_after = true;
    branch->atom = ByteTable(repeat.children[0].bytes);
    branch->min_count = static_cast<size_t>(repeat.min);
    branch->max_count = ShapeBranch::kNoMaximum;
    --last;
  }
  // Any leftover item that is not a plain atom (a group, an assertion, a repeat) refuses the whole
  // branch.
  for (size_t i = first; i < last; ++i) {
    if (items[i]->kind != Kind::kBytes) return false;
    branch->sequence.emplace_back(items[i]->bytes);
  }
  return true;
}

bool Acceptable(const LoopShape& shape) {
  if (shape.branches.size() > 2) return false;
  // Two branches pass only when both are anchored and neither ends in a run.
  if (shape.branches.size() == 2) {
    return shape.branches[0].anchored() && shape.branches[1].anchored() &&
           !shape.branches[0].run_after && !shape.branches[1].run_after;
  }
  const ShapeBranch& only = shape.branches[0];
  // An unanchored empty pattern matches between every byte; not worth a loop.
  return only.anchored() || only.repeated || !only.sequence.empty();
}

}  // namespace

std::optional<LoopShape> RecognizeShape(const EcmaNode& root) {
  LoopShape shape;
  if (root.kind == Kind::kAlternation) {
    if (root.children.size() > 2) return std::nullopt;
    for (const EcmaNode& child : root.children) {
      ShapeBranch branch;
      if (!ReadBranch(child, &branch)) return std::nullopt;
      shape.branches.push_back(std::move(branch));
    }
  } else {
    ShapeBranch branch;
    if (!ReadBranch(root, &branch)) return std::nullopt;
    shape.branches.push_back(std::move(branch));
  }
  // The lone-branch check rejects an unanchored empty pattern such as "(?:)".
  if (!Acceptable(shape)) return std::nullopt;
  return shape;
}

std::optional<LoopShape> RecognizeShape(const std::string& pattern,
                                           bool icase,
                                           const std::locale& locale) {
  const auto read = ReadParsedPatternOrNull(pattern, icase, locale);
  if (read == nullptr) return std::nullopt;
  return RecognizeShape(read->parsed->root);
}

}  // namespace regex_replace_internal
}  // namespace fg
