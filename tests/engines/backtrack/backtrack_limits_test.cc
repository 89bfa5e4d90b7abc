// The backtracking matcher's limits and resources: the step budget, the
// memory cap, texts far longer than std::regex can take on a small thread
// stack, and one program searched by many threads at once.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/engines/backtrack/backtrack_test_support.h"
#include "tests/support/thread_with_stack.h"

namespace fg {
namespace regex_replace_internal {
namespace {

using testing_support::ProgramFor;

std::regex_constants::error_type ErrorOf(const BacktrackProgram& program,
                                         const std::string& text,
                                         const BacktrackLimits& limits) {
  std::vector<std::size_t> groups;
  try {
    BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups, limits);
  } catch (const std::regex_error& e) {
    return e.code();
  }
  ADD_FAILURE() << "no regex_error";
  return std::regex_constants::error_type{};
}

// A budget a runaway walk spends in a few hundredths of a second. The
// operator's (kBacktrackStepBudget, the default) takes twenty times as
// long, which sanitizer builds multiply again.
BacktrackLimits QuickLimits() {
  BacktrackLimits limits;
  limits.step_budget = 10'000'000;
  return limits;
}

// Searches `text` from each start as one row within `budget` steps,
// where every match is empty: each finds the empty match at its start,
// and with `retry`, the retry after it (match_not_null and
// match_continuous) finds none.
void WalkEmptyMatches(const BacktrackProgram& program,
                      const std::string& text, std::uint64_t budget,
                      bool retry) {
  BacktrackLimits limits;
  limits.step_budget = budget;
  BacktrackScratch scratch;
  BacktrackRow row;
  std::vector<std::size_t> groups;
  for (std::size_t begin = 0; begin < text.size(); ++begin) {
    const BacktrackFlags prev{false, false, begin != 0};
    ASSERT_TRUE(BacktrackSearch(program, text, begin, prev, &groups,
                                &scratch, limits, &row));
    ASSERT_EQ(groups[0], begin);
    ASSERT_EQ(groups[1], begin);
    if (retry) {
      const BacktrackFlags after_empty{true, true, begin != 0};
      ASSERT_FALSE(BacktrackSearch(program, text, begin, after_empty,
                                   &groups, &scratch, limits, &row));
    }
  }
  EndBacktrackRow(&scratch);
}

TEST(BacktrackLimitsTest, RunawayBacktrackingExceedsTheStepBudget) {
  // The backreference keeps the search from remembering its failures, so
  // it walks all 2^40 ways to split the a's.
  const BacktrackProgram program = ProgramFor("()(a+)+\\1$", false);
  EXPECT_EQ(ErrorOf(program, std::string(40, 'a') + "b", QuickLimits()),
            std::regex_constants::error_complexity);
}

TEST(BacktrackLimitsTest, RememberedFailuresEndExponentialWalks) {
  // 2^40 ways to split the a's for std::regex, and for the search until it
  // starts remembering where it failed; then a few thousand steps a start.
  // (That remembering keeps results is the differential test's part.)
  struct Case {
    const char* pattern;
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"(a+)+$", std::string(40, 'a') + "b", false},
      {"(a|)*(a|)*$", std::string(40, 'a') + "c", true},  // empty, at the end
      // The c is only looked at: no literal ends the search before it runs.
      {"(?:(a*)b?)*(?=c)", std::string(40, 'a'), false},
      {"^(a|aa)+$", std::string(40, 'a') + "b", false},
      {"(?=(a+)+$)", std::string(40, 'a') + "b", false},  // inside a lookahead
  };
  BacktrackLimits limits;
  limits.step_budget = 2'000'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // No group read, as by a format without $n: the groups a lookahead
    // captures do not then make the walk go in full.
    const BacktrackProgram program =
        ProgramFor(c.pattern, false, /*highest_group_read=*/0);
    std::vector<std::size_t> groups;
    EXPECT_EQ(BacktrackSearch(program, c.text, 0, BacktrackFlags{}, &groups,
                              limits),
              c.found);
  }
}

