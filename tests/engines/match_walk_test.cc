// The shared walk over a row's matches with an engine that may give the row
// up: the walk answers false from whichever search gave up (the first, one
// after matches, the retry after an empty match) and asks nothing after it;
// an engine that never gives up gets the rewritten row.
#include "fg/custom_ops/regex_replace/engines/common/match_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace fg {
namespace regex_replace_internal {
namespace {

// Finds each 'x' (a one-byte match) or, with `empty`, an empty match at
// every position, and gives the row up at its `give_up_at`th search.
class ScriptedFinder {
 public:
  ScriptedFinder(std::string_view text, bool empty, int give_up_at)
      : text_(text), empty_(empty), give_up_at_(give_up_at) {}

  SearchOutcome Find(std::size_t begin, bool, bool retry_after_empty) {
    if (calls_++ == give_up_at_) return SearchOutcome::kGaveUp;
    if (empty_) {
      if (retry_after_empty) return SearchOutcome::kNoMatch;
      groups_[0] = groups_[1] = begin;
      return SearchOutcome::kMatch;
    }
    const std::size_t at = text_.find('x', begin);
    if (at == std::string_view::npos) return SearchOutcome::kNoMatch;
    groups_[0] = at;
    groups_[1] = at + 1;
    return SearchOutcome::kMatch;
  }
  const std::size_t* groups() const { return groups_; }
  std::size_t group_count() const { return 1; }
  int calls() const { return calls_; }

 private:
  std::string_view text_;
  bool empty_;
  int give_up_at_;
  int calls_ = 0;
  std::size_t groups_[2] = {0, 0};
};

TEST(MatchWalkTest, AGiveUpEndsTheWalkWithoutAResult) {
  struct Case {
    const char* what;
    bool empty;
    int give_up_at;  // -1: never
    bool rewritten;
    const char* result;  // when rewritten
    int calls;
  };
  const Case cases[] = {
      {"no give-up", false, -1, true, "a-b-c", 3},
      {"the first search", false, 0, false, "", 1},
      {"a search after matches", false, 2, false, "", 3},
      {"no give-up, empty matches", true, -1, true, "-a-b-x-", 7},
      // Searches 0 and 1: the empty match at 0 and its retry.
      {"the retry after an empty match", true, 1, false, "", 2},
  };
  const std::string text = "axbxc";
  const ReplacementFormat format("-");
  for (const Case& c : cases) {
    const std::string row = c.empty ? "abx" : text;
    ScriptedFinder finder(row, c.empty, c.give_up_at);
    std::string out = "stale";
    EXPECT_EQ(RewriteEachMatch(row, format, finder, &out), c.rewritten)
        << c.what;
    if (c.rewritten) {
      EXPECT_EQ(out, c.result) << c.what;
    }
    EXPECT_EQ(finder.calls(), c.calls) << c.what;
  }
}

}  // namespace
}  // namespace regex_replace_internal
}  // namespace fg
