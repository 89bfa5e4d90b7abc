#include "fg/custom_ops/regex_replace/engines/loops/literal_set_shape.h"

#include <utility>

#include "fg/custom_ops/regex_replace/engines/loops/sequence_items.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

// The assertion bit of `node`, or 0 when it is no assertion this shape takes.
unsigned AssertionOf(const EcmaNode& node) {
  switch (node.kind) {
    case Kind::kLineBegin:
      return kAssertLineBegin;
    case Kind::kLineEnd:
      return kAssertLineEnd;
    case Kind::kWordBoundary:
      return node.negated ? kAssertNotWordBoundary : kAssertWordBoundary;
    default:
      return 0;
  }
}

class Reader {
 public:
  explicit Reader(LiteralSetShape* shape) : shape_(*shape) {}

  // Appends the alternatives of `node`, each with the assertions `before`
  // and `after` that enclose it. A capturing group is taken only while
  // `group_allowed`, which holds for the pattern as a whole.
  bool Read(const EcmaNode& node, unsigned before, unsigned after,
            bool group_allowed) {
    if (node.kind == Kind::kAlternation) {
      for (const EcmaNode& child : node.children) {
        if (!Read(child, before, after, false)) return false;
      }
      return true;
    }
    std::vector<const EcmaNode*> items;
    AppendSequenceItems(node, &items);
    size_t first = 0;
    size_t last = items.size();
    while (first < last && AssertionOf(*items[first]) != 0) {
      before |= AssertionOf(*items[first++]);
    }
    while (first < last && AssertionOf(*items[last - 1]) != 0) {
      after |= AssertionOf(*items[--last]);
    }
    if (last - first == 1 && items[first]->kind == Kind::kAlternation) {
      return Read(*items[first], before, after, false);
    }
    if (last - first == 1 && items[first]->kind == Kind::kCapture) {
      if (!group_allowed) return false;
      shape_.captured = true;
      return Read(items[first]->children[0], before, after, false);
    }
    LiteralAlternative alternative;
    for (size_t i = first; i < last; ++i) {
      if (items[i]->kind != Kind::kBytes) return false;
      alternative.bytes.push_back(items[i]->bytes);
    }
    // An empty alternative's assertions all hold at one position: its start.
    alternative.before = alternative.bytes.empty() ? before | after : before;
    alternative.after = alternative.bytes.empty() ? 0 : after;
    shape_.alternatives.push_back(std::move(alternative));
    return true;
  }

 private:
  LiteralSetShape& shape_;
};

}  // namespace

std::optional<LiteralSetShape> RecognizeLiteralSet(
    const ParsedPattern& pattern) {
  LiteralSetShape shape;
  if (!Reader(&shape).Read(pattern.root, 0, 0, /*group_allowed=*/true)) {
    return std::nullopt;
  }
  // The one group must be the one the reader took: no other group exists.
  if (pattern.capture_count != (shape.captured ? 1u : 0u)) return std::nullopt;
  return shape;
}

}  // namespace regex_replace_internal
}  // namespace fg