TEST(BacktrackLimitsTest, StackedRepeatsFailOnceTheirExitsFail) {
  // Fourteen quantifiers on one b: at each position up to 3^13
  // combinations of counters, each a key of its own, which the failure
  // memory cannot hold (a rows fuzzer's input, 17 bytes, that took 23 s
  // and std::regex_replace 406 s). Every way through leaves the position by
  // the b, the : or the end, and the retries after empty matches
  // (match_not_null and match_continuous) must try them all; known to fail
  // once, they end every later way at once.
  const struct {
    const char* pattern;
    bool found_at_b;         // by the retries, where the text has its b
    std::size_t first_match;  // by a search from 0 without them
  } kCases[] = {
      {"b****?********:*****", true, 0},
      // The same before a $: the ' and the accept past it are exits only
      // at the text's end, so elsewhere the b and the : alone decide (a
      // rows fuzzer's input that was refused after 2 s).
      {"b****?********:**$'*", false, 17},
  };
  const std::string text("X\0\xb3\xb3\xb3\xb3\xb3\xb3\xb3\xb3\0\0bc9\0\0", 17);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const BacktrackProgram program = ProgramFor(c.pattern, false);
    BacktrackLimits limits;
    limits.step_budget = 2'000'000;
    BacktrackScratch scratch;
    BacktrackRow row;
    std::vector<std::size_t> groups;
    for (std::size_t begin = 0; begin <= text.size(); ++begin) {
      SCOPED_TRACE(begin);
      const bool found =
          BacktrackSearch(program, text, begin,
                          BacktrackFlags{true, true, begin != 0},
                          &groups, &scratch, limits, &row);
      EXPECT_EQ(found, c.found_at_b && text[begin] == 'b');
    }
    EndBacktrackRow(&scratch);
    ASSERT_TRUE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                                limits));
    EXPECT_EQ(groups[0], c.first_match);
  }
}

TEST(BacktrackLimitsTest, ExitsKnownToFailServeEveryLaterStart) {
  // Rows fuzzer inputs: an empty match at each of a long row's positions,
  // each retried with match_not_null, whose walk goes through six stacked
  // repeats. An exit's walk starts past the run's begin, so what the retry
  // at one position learns serves every later start; kept apart by the
  // flags of the retry's begin, the records went to the hashed set, which
  // filled, and the first row took 2 s (70 s under sanitizers). A lazy
  // counted repeat's turns are an exit as well (the second row, where @*?
  // can always take a turn).
  const struct {
    std::string pattern;
    bool icase;
    std::string piece;
    std::size_t size;
  } kCases[] = {
      {std::string("(\x01\x00\x00@*?*)******(\x00\x00" "b)h$|", 23), true,
       std::string("\x00" "cb\xc3\x02\x00\x00\x00\xc3\xc3\xc3\xc3 ", 13),
       std::size_t{64} << 10},
      {std::string("(\x01\x00\x00)*@*?******(c)h$|", 21), false, "@x?",
       std::size_t{8} << 10},
      // A failing '.' after five stacked repeats: every choice point
      // the repeats leave leads back to it, and each of their keys under
      // one more combination of counters failed through it.
      {std::string("(\x01\x00\x00@*?*)*****.(\x00\x00" "b)h$|", 23), true,
       std::string("\x00" "cb\xc3\x02\x00\x00\x00\xc3\xc3\xc3\xc3 ", 13),
       std::size_t{64} << 10},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const BacktrackProgram program = ProgramFor(c.pattern, c.icase);
    std::string text;
    while (text.size() < c.size) text += c.piece;
    // The records kept apart took more.
    WalkEmptyMatches(program, text, 5'000'000, /*retry=*/true);
  }
}

