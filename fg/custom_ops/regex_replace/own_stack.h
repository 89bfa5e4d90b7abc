// Running deep recursion on a stack of the library's own.
//
// Reading a pattern recurses as deep as the pattern nests, and std::regex's
// compiler, which validates every pattern, recurses once per item of a
// sequence: a 1,000-character literal takes it past a 64 KiB thread stack,
// a 3,000-character one past 256 KiB. Host threads with small stacks would
// crash in Initialize on patterns that a thread with a larger stack reads
// at once. CallOnOwnStack runs such work on a stack mapped for the call,
// so how deep it may recurse no longer depends on the caller's thread.
//
// Guarantees: `work` runs exactly once, on the calling thread, to its end;
// whatever it throws is rethrown to the caller. The stack is reserved, not
// committed (only the pages the work touches take memory), has a guard page
// below it, and is unmapped before the call returns. Where the stack cannot
// be mapped, `work` runs on the caller's own stack instead.
// Does not: make unbounded recursion safe (the stack is large, not
// infinite), or let `work` switch threads or contexts itself.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_OWN_STACK_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_OWN_STACK_H_

#include <cstddef>
#include <functional>

namespace fg {
namespace regex_replace_internal {

// The stack CallOnOwnStack provides: room for the deepest patterns
// std::regex compiles (its 100,000-state limit bounds a sequence's length)
// with the parser's and the engines' builders' recursion besides.
constexpr std::size_t kOwnStackBytes = std::size_t{256} << 20;

void CallOnOwnStack(const std::function<void()>& work);

// Whether at least `bytes` of the calling thread's stack lie below the
// caller's frame. False where that cannot be told: the caller runs on a
// stack that is not its thread's own (a fiber, a coroutine), or the
// thread's bounds cannot be read. The main thread counts as holding them
// unless its stack limit is smaller: its stack grows on demand up to that
// limit, and reading its bounds would parse /proc. About a microsecond.
bool CallerStackHolds(std::size_t bytes);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_OWN_STACK_H_
