// Several threads share one configured operator: every thread must see the
// results a single thread sees, for all five row operations and for inputs
// that fail, and the parts of an engine built by the first row that needs
// them are built once while threads race to their first rows.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <thread>
#include <vector>

#include "operator_test_util.h"

namespace fg {
namespace {

using testing_util::Config;
using testing_util::RunStr;
using Strings = std::vector<std::string>;

struct Results {
  Strings str;
  std::vector<int> i32;
  std::vector<long> i64;
  std::vector<float> f32;
  std::vector<double> f64;
  int refusals = 0;
  bool operator==(const Results& o) const {
    return str == o.str && i32 == o.i32 && i64 == o.i64 && f32 == o.f32 &&
           f64 == o.f64 && refusals == o.refusals;
  }
};

// Runs every row through every operation and collects all outputs.
Results RunAll(RegexReplace& op, const std::vector<FeatureValue>& rows) {
  Results r;
  Strings s;
  std::vector<int> i32;
  std::vector<long> i64;
  std::vector<float> f32;
  std::vector<double> f64;
  for (const FeatureValue& row : rows) {
    const std::vector<FeatureValue> inputs{row};
    try {
      op.ProcessWithStrOutputs(inputs, s);
      op.ProcessWithInt32Outputs(inputs, i32);
      op.ProcessWithInt64Outputs(inputs, i64);
      op.ProcessWithFloatOutputs(inputs, f32);
      op.ProcessWithDoubleOutputs(inputs, f64);
    } catch (const std::runtime_error&) {
      ++r.refusals;
      continue;
    }
    r.str.insert(r.str.end(), s.begin(), s.end());
    r.i32.insert(r.i32.end(), i32.begin(), i32.end());
    r.i64.insert(r.i64.end(), i64.begin(), i64.end());
    r.f32.insert(r.f32.end(), f32.begin(), f32.end());
    r.f64.insert(r.f64.end(), f64.begin(), f64.end());
  }
  return r;
}

TEST(ConcurrencyTest, ThreadsSharingOneOperatorAgreeWithOneThread) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(R"({"feature_name":"price","regex_patten":"[^0-9.]+",
                              "replacement":"","default_value":"0"})"),
            0);
  std::vector<FeatureValue> rows;
  for (int i = 0; i < 200; ++i) {
    rows.push_back(std::optional<std::string>("USD " + std::to_string(i) +
                                              ".5 each"));
    rows.push_back(Strings{"no digits", std::to_string(i * 7), ""});
    rows.push_back(std::optional<std::string_view>("12abc34"));
    if (i % 10 == 0) rows.push_back(std::vector<long>{1, 2});  // refused
  }
  testing::internal::CaptureStderr();
  const Results expected = RunAll(op, rows);
  ASSERT_GT(expected.refusals, 0);

  constexpr int kThreads = 4;
  std::vector<Results> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) results[t] = RunAll(op, rows);
    });
  }
  for (auto& thread : threads) thread.join();
  testing::internal::GetCapturedStderr();
  for (const Results& r : results) EXPECT_TRUE(r == expected);
}

// Rows that reach what PCRE2's engine builds on first need: its anchored
// program (the retry after an empty match, the starts a literal names, a
// pattern anchored at ^), the matcher behind it (a row PCRE2 gives up on)
// and RE2 (a long row). A fresh operator each round, its first rows run by
// threads released together, must give what an operator of its own gives
// one thread.
TEST(ConcurrencyTest, ThreadsRacingToFirstRowsAgreeWithOneThread) {
  std::string long_row;
  for (int i = 0; i < 200; ++i) long_row += "u" + std::to_string(i) + "@h x ";
  const std::pair<Config, Strings> cases[] = {
      {{"f", "(a|b)*c?", "<$&$1>"}, {"abcxbac", "xyz"}},
      {{"f", "(?=\\d)\\d\\dkq", "<$&>"}, {"12kq 3kq 45kq99kq", "kq"}},
      {{"f", "^(?:ab|cd)+$", "-"}, {"abcdab", "abx"}},
      {{"f", "(a+)+$", "x"}, {std::string(40, 'a') + "b", "aab aaa"}},
      {{"f", "(\\w+)@(\\w+)", "$2 at $1"}, {long_row, "a@b"}},
  };
  for (const auto& [config, texts] : cases) {
    const auto rewrite = [&texts = texts](RegexReplace& op) {
      Strings out;
      for (const std::string& text : texts) {
        out.push_back(RunStr(op, {std::optional<std::string>(text)}).at(0));
      }
      return out;
    };
    RegexReplace alone;
    ASSERT_EQ(alone.Initialize(config.Json()), 0);
    const Strings expected = rewrite(alone);
    for (int round = 0; round < 5; ++round) {
      RegexReplace op;
      ASSERT_EQ(op.Initialize(config.Json()), 0);
      constexpr int kThreads = 4;
      std::atomic<bool> go{false};
      std::atomic<int> wrong{0};
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          while (!go.load()) std::this_thread::yield();
          if (rewrite(op) != expected) ++wrong;
        });
      }
      go.store(true);
      for (auto& thread : threads) thread.join();
      EXPECT_EQ(wrong.load(), 0) << config.pattern << " round " << round;
    }
  }
}

}  // namespace
}  // namespace fg
