// Inputs that are not texts are refused loudly: one ERROR line naming the
// feature and the input's type, and a std::runtime_error with the same text.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "operator_test_util.h"

namespace fg {
namespace {

using featurestore::type::fs_map;

// One unsupported input with the mangled type name its refusal must report.
struct RefusedCase {
  const char* name;
  FeatureValue input;
  std::string type_name;
};

const long kKeys[] = {1};
const int kInts[] = {2};

// Where no literal is pinned, the expected name is taken from typeid at runtime, so it matches
// whatever the platform's mangling produces.
std::vector<RefusedCase> RefusedCases() {
  using StrMap = absl::flat_hash_map<std::string, std::string>;
  using Pairs = std::vector<std::pair<long, float>>;
  using Nested = std::vector<std::vector<std::string>>;
  return {
      {"optional_int", std::optional<int>(3), "St8optionalIiE"},
      {"empty_optional_double", std::optional<double>(), "St8optionalIdE"},
      {"vector_of_int", std::vector<int>{1}, "St6vectorIiSaIiEE"},
      {"flat_hash_map", StrMap{{"k", "v"}}, typeid(StrMap).name()},
      {"fs_map", fs_map<int, int>(kKeys, 1, kInts),
       "N12featurestore4type6fs_mapIiiEE"},
      {"pair_list", Pairs{{1, 2.f}}, typeid(Pairs).name()},
      {"nested_list", Nested{{"b"}}, typeid(Nested).name()},
  };
}

class RefusedInputTest : public testing::TestWithParam<RefusedCase> {};

// The output starts as {"stale"} to show a refusal clears it rather than leaving old data.
TEST_P(RefusedInputTest, LogsAndThrowsWithTheTypeName) {
  const RefusedCase& c = GetParam();
  testing_util::Config config;
  config.feature_name = "city";
  RegexReplace op;
  ASSERT_EQ(op.Initialize(config.Json()), 0);

  const std::string text =
      "feature <city> unsupported input type: " + c.type_name;
  std::vector<std::string> out{"stale"};
  testing::internal::CaptureStderr();
  try {
    op.ProcessWithStrOutputs({c.input}, out);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), text);
  }
  // Exactly one ERROR line, carrying the same text as the exception.
  EXPECT_EQ(testing_util::ErrorMessages(testing::internal::GetCapturedStderr()),
            std::vector<std::string>{text});
  EXPECT_TRUE(out.empty());
}

// One instance per case, named after its name field.
INSTANTIATE_TEST_SUITE_P(Refused, RefusedInputTest,
                         testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return info.param.name; });

// The type names above follow the platform's mangling; two are pinned
// outright because hosts match on them.
TEST(RefusedInputTest, TypeNamesAreMangledNotDemangled) {
  // The second template argument is written as a back-reference to the first rather than repeated,
  // which a host matching on the name has to reproduce exactly.
  EXPECT_STREQ(typeid(fs_map<std::string_view, std::string_view>).name(),
               "N12featurestore4type6fs_mapISt17basic_string_viewIcSt11char_"
               "traitsIcEES5_EE");
  EXPECT_STREQ(typeid(std::vector<int>).name(), "St6vectorIiSaIiEE");
}

}  // namespace
}  // namespace fg
