// engines/common/: what the engines share, whatever they match with: the
// result buffer and the walk over a text's matches, the limits, byte sets
// and their vector tests, the search for the literal every match contains.
//
// Every limit an engine puts on one row, or on what it builds for one
// pattern, and every threshold at which an engine starts searching for the
// literal every match contains. Engines take them from here only, so that
// two engines never disagree on a limit that means the same thing.
//
// A row limit ends a match with std::regex_error (error_complexity for
// work, error_stack for memory); a build limit leaves the pattern to the
// next engine in ChooseEngine's order. Neither changes a result that is
// given: only whether one is.
#ifndef FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LIMITS_H_
#define FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace fg {
namespace regex_replace_internal {

// ---------------------------------------------------------------------------
// Per row.

// Backtracking state, in bytes, one match may hold: the backtracking
// matcher's stack of choices, PCRE2's interpreter frames alike.
constexpr std::size_t kBacktrackMemoryLimit = std::size_t{64} << 20;

// The backtracking matcher's steps per row, over every start position of
// every search of its walk. The search visits states at about std::regex's
// own pace (both run (a+)+$ on 22 a's and a b, 2^22 paths, in 0.23 s;
// about 280 million states a second on a 2-core x86-64) and never more of
// them than std::regex does. A row is refused once both its own work (the
// visits, with what remembering failures costs beyond them) and the steps
// std::regex would take on it at least pass this: so only rows
// std::regex_replace itself takes longer on are stopped, and they are
// stopped within about a second.
constexpr std::uint64_t kBacktrackStepBudget = 280'000'000;

// What the backtracking matcher charges a lookahead's body run, in steps:
// std::regex's executor builds an executor of its own for the body and
// copies the groups into it, which takes as long as about 50 of its steps
// ((?=y) and x(?=y) on 1 MB of x's: 180-240 ns a position, 3 or 4 steps
// and a lookahead each); counting fewer keeps the budget a bound on
// std::regex's own time.
constexpr std::uint64_t kBacktrackLookaheadSteps = 32;

// Steps in a row after which the backtracking matcher's searches remember
// the states they failed from (programs without backreferences): the few
// rows that get there end in time polynomial in their length.
constexpr std::uint64_t kRememberFailuresAfter = std::uint64_t{1} << 16;

// A row's live states (engines/backtrack/live_states.h: which states can
// still reach an accept from each position) are built once the row's steps
// pass this many eighths of its positions times the program's states: rows
// whose walks are short never pay for them, and the rows that do are those
// a walk would spend long on. A step of a remembering walk costs several
// times what a state at a position costs the build, so a row pays for
// them at most a few times what it had walked.
constexpr std::uint64_t kLiveStatesAfterEighths = 1;

// Lookaheads nested inside one another that the backtracking matcher runs
// on the calling thread's stack: its search recurses once per level, a few
// hundred bytes each, so this many fit in about 16 KiB. Rows of deeper nests
// run on a stack of the operator's own (own_stack.h).
constexpr std::uint32_t kLookaheadsOnCallerStack = 24;

// PCRE2's backtracking steps per match before it gives up (PCRE2's own
// default, stated so it cannot drift). PCRE2 counts them afresh at each
// start position; where the backtracking matcher stands behind it, a long
// row's starts get a share of one row allowance instead (pcre_rewriter.cc). A row PCRE2 gives up on goes to the
// backtracking matcher, whose budget above has the last word.
constexpr std::uint32_t kPcre2MatchLimit = 10'000'000;
// About a third of a second of PCRE2's work, shared out between a long
// row's start positions where the backtracking matcher stands behind
// PCRE2: each start gets its share as its match limit, at least
// kPcre2MinStartMatchLimit and at most kPcre2MatchLimit.
constexpr std::uint64_t kPcre2RowMatchAllowance = 80'000'000;
constexpr std::uint32_t kPcre2MinStartMatchLimit = 64;
// PCRE2's heap for the interpreter's frames, in KiB.
constexpr std::uint32_t kPcre2HeapLimitKiB =
    static_cast<std::uint32_t>(kBacktrackMemoryLimit >> 10);
// PCRE2's JIT stack per thread: reserved as address space, committed as
// touched.
constexpr std::size_t kPcre2JitStackStart = 32 * 1024;
constexpr std::size_t kPcre2JitStackMax = 1024 * 1024;

// ---------------------------------------------------------------------------
// Per pattern, for the loop for literals: beyond these its tables would
// outgrow what a pattern std::regex compiles is worth, and the pattern
// stays with the general engines.

// Alternatives the matcher's tables can list.
constexpr std::size_t kMaxLiteralAlternatives = std::size_t{1} << 16;
// Bytes over all literals (32 bytes each while spelled out). Word lists of
// 40,000 words fit.
constexpr std::size_t kMaxSpelledBytes = std::size_t{1} << 18;
// Bytes of one literal: spelling a sequence out copies each literal once
// per piece appended to it, so this also bounds the work a pattern such as
// "a{60000}" costs before it is refused.
constexpr std::size_t kMaxLiteralBytes = 1024;
// Group offsets over all literals, two per group each: a pattern with many
// groups spells out into fewer literals (4 MiB of offsets at most).
constexpr std::size_t kMaxGroupOffsets = std::size_t{1} << 20;
// The matcher's list entries (48 bytes each) and byte classes (256 bytes
// each). A word list takes an entry or two per word; only literals that
// start with a class of more than two bytes (".{2,4}(Tom|Huck)") are
// listed under many bytes each, and every candidate byte then walks them
// all, so those entries are bounded far lower. Literals of classes
// (spelled from "\d{1,3}" and the like, one table per byte) are bounded
// to 128 KiB of tables: beyond that PCRE2 runs them faster and in a few
// KiB.
constexpr std::size_t kMaxListEntries = std::size_t{1} << 16;
constexpr std::size_t kMaxWideListEntries = std::size_t{1} << 10;
constexpr std::size_t kMaxClassBytes = std::size_t{1} << 9;
// A position is tried against every literal listed under its byte, each
// compared up to its length: this bounds the bytes compared per position
// where a text holds long near misses ("a{1,90}b" on a row of a's).
constexpr std::size_t kMaxListedBytes = std::size_t{1} << 13;

// ---------------------------------------------------------------------------
// Where searching for the literal every match contains pays
// (LiteralStarts::For takes the commonest literal worth it, as a share of
// text positions). The cheaper an engine's try at one position, the rarer
// the literal must be.

// The loop for literals: its candidate scan is already 16 bytes a step.
constexpr double kLoopsMaxLiteralShare = 1.0 / 16;
// ... and on shorter texts that scan is cheaper than setting up the literal
// search (measured on the date and colour rows of 35 to 50 bytes).
constexpr std::size_t kLoopsLiteralSearchMinText = 256;
// Word lists are walked a word at a time on rows of at least this many
// bytes (one block); shorter ones take the candidate scan. On rows of 16 to
// 60 bytes of prose or C++ the walk costs up to 80 instructions more than
// the scan where no word could match, and 40 to 360 fewer wherever some
// word may (a failed candidate of the scan costs more than a word's lookup).
constexpr std::size_t kLoopsWordWalkMinText = 16;

// PCRE2: a call costs tens of nanoseconds before it matches anything, and
// its own search skips impossible starts about as fast as a literal search
// does: only a literal expected at fewer than one position in this many is
// worth trying its starts one by one.
constexpr double kPcre2MaxLiteralShare = 1.0 / 64;
// Where PCRE2's start-of-match optimisations are on, they cover this many
// bytes for less than the literal's search costs: texts this short are
// left to them (measured on rows of 30 to 60 bytes with two or three
// matches), and so is a text whose matches lie closer than this.
constexpr std::size_t kPcre2LiteralSearchMinText = 256;

// Where PCRE2 tries the anchored program at each start the literal names
// and a try can read any length of text, the tries together can read a
// row once per start: on rows from kPcre2FarTriesMinRow bytes, once
// kPcre2FailedFarTries of them have failed, the rest of the row goes to
// an engine whose time does not grow that way (RE2's automaton, or the
// backtracking matcher, which remembers where it failed).
constexpr std::size_t kPcre2FarTriesMinRow = 1024;
constexpr std::size_t kPcre2FailedFarTries = 32;
// Where the literal lies a bounded but varying distance into every match,
// each occurrence leaves that many starts to try one by one: up to this
// many, fewer calls than PCRE2's own search makes at the start bytes
// before it.
constexpr std::size_t kPcre2MaxLiteralWindow = 32;
// ... and only where no match (nor test of one) spans more than this many
// bytes: a try reading on to the end of the line at each start
// ([a-z]{0,3}ing.*q) would take time quadratic in the line, where PCRE2's
// own search gives up at once on a text without the byte it requires.
constexpr std::size_t kPcre2MaxWindowMatchLength = 256;

// A lookahead's body runs afresh at every position the search meets it,
// and PCRE2 reads again what it read at the last: where a body can read on
// through a run of this many bytes or more (pattern/lookahead_reach.h),
// PCRE2's time grows with the row times the run, and the row goes to the
// backtracking matcher, which remembers where its bodies' walks failed.
// Below it, a body's read costs PCRE2 less than the matcher's own walk
// (`[a-z]{0,3}ing(?=.*q)`: about 0.3 ns a byte read, the matcher some
// 250 ns a byte of the row).
constexpr std::size_t kPcre2MaxLookaheadRun = 256;

// The backtracking matcher: every start it skips saves a run of the
// automaton, which costs more than looking for any literal that is not all
// bytes.
constexpr double kBacktrackMaxLiteralShare = 1.0;

}  // namespace regex_replace_internal
}  // namespace fg

#endif  // FG_CUSTOM_OPS_REGEX_REPLACE_ENGINES_COMMON_LIMITS_H_