TEST(BacktrackLimitsTest, StatesThatCannotReachAnAcceptEndTheirWalks) {
  // Stacked lazy repeats before a c that the row does not hold: each
  // position saw every combination of the repeats' counters fail before
  // its exits were known to (rows fuzzer inputs that took seconds, or were
  // refused, from 8 KiB up). No state of that alternative can reach the
  // accept from any position, and the empty alternative matches at each.
  const struct {
    std::string pattern;
    std::string piece;
  } kCases[] = {
      {std::string("(\x11\x00\x00)*@*?******(c)h$|", 21), "@"},
      {std::string("(\x01\x00\x00s)*@*?******(c)h$|", 22), "@"},
      {"(?:a|a?)+(?:b|b?)+x|", "ab"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const BacktrackProgram program = ProgramFor(c.pattern, false);
    std::string text;
    while (text.size() < (std::size_t{64} << 10)) text += c.piece;
    // A fourteenth of the operator's budget: more than the steps a row
    // takes before its live states are built, and as many after.
    WalkEmptyMatches(program, text, 20'000'000, /*retry=*/false);
  }
}

TEST(BacktrackLimitsTest, TheStepBudgetCoversEveryStartAndEverySearchOfARow) {
  // Without remembering, each start costs about 3 * (200 - start) steps:
  // no start alone passes 1000, all of them together pass 120000. (The c
  // or d is only looked at, not part of the match: no byte is required of
  // every match, so every start is tried.)
  const BacktrackProgram program = ProgramFor("(?:a|bc)*(?=c|d)", false);
  const std::string text(200, 'a');
  BacktrackLimits limits;
  limits.remember_failures_after = std::uint64_t{1} << 40;
  limits.step_budget = 10'000;
  EXPECT_EQ(ErrorOf(program, text, limits),
            std::regex_constants::error_complexity);
  limits.step_budget = 200'000;
  std::vector<std::size_t> groups;
  EXPECT_FALSE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                               limits));

  // Searches that share a row share its budget: the second search of the
  // row passes what the first left of it.
  BacktrackScratch scratch;
  BacktrackRow row;
  limits.step_budget = 200'000;
  EXPECT_FALSE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                               &scratch, limits, &row));
  EXPECT_GT(row.steps, 100'000u);
  bool raised = false;
  try {
    BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups, &scratch,
                    limits, &row);
  } catch (const std::regex_error& e) {
    raised = e.code() == std::regex_constants::error_complexity;
  }
  EXPECT_TRUE(raised);
  EndBacktrackRow(&scratch);
}

