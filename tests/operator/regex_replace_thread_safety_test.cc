// Races that ThreadSanitizer should see if there were any: threads that share
// one configured operator and interleave all five row operations over rows
// that match, that do not, that are refused and that are empty, on a
// case-insensitive pattern (which consults the regex's locale on every
// character); and threads that look creators up and use them at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "fg/op_registry.h"
#include "operator_test_util.h"

namespace fg {
namespace {

using Strings = std::vector<std::string>;

constexpr int kThreads = 4;
constexpr int kRounds = 50;

void RunThreads(const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

// One row and what each operation must make of it; a row whose strings are
// nullopt must throw (refused kind or no inputs).
struct Row {
  std::vector<FeatureValue> inputs;
  std::optional<Strings> strings;
  std::vector<long> integers;
  std::vector<double> reals;
};

std::vector<Row> Rows() {
  return {
      {{std::optional<std::string>("Total: 12 ITEMS")}, Strings{"12"}, {12},
       {12}},
      {{std::optional<std::string_view>("no digits here")}, Strings{"-1"},
       {-1}, {-1}},
      {{Strings{"7 of 9", "", "3.5x"}}, Strings{"79", "-1", "3.5"},
       {79, -1, 3}, {79, -1, 3.5}},
      {{std::vector<std::string_view>{"ITEM 4.25", "item"}},
       Strings{"4.25", "-1"}, {4, -1}, {4.25, -1}},
      {{std::optional<std::string>()}, Strings{"-1"}, {-1}, {-1}},
      {{std::vector<double>{1.5}}, std::nullopt, {}, {}},
      {{}, std::nullopt, {}, {}},
  };
}

// Runs every operation on a row; returns whether all agreed with it.
bool RowAgrees(RegexReplace& op, const Row& row) {
  Strings s;
  std::vector<int> i32;
  std::vector<long> i64;
  std::vector<float> f32;
  std::vector<double> f64;
  const std::vector<std::function<void()>> calls = {
      [&] { op.ProcessWithStrOutputs(row.inputs, s); },
      [&] { op.ProcessWithInt32Outputs(row.inputs, i32); },
      [&] { op.ProcessWithInt64Outputs(row.inputs, i64); },
      [&] { op.ProcessWithFloatOutputs(row.inputs, f32); },
      [&] { op.ProcessWithDoubleOutputs(row.inputs, f64); },
  };
  if (!row.strings.has_value()) {
    for (const auto& call : calls) {
      try {
        call();
        return false;
      } catch (const std::runtime_error&) {  // refused kind
      } catch (const std::logic_error&) {    // no inputs
      }
    }
    return true;
  }
  for (const auto& call : calls) call();
  return s == *row.strings && i64 == row.integers && f64 == row.reals &&
         std::vector<long>(i32.begin(), i32.end()) == row.integers &&
         std::vector<double>(f32.begin(), f32.end()) == row.reals;
}

TEST(ThreadSafetyTest, CaseInsensitiveOperatorSharedByThreads) {
  RegexReplace op;
  ASSERT_EQ(op.Initialize(R"({"feature_name":"count","icase":true,
      "regex_patten":"[a-z :]+","replacement":"","default_value":"-1"})"),
            0);
  const std::vector<Row> rows = Rows();
  testing::internal::CaptureStderr();  // the refused rows log
  for (const Row& row : rows) EXPECT_TRUE(RowAgrees(op, row));

  std::atomic<int> disagreements{0};
  RunThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      // Each thread walks the rows from a different start.
      for (size_t i = 0; i < rows.size(); ++i) {
        if (!RowAgrees(op, rows[(i + t) % rows.size()])) ++disagreements;
      }
    }
  });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(disagreements.load(), 0);
}

TEST(ThreadSafetyTest, CreatorLookupsAndOperatorsOnManyThreads) {
  std::atomic<int> failures{0};
  RunThreads([&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const PluginCreateFunc create = get_plugin_creator("RegexReplace");
      if (create != &createRegexReplace ||
          get_plugin_creator("RegexReplacer") != nullptr ||
          PluginRegistry::getCreateFunc("RegexReplace") != create) {
        ++failures;
        continue;
      }
      // Each thread configures an operator of its own and uses it at once.
      std::unique_ptr<IFeatureOP, void (*)(IFeatureOP*)> op(create(),
                                                            destroy_plugin);
      const std::string digit = std::to_string(t);
      op->Initialize(R"({"feature_name":"t","regex_patten":")" + digit +
                     R"(","replacement":"#"})");
      Strings out;
      op->ProcessWithStrOutputs({std::optional<std::string>("a" + digit)}, out);
      if (out != Strings{"a#"}) ++failures;
    }
  });
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace fg
