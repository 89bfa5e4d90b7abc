// engines/std_regex/: std::regex itself, the last resort.
//
// Keeps std::regex from overflowing the calling thread's stack.
//
// libstdc++'s ECMAScript executor backtracks by recursion: a path through
// its automaton holds a few stack frames per state it passes, and a loop
// passes its states again for every character it consumes, so the stack a
// match may take grows with the text. StdRegexStackDemand bounds that
// growth from the pattern's tree; StdRegexReplaceGuarded refuses, with
// std::regex_error(error_stack), a text whose bound does not fit in what
// is left of the calling thread's stack.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STACK_GUARD_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STACK_GUARD_H_

#include <cstddef>
#include <optional>
#include <regex>
#include <string>

#include "fg/custom_ops/regex_replace/pattern/ecma_parser.h"

namespace fg {
namespace regex_replace_internal {

// Cost of one automaton state on a matching path (the executor's _M_dfs
// frame and the handler frames it calls): measured at up to 162 bytes with
// g++ 12 at -O0 to -O2 and 507 under AddressSanitizer, taken with head
// room. The stack-usage test checks it against the build at hand.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackBytesPerState = 1024;
#else
constexpr std::size_t kStackBytesPerState = 256;
#endif
// Frames around the matching (regex_replace, the iterator, the executor
// object) and a reserve for signal handlers and library calls.
constexpr std::size_t kStackReserve = 48 * 1024;

class StdRegexStackDemand {
 public:
  // The bound for the automaton libstdc++ builds from `parsed`.
  static StdRegexStackDemand ForPattern(const ParsedPattern& parsed);
  // For a pattern whose tree is not known: every text is too long.
  static StdRegexStackDemand Unbounded();

  // Upper bound of the automaton states one matching path passes on a
  // text of `length` bytes, or nullopt when it overflows size_t.
  std::optional<std::size_t> StatesFor(std::size_t length) const;
  // Stack bytes that bound takes, kStackReserve included.
  std::optional<std::size_t> BytesFor(std::size_t length) const;

 private:
  StdRegexStackDemand() = default;

  bool bounded_ = true;
  std::size_t fixed_ = 0;     // states passed once per path at most
  std::size_t per_char_ = 0;  // states passed again per character consumed
};

// Bytes of stack below the caller's frame down to the end of its thread's
// stack, or nullopt when the caller is not on its thread's stack (a fiber).
std::optional<std::size_t> RemainingStack();

// std::regex_replace(text, regex, format) when the bound of `demand` for
// text fits in the remaining stack; std::regex_error(error_stack) when not.
std::string StdRegexReplaceGuarded(const std::string& text,
                                   const std::regex& regex,
                                   const std::string& format,
                                   const StdRegexStackDemand& demand);

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_STD_REGEX_STACK_GUARD_H_
