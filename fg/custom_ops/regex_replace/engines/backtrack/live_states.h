// Which states of a backtracking program can still reach an accept from
// each position of one text, as far as the text's bytes and `$` tell: a
// walk that meets a state at a position where it is not live fails there,
// whatever its counters, groups and flags.
//
// `^` holds outside lookahead bodies only at `caret`, where the row's
// searches may start with no character visible before them. A positive
// lookahead lets the walk through only where its body is live too (a body
// that can match nowhere, as (?=y) on a row without y, leaves nothing
// before it live). Every other assertion (`\b`, `\B`, `^` in a lookahead
// body) and every negative lookahead is taken as passed, and a lookahead
// body's own end counts as an accept, so the set can only hold more states
// than can truly get through: pruning by it never drops a path that would
// match, and the search's first match and groups are the same. Programs
// with backreferences are not served (what a backreference consumes
// depends on the groups).
//
// Built in one pass from the text's end to its start, time proportional to
// positions times states. Only the states a search asks about are kept for
// every position (the branching states, where it would remember a failure,
// and the program's first state, where it tries a start); the others are
// known only while the pass is at their position, and Live takes them as
// live. Not thread-safe: one per scratch, rebuilt for each row that asks.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_LIVE_STATES_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_LIVE_STATES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fg/custom_ops/regex_replace/engines/backtrack/backtrack_program.h"

namespace fg {
namespace regex_replace_internal {

// Fills `program`'s live_from_begin, live_from, in_lookahead_body and
// live_column, which Build reads. Left empty for programs with
// backreferences.
void PrepareLiveStates(BacktrackProgram* program);

class LiveStates {
 public:
  // The most bits (positions times kept states) a row's set may take:
  // 32 MiB, two bytes a position of a 16 MiB row.
  static constexpr std::size_t kMaxBits = std::size_t{256} << 20;

  // Whether a set for `text_size` bytes of `program` stays within kMaxBits.
  static bool Fits(const BacktrackProgram& program, std::size_t text_size);

  static constexpr std::size_t kNoCaret = ~std::size_t{0};

  // Builds the set for `text` (which must Fit; no backreferences;
  // PrepareLiveStates done), with
  // `^` holding at `caret` (or kNoCaret) outside lookahead bodies.
  void Build(const BacktrackProgram& program, std::string_view text,
             std::size_t caret);

  // Where `^` was taken to hold.
  std::size_t caret() const { return caret_; }

  // Whether `state` may still reach an accept from `position`; true for a
  // state the set does not keep.
  bool Live(std::uint32_t state, std::size_t position) const {
    const std::uint32_t column = (*column_)[state];
    if (column == BacktrackProgram::kNotKept) return true;
    const std::size_t bit = position * stride_ + column;
    return (bits_[bit / 64] >> (bit % 64) & 1) != 0;
  }

  // Releases the memory when it grew beyond `keep` bytes.
  void Trim(std::size_t keep);

 private:
  std::size_t stride_ = 0;  // bits per position: one a kept state
  std::size_t caret_ = kNoCaret;
  const std::vector<std::uint32_t>* column_ = nullptr;  // the program's
  std::vector<std::uint64_t> bits_;
  // Build's: every state's bit at the position the pass is at and at the
  // one after it, its worklist, its accepts and byte matches, and the
  // states it keeps.
  std::vector<std::uint64_t> here_;
  std::vector<std::uint64_t> after_;
  std::vector<std::uint32_t> pending_;
  std::vector<std::uint32_t> seeds_;
  std::vector<std::uint32_t> kept_;
};

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_BACKTRACK_LIVE_STATES_H_