// A row that remembers its failures walks far less than std::regex would:
// it is refused once its own work passes the budget, with what it spared
// std::regex far beyond it, and a row a tenth as long is answered.
TEST(BacktrackLimitsTest, ARowThatRemembersEndsOnItsOwnWork) {
  const BacktrackProgram program = ProgramFor("(x*)*(?!x)(?!$)", false);
  BacktrackLimits limits;
  limits.step_budget = 2'000'000;
  std::vector<std::size_t> groups;
  BacktrackScratch scratch;
  BacktrackRow row;
  bool raised = false;
  try {
    BacktrackSearch(program, std::string(200'000, 'x'), 0, BacktrackFlags{},
                    &groups, &scratch, limits, &row);
  } catch (const std::regex_error& e) {
    raised = e.code() == std::regex_constants::error_complexity;
  }
  EndBacktrackRow(&scratch);
  EXPECT_TRUE(raised);
  EXPECT_LT(row.steps, limits.step_budget + 64);
  EXPECT_GT(row.steps - row.extra + row.spared, 10 * limits.step_budget);

  BacktrackRow short_row;
  EXPECT_FALSE(BacktrackSearch(program, std::string(20'000, 'x'), 0,
                               BacktrackFlags{}, &groups, &scratch, limits,
                               &short_row));
  EndBacktrackRow(&scratch);
}

// Where a positive lookahead's body can match nowhere after a start, no
// walk from there can match: once the row's live states are built, the
// search passes such starts by a bit test each, and rows whose walks,
// even remembering their failures, ran past the budget (as the first did
// in the test above) are answered within it, whether the body is missing
// from the whole row or only from its rest.
TEST(BacktrackLimitsTest, StartsBeforeALookaheadThatCannotPassAreSkipped) {
  struct Case {
    const char* pattern;
    std::string text;
    std::size_t begin;
  };
  const std::string keys = [] {
    std::string text;
    while (text.size() < 200'000) text += "key: value\n";
    return text;
  }();
  const std::vector<Case> cases = {
      {"(x*)*(?=y)", std::string(200'000, 'x'), 0},
      // The search after the y has only x's left.
      {"(x*)*(?=y)", "y" + std::string(200'000, 'x'), 1},
      {"(?:a|b)*(?=c|d)", std::string(200'000, 'a'), 0},
      {R"((\w+)\:((?:.|\n)+?)(?=(,\n)|(\n\s*};)))", keys, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // Groups 1 and 2 read, as by a format `$1=$2`: the object keys'
    // lookahead captures groups 3 and 4, which no match then reports.
    const BacktrackProgram program =
        ProgramFor(c.pattern, false, /*highest_group_read=*/2);
    BacktrackLimits limits;
    limits.step_budget = 2'000'000;
    std::vector<std::size_t> groups;
    BacktrackScratch scratch;
    BacktrackRow row;
    EXPECT_FALSE(BacktrackSearch(program, c.text, c.begin,
                                 BacktrackFlags{false, false, c.begin != 0},
                                 &groups, &scratch, limits, &row));
    EndBacktrackRow(&scratch);
  }
}

// Each key the failure memory finds counts beyond the visits in the row's
// work, and for the steps std::regex would have taken from it: a row is
// refused only once both pass the budget, so what the memory's work adds
// never refuses a row whose walk std::regex takes in fewer steps.
TEST(BacktrackLimitsTest, ARowIsRefusedOnceBothCountsPassTheBudget) {
  const BacktrackProgram program = ProgramFor("(?:a|bc)*(?=c|d)", false);
  const std::string text(300, 'a');
  BacktrackLimits limits;
  limits.remember_failures_after = 0;
  std::vector<std::size_t> groups;
  BacktrackScratch scratch;
  BacktrackRow row;
  ASSERT_FALSE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                               &scratch, limits, &row));
  EndBacktrackRow(&scratch);
  ASSERT_GT(row.extra, 0u);
  const std::uint64_t work = row.steps;
  const std::uint64_t walk = row.steps - row.extra + row.spared;
  ASSERT_GT(walk, work);

  auto refused = [&](std::uint64_t budget) {
    limits.step_budget = budget;
    BacktrackRow fresh;
    bool raised = false;
    try {
      BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups, &scratch,
                      limits, &fresh);
    } catch (const std::regex_error& e) {
      raised = e.code() == std::regex_constants::error_complexity;
    }
    EndBacktrackRow(&scratch);
    return raised;
  };
  EXPECT_FALSE(refused(work));
  EXPECT_TRUE(refused(work - 1));
  // Not remembering, both counts are the visits: the row is refused
  // exactly when they pass the budget.
  limits.remember_failures_after = std::uint64_t{1} << 40;
  BacktrackRow plain;
  limits.step_budget = std::uint64_t{1} << 40;
  ASSERT_FALSE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                               &scratch, limits, &plain));
  EndBacktrackRow(&scratch);
  EXPECT_EQ(plain.extra, 0u);
  EXPECT_EQ(plain.spared, 0u);
  EXPECT_FALSE(refused(plain.steps));
  EXPECT_TRUE(refused(plain.steps - 1));
}

TEST(BacktrackLimitsTest, DeepBacktrackingExceedsTheMemoryCap) {
  // Every turn of the alternation leaves a choice point behind.
  const BacktrackProgram program = ProgramFor("(?:a|bc)*(?=c|d)", false);
  BacktrackLimits limits;
  limits.memory_limit = 64 * 1024;
  EXPECT_EQ(ErrorOf(program, std::string(100000, 'a'), limits),
            std::regex_constants::error_stack);
  // Also with a scratch that an earlier search grew beyond this cap.
  BacktrackScratch scratch;
  std::vector<std::size_t> groups;
  ASSERT_TRUE(BacktrackSearch(program, std::string(10000, 'a') + "c", 0,
                              BacktrackFlags{}, &groups, &scratch));
  bool raised = false;
  try {
    BacktrackSearch(program, std::string(5000, 'a'), 0, BacktrackFlags{},
                    &groups, &scratch, limits);
  } catch (const std::regex_error& e) {
    raised = e.code() == std::regex_constants::error_stack;
  }
  EXPECT_TRUE(raised);
  // The same search fits the default cap, and the scratch stays usable
  // after the error.
  EXPECT_TRUE(BacktrackSearch(program, std::string(100000, 'a') + "c", 0,
                              BacktrackFlags{}, &groups));
  EXPECT_EQ(groups, (std::vector<std::size_t>{0, 100000}));
}

constexpr std::size_t kHugeText = std::size_t{16} << 20;
constexpr std::size_t kSmallStack = 256 * 1024;

TEST(BacktrackLimitsTest, ThousandsSeparatorOnAHugeTextAndASmallStack) {
  // Letters, then one long number whose digit count is 1 mod 3: the first
  // place \B holds before a multiple of three digits is one digit in.
  constexpr std::size_t kDigits = 300001;
  std::string text(kHugeText - kDigits, 'x');
  for (std::size_t i = 0; i < kDigits; ++i) text += static_cast<char>('0' + i % 10);
  const BacktrackProgram program = ProgramFor("\\B(?=(\\d{3})+(?!\\d))", false);
  std::vector<std::size_t> groups;
  bool found = false;
  // A few steps at each of the 16 million starts: a budget for the search
  // as long as the operator's for a row.
  BacktrackLimits limits;
  limits.step_budget = 280'000'000;
  fg::testing_support::RunOnThreadWithStack(kSmallStack, [&] {
    found = BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups,
                            limits);
  });
  const std::size_t at = kHugeText - kDigits + 1;
  ASSERT_TRUE(found);
  // An empty match; the lookahead's group keeps the last three digits.
  EXPECT_EQ(groups, (std::vector<std::size_t>{at, at, kHugeText - 3,
                                              kHugeText}));
}

TEST(BacktrackLimitsTest, EmptyableLoopOnAHugeTextAndASmallStack) {
  // The first turn takes every blank; the loop turns twice more on the
  // empty text at the end (the second empty turn is refused), so group 1
  // ends as the empty text before the x.
  const BacktrackProgram program = ProgramFor("(\\s*,?)*x", false);
  const std::string short_text = "   x";
  const std::regex regex("(\\s*,?)*x");
  std::cmatch m;
  ASSERT_TRUE(std::regex_search(short_text.c_str(), m, regex));
  ASSERT_EQ(m.position(1), 3);
  ASSERT_EQ(m.length(1), 0);

  std::string text(kHugeText, ' ');
  text += 'x';
  std::vector<std::size_t> groups;
  bool found = false;
  fg::testing_support::RunOnThreadWithStack(kSmallStack, [&] {
    found = BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups);
  });
  ASSERT_TRUE(found);
  EXPECT_EQ(groups, (std::vector<std::size_t>{0, kHugeText + 1, kHugeText,
                                              kHugeText}));

  // Without an x no match can start anywhere, which the x every match
  // needs tells at once, however long the text.
  text.pop_back();
  fg::testing_support::RunOnThreadWithStack(kSmallStack, [&] {
    found = BacktrackSearch(program, text, 0, BacktrackFlags{}, &groups);
  });
  EXPECT_FALSE(found);

  // Where no byte is required (the x or y is only looked at), the blanks
  // split between the turns in exponentially many ways at every start.
  // What one start found to fail spares the next ones the walk, so the
  // search ends without a match within the budget, on this stack too.
  const BacktrackProgram either = ProgramFor("(\\s*,?)*(?=x|y)", false);
  const std::string blanks(20000, ' ');
  fg::testing_support::RunOnThreadWithStack(kSmallStack, [&] {
    found = BacktrackSearch(either, blanks, 0, BacktrackFlags{}, &groups);
  });
  EXPECT_FALSE(found);
  // With a backreference nothing is remembered: the budget ends the walk.
  const BacktrackProgram backreference =
      ProgramFor("()(\\s*,?)*(?=x|y)\\1", false);
  std::regex_constants::error_type code{};
  fg::testing_support::RunOnThreadWithStack(kSmallStack, [&] {
    code = ErrorOf(backreference, blanks, QuickLimits());
  });
  EXPECT_EQ(code, std::regex_constants::error_complexity);
}

TEST(BacktrackLimitsTest, OneProgramManyThreads) {
  const BacktrackProgram program = ProgramFor("((a|b)*?)(\\w)\\3(?=(\\w))", false);
  const std::string text = "xyzabbaccaabbxxbb";
  std::vector<std::size_t> expected;
  ASSERT_TRUE(BacktrackSearch(program, text, 0, BacktrackFlags{}, &expected));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      BacktrackScratch scratch;
      std::vector<std::size_t> groups;
      for (int i = 0; i < 2000; ++i) {
        const bool found = BacktrackSearch(program, text, 0, BacktrackFlags{},
                                           &groups, &scratch);
        if (!found || groups != expected) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(BacktrackLimitsTest, TooManyStatesIsRefused) {
  ParsedPattern parsed;
  std::string why_not;
  ASSERT_TRUE(ParseEcmaPattern("(?:a{1000}){200}", false,
                               std::locale::classic(), &parsed, &why_not));
  const PatternFacts facts(parsed, "(?:a{1000}){200}", false,
                           std::locale::classic());
  BacktrackProgram program;
  EXPECT_FALSE(BuildBacktrackProgram(facts, &program, &why_not));
  EXPECT_THROW(std::regex("(?:a{1000}){200}"), std::regex_error);
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
