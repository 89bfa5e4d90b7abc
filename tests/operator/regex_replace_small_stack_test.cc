// Configuring and running the operator on host threads with small stacks.
//
// std::regex's compiler recurses once per item of a sequence and once per
// level of nesting, and so do the operator's own passes over the pattern;
// rows run on engines that do not recurse with the text. A host whose
// threads have small stacks must be able to configure any pattern
// std::regex compiles on a large one, and get std::regex_replace's result.
#include <pthread.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/operator/operator_test_util.h"

namespace fg {
namespace {

// Sanitizers' frames and red zones take several times the stack; their
// builds still switch stacks, with a little more room on the host thread.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kSmallStack = std::size_t{1} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kSmallStack = std::size_t{1} << 20;
#else
constexpr std::size_t kSmallStack = std::size_t{64} << 10;
#endif
#else
constexpr std::size_t kSmallStack = std::size_t{64} << 10;
#endif

// Runs `work` to its end on a new thread with a stack of `stack_bytes`.
void RunOnThreadWithStack(std::size_t stack_bytes,
                          const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, entry,
                           const_cast<std::function<void()>*>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

std::string Nested(const std::string& open, const std::string& inner,
                   const std::string& close, int levels) {
  return Repeat(open, levels) + inner + Repeat(close, levels);
}

struct DeepCase {
  const char* name;
  std::string pattern;
  std::string text;
};

std::vector<DeepCase> DeepCases() {
  const std::string literal = Repeat("ab", 1500);
  return {
      {"long_literal", literal, "x" + literal + "y" + literal},
      {"long_class_sequence", Repeat("[a-c]", 2000),
       "-" + Repeat("abc", 700) + "-"},
      {"nested_groups", Nested("(", "a", ")", 400), "xaya"},
      {"nested_non_capturing", Nested("(?:", "a", ")", 900), "xay"},
      {"nested_alternations", Nested("(b|", "a", ")", 150), "xaybz"},
      {"nested_optional", Nested("(?:", "a", ")?", 300), "xay"},
      {"nested_lookaheads", Nested("(?=", "a", ")", 900), "xay"},
      {"nested_negative_lookaheads", Nested("(?!(?!", "a", "))", 300),
       "xay"},
      {"long_word_list", "\\b(?:" + Repeat("alpha|bravo|", 400) + "x)\\b",
       "an alpha and a bravo"},
  };
}

TEST(RegexReplaceSmallStackTest, DeepPatternsAreConfiguredAndAnswered) {
  for (const DeepCase& c : DeepCases()) {
    SCOPED_TRACE(c.name);
    // The reference, on this thread's ample stack.
    const std::string expected =
        std::regex_replace(c.text, std::regex(c.pattern), "<$&>");
    testing_util::Config config;
    config.pattern = c.pattern;
    config.replacement = "<$&>";
    std::vector<std::string> out;
    std::string error;
    RunOnThreadWithStack(kSmallStack, [&] {
      try {
        RegexReplace op;
        op.Initialize(config.Json());
        op.ProcessWithStrOutputs({FeatureValue(std::string_view(c.text))},
                                 out);
      } catch (const std::exception& e) {
        error = e.what();
      }
    });
    EXPECT_EQ(error, "");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], expected);
  }
}

TEST(RegexReplaceSmallStackTest, ErrorsOfDeepPatternsReachTheCaller) {
  // Thrown on the operator's own stack, caught on the host's.
  testing_util::Config config;
  config.pattern = Repeat("(a", 300) + "[";
  RegexReplace op;
  EXPECT_THROW(op.Initialize(config.Json()), std::regex_error);
  config.pattern = Repeat("a", 200) + ")";
  EXPECT_THROW(op.Initialize(config.Json()), std::regex_error);
}

TEST(RegexReplaceSmallStackTest, NestingBeyondTheLimitsIsRefusedNotCrashed) {
  // Patterns nested deeper than the parser reads have every row refused.
  for (const std::string& pattern :
       {Nested("(?=", "a", ")", 1001), Nested("(", "a", ")", 1001)}) {
    testing_util::Config config;
    config.pattern = pattern;
    bool refused = false;
    RunOnThreadWithStack(kSmallStack, [&] {
      RegexReplace op;
      op.Initialize(config.Json());
      std::vector<std::string> out;
      try {
        op.ProcessWithStrOutputs({FeatureValue(std::string_view("xay"))},
                                 out);
      } catch (const std::regex_error& e) {
        refused = e.code() == std::regex_constants::error_stack;
      }
    });
    EXPECT_TRUE(refused) << pattern.substr(0, 20);
  }
}

TEST(RegexReplaceSmallStackTest, DeepTreesAreReleasedOnSmallStacks) {
  // Configured on an ample stack, dropped by a thread with a small one:
  // the pattern's tree is taken apart without recursing.
  testing_util::Config config;
  config.pattern = Nested("(?:", "a", ")", 900);
  auto op = std::make_unique<RegexReplace>();
  op->Initialize(config.Json());
  RunOnThreadWithStack(kSmallStack, [&] { op.reset(); });
  EXPECT_EQ(op, nullptr);
}

}  // namespace
}  // namespace fg
