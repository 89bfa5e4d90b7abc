// Configuring and running the operator on host threads with small stacks.
//
// std::regex's compiler recurses once per item of a sequence and once per
// level of nesting, and so do the operator's own passes over the pattern;
// rows run on engines that do not recurse with the text. A host whose
// threads have small stacks must be able to configure any pattern
// std::regex compiles on a large one, and get std::regex_replace's result.
#include <pthread.h>
#include <ucontext.h>

#include <cerrno>
#include <climits>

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


// Runs `work` on a thread with the smallest stack the C library creates
// (its minimum, plus room for the thread-local storage of every loaded
// library) and `extra` bytes more.
void RunOnSmallestThreadPlus(std::size_t extra,
                             const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  for (std::size_t minimum = PTHREAD_STACK_MIN;; minimum += 4096) {
    ASSERT_LT(minimum, std::size_t{1} << 20);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, minimum + extra), 0);
    pthread_t thread;
    const int created =
        pthread_create(&thread, &attributes, entry,
                       const_cast<std::function<void()>*>(&work));
    if (created == EINVAL) continue;
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
    break;
  }
  pthread_attr_destroy(&attributes);
}

// Runs `work` on a stack of `stack_bytes` that is not its thread's own, as
// a host running fibers or coroutines would.
void RunOnFiber(std::size_t stack_bytes, const std::function<void()>& work) {
  static thread_local const std::function<void()>* fiber_work;
  static thread_local ucontext_t caller;
  std::vector<char> stack(stack_bytes);
  fiber_work = &work;
  ucontext_t fiber;
  ASSERT_EQ(getcontext(&fiber), 0);
  fiber.uc_stack.ss_sp = stack.data();
  fiber.uc_stack.ss_size = stack.size();
  fiber.uc_link = &caller;
  makecontext(&fiber, [] { (*fiber_work)(); }, 0);
  ASSERT_EQ(swapcontext(&caller, &fiber), 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Short patterns of every engine, on the stacks a host may give its
// threads: configured and answered as std::regex_replace answers on an
// ample one. PCRE2's compiler alone takes some 25 KiB of stack, so
// Initialize reads every pattern on its own stack where the caller's is
// short; rows run on the caller's.
TEST(RegexReplaceSmallStackTest, ShortPatternsOnTheSmallestStacks) {
  const struct {
    std::string pattern;
    std::string text;
  } kCases[] = {
      {"\\d+", "a1 b22"},                          // a loop
      {"\\b(?:the|a|an)\\b", "the cat a dog"},     // a literal set
      {"(\\w+)@(\\w+)\\.com", "x a@b.com y"},      // PCRE2
      {"[a-z]+(?=\\d)", std::string(5000, 'a') + "1"},
      {"^(\\s*[\\r\\n])+|([\\r\\n]\\s*)+$", "  \n\n x \n\n"},
      {"((a)|b)+\\2", "abab"},                     // the backtracking matcher
      {"(x*)*(?=y)", std::string(12, 'x')},
      // RE2, compiled by the first row that reaches it: a long row, and a
      // short one that costs PCRE2 too much at one start.
      {".*\\.(html|htm)$", Repeat("a.htm b.html\n", 800)},
      {"(a+)*[b-z]", std::string(18, 'a')},
      {Nested("(?:", "a|b", ")*", 3) + "c", Repeat("ab", 600) + "c"},
      {Nested("(?=", "a", ")", 10) + "a", "aa"},
      {Nested("(", "a", ")", 12), "xaa"},
      {std::string(127, 'a'), std::string(130, 'a')},
  };
  for (const auto& c : kCases) {
    const std::string expected =
        std::regex_replace(c.text, std::regex(c.pattern), "<$&>");
    testing_util::Config config;
    config.pattern = c.pattern;
    config.replacement = "<$&>";
    auto configure_and_run = [&](std::vector<std::string>* out,
                                 std::string* error) {
      try {
        RegexReplace op;
        op.Initialize(config.Json());
        op.ProcessWithStrOutputs({FeatureValue(std::string_view(c.text))},
                                 *out);
      } catch (const std::exception& e) {
        *error = e.what();
      }
    };
    std::vector<std::string> on_thread, on_fiber;
    std::string thread_error, fiber_error;
    RunOnSmallestThreadPlus(kSanitized ? kSmallStack : 16 << 10, [&] {
      configure_and_run(&on_thread, &thread_error);
    });
    EXPECT_EQ(thread_error, "") << c.pattern;
    EXPECT_EQ(on_thread, std::vector<std::string>{expected}) << c.pattern;
    // Sanitizers are not told of this switch (the operator's own are).
    if (kSanitized) continue;
    RunOnFiber(24 << 10, [&] { configure_and_run(&on_fiber, &fiber_error); });
    EXPECT_EQ(fiber_error, "") << c.pattern;
    EXPECT_EQ(on_fiber, std::vector<std::string>{expected}) << c.pattern;
  }
}

}  // namespace
}  // namespace fg
