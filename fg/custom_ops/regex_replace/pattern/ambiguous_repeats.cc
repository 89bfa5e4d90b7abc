#include "fg/custom_ops/regex_replace/pattern/ambiguous_repeats.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using Kind = EcmaNode::Kind;

bool Repeatable(const EcmaNode& repeat) {
  return repeat.max == EcmaNode::kUnbounded || repeat.max > 1;
}

// The bytes a match of `node` can begin with: assertions and the empty
// text add none, a backreference any.
ByteSet FirstBytes(const EcmaNode& node) {
  ByteSet first;
  switch (node.kind) {
    case Kind::kBytes:
      return node.bytes;
    case Kind::kConcat:
      for (const EcmaNode& child : node.children) {
        first.AddAll(FirstBytes(child));
        if (!CanMatchEmpty(child)) break;
      }
      return first;
    case Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        first.AddAll(FirstBytes(child));
      }
      return first;
    case Kind::kCapture:
      return FirstBytes(node.children[0]);
    case Kind::kRepeat:
      return node.max == 0 ? first : FirstBytes(node.children[0]);
    case Kind::kBackref:
      return first.Complement();
    default:
      return first;
  }
}

// Whether inside `node`, followed by a byte of `after` (or by nothing), a
// repeat of one byte set can go on with a byte that could also follow it,
// within the body of a repeat without bound (`in_loop`).
bool SplitsAmbiguously(const EcmaNode& node, const ByteSet& after,
                       bool in_loop) {
  switch (node.kind) {
    case Kind::kConcat: {
      ByteSet follow = after;  // what may follow the child at hand
      for (auto child = node.children.rbegin(); child != node.children.rend();
           ++child) {
        if (SplitsAmbiguously(*child, follow, in_loop)) return true;
        ByteSet before = FirstBytes(*child);
        if (CanMatchEmpty(*child)) before.AddAll(follow);
        follow = before;
      }
      return false;
    }
    case Kind::kAlternation:
      for (const EcmaNode& child : node.children) {
        if (SplitsAmbiguously(child, after, in_loop)) return true;
      }
      return false;
    case Kind::kCapture:
      return SplitsAmbiguously(node.children[0], after, in_loop);
    case Kind::kRepeat: {
      if (node.max == 0) return false;
      const EcmaNode& body = node.children[0];
      if (in_loop && Repeatable(node) && body.kind == Kind::kBytes &&
          body.bytes.Intersects(after)) {
        return true;
      }
      // The body is followed by its next iteration, where there is one.
      ByteSet body_after = after;
      if (Repeatable(node)) body_after.AddAll(FirstBytes(body));
      return SplitsAmbiguously(body, body_after,
                               in_loop || node.max == EcmaNode::kUnbounded);
    }
    default:
      return false;
  }
}

}  // namespace

bool RepeatsAmbiguously(const EcmaNode& root) {
  return SplitsAmbiguously(root, ByteSet(), /*in_loop=*/false);
}

}  // namespace regex_replace_internal
}  // namespace fg
