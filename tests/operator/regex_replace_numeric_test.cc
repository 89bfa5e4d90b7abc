// The numeric row operations: one number per string output, converted with
// abseil's lenient parsers, and the caller's vector untouched on failure.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operator_test_util.h"

namespace fg {
namespace {

using Strings = std::vector<std::string>;

// Expected results of one text under each of the four numeric operations.
struct NumericCase {
  const char* text;
  int i32;
  long i64;
  float f32;  // NaN means "expect NaN"
  double f64;
};

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Traced examples: 4.9 truncates to 4 for the integers; 99999999999 clamps to 2147483647 as int
// but fits a long; 1e39 gives 1 to the integer parsers, which stop at e, and overflows float to
// infinity while a double holds it; 2.5e3x gives 2 and 2500.
const NumericCase kNumericCases[] = {
    {"42", 42, 42, 42.f, 42.},
    {"  42 \t", 42, 42, 42.f, 42.},
    {"+42", 42, 42, 42.f, 42.},
    {"-7", -7, -7, -7.f, -7.},
    {"4.9", 4, 4, 4.9f, 4.9},
    {"12abc", 12, 12, 12.f, 12.},
    {"", 0, 0, 0.f, 0.},
    {"abc", 0, 0, 0.f, 0.},
    {"0x1A", 0, 0, 26.f, 26.},  // the float parsers read hex
    {"nan", 0, 0, float(kNaN), kNaN},
    {"NaN", 0, 0, float(kNaN), kNaN},
    {"inf", 0, 0, kInfF, kInf},
    {"-Infinity", 0, 0, -kInfF, -kInf},
    {"99999999999", 2147483647, 99999999999L, 99999999999.f, 99999999999.},
    {"-99999999999", std::numeric_limits<int>::min(), -99999999999L, -99999999999.f,
     -99999999999.},
    {"99999999999999999999", 2147483647, 9223372036854775807L, 1e20f, 1e20},
    {"1e39", 1, 1, kInfF, 1e39},
    {"2.5e3x", 2, 2, 2500.f, 2500.},
};

// NaN never compares equal to itself, so an expected NaN is checked with isnan instead of
// EXPECT_EQ.
template <class T>
void ExpectSame(T expected, T actual, const char* text) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << text;
  } else {
    EXPECT_EQ(expected, actual) << text;
  }
}

// Every test starts from the # pattern, so numeric outputs are conversions of the raw texts.
class NumericTest : public testing::Test {
 protected:
  void SetUp() override {
    // A pattern that never matches the texts above: they pass unchanged.
    ASSERT_EQ(op_.Initialize(R"({"feature_name":"n","regex_patten":"#"})"), 0);
    for (const NumericCase& c : kNumericCases) texts_.push_back(c.text);
  }
  RegexReplace op_;
  Strings texts_;
};

// Each output starts as {99}; a size of exactly 18 shows the old element was replaced, not
// appended to.
TEST_F(NumericTest, ConvertsEveryStringInOrder) {
  const std::vector<FeatureValue> row{texts_};
  std::vector<int> i32{99};
  std::vector<long> i64{99};
  std::vector<float> f32{99};
  std::vector<double> f64{99};
  ASSERT_EQ(op_.ProcessWithInt32Outputs(row, i32), 0);
  ASSERT_EQ(op_.ProcessWithInt64Outputs(row, i64), 0);
  ASSERT_EQ(op_.ProcessWithFloatOutputs(row, f32), 0);
  ASSERT_EQ(op_.ProcessWithDoubleOutputs(row, f64), 0);
  const size_t n = std::size(kNumericCases);
  ASSERT_EQ(i32.size(), n);
  ASSERT_EQ(i64.size(), n);
  ASSERT_EQ(f32.size(), n);
  ASSERT_EQ(f64.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const NumericCase& c = kNumericCases[i];
    EXPECT_EQ(i32[i], c.i32) << c.text;
    EXPECT_EQ(i64[i], c.i64) << c.text;
    ExpectSame(c.f32, f32[i], c.text);
    ExpectSame(c.f64, f64[i], c.text);
  }
}

// With default -1.5, abc and the empty text both end up empty and take the default, while 7x
// becomes 7. Without a default an empty result converts to 0, and an absent value leaves the
// vector empty.
TEST_F(NumericTest, DefaultValueAndEmptyResultsConvertLikeTheStrings) {
  ASSERT_EQ(op_.Initialize(R"({"feature_name":"n","regex_patten":"[a-z]+",
                               "default_value":"-1.5"})"),
            0);
  std::vector<double> f64;
  ASSERT_EQ(op_.ProcessWithDoubleOutputs({Strings{"abc", "7x", ""}}, f64), 0);
  EXPECT_EQ(f64, (std::vector<double>{-1.5, 7, -1.5}));

  ASSERT_EQ(op_.Initialize(R"({"feature_name":"n","regex_patten":"[a-z]+"})"),
            0);
  std::vector<long> i64{5, 6};
  ASSERT_EQ(op_.ProcessWithInt64Outputs({Strings{"abc", "7x"}}, i64), 0);
  EXPECT_EQ(i64, (std::vector<long>{0, 7}));
  ASSERT_EQ(
      op_.ProcessWithInt64Outputs({std::optional<std::string>()}, i64), 0);
  EXPECT_TRUE(i64.empty());
}

// Prefilled vectors check that neither a refused input (runtime_error) nor an empty input list
// (logic_error) touches the caller's data; stderr is captured for the refusal's ERROR line.
TEST_F(NumericTest, FailedStringProcessingLeavesOutputsAlone) {
  std::vector<int> i32{1, 2};
  std::vector<long> i64{3};
  std::vector<float> f32{4};
  std::vector<double> f64{5, 6};
  const std::vector<FeatureValue> bad{std::vector<int>{1}};
  testing::internal::CaptureStderr();
  EXPECT_THROW(op_.ProcessWithInt32Outputs(bad, i32), std::runtime_error);
  EXPECT_THROW(op_.ProcessWithInt64Outputs({}, i64), std::logic_error);
  EXPECT_THROW(op_.ProcessWithFloatOutputs(bad, f32), std::runtime_error);
  EXPECT_THROW(op_.ProcessWithDoubleOutputs({}, f64), std::logic_error);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(i32, (std::vector<int>{1, 2}));
  EXPECT_EQ(i64, (std::vector<long>{3}));
  EXPECT_EQ(f32, (std::vector<float>{4}));
  EXPECT_EQ(f64, (std::vector<double>{5, 6}));
}

// A subclass's string processing is what the numeric operations convert,
// and a non-zero status from it is passed on with the outputs untouched.
class Overriding : public RegexReplace {
 public:
  // The value this subclass's string processing returns.
  int status = 0;
  // Ignores its inputs and always produces the same two strings.
  int ProcessWithStrOutputs(const std::vector<FeatureValue>&,
                            std::vector<std::string>& outputs) override {
    outputs = {"17", "x"};
    return status;
  }
};

// 17 converts to 17 and x to 0; once status is 3, that status comes back and kept still holds {9}.
TEST(NumericDispatchTest, UsesTheVirtualStringProcessing) {
  Overriding op;
  std::vector<long> out{1};
  ASSERT_EQ(op.ProcessWithInt64Outputs({}, out), 0);
  EXPECT_EQ(out, (std::vector<long>{17, 0}));
  op.status = 3;
  std::vector<double> kept{9};
  EXPECT_EQ(op.ProcessWithDoubleOutputs({}, kept), 3);
  EXPECT_EQ(kept, std::vector<double>{9});
}

}  // namespace
}  // namespace fg
