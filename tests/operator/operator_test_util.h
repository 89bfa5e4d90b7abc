// Helpers shared by the operator tests: building configurations and rows.
#ifndef TESTS_OPERATOR_OPERATOR_TEST_UTIL_H_
#define TESTS_OPERATOR_OPERATOR_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/regex_replace.h"

namespace fg::testing_util {

struct Config {
  std::string feature_name = "f";
  std::string pattern = "b";
  std::string replacement = "X";
  std::string default_value;
  bool icase = false;

  std::string Json() const {
    nlohmann::json doc = {{"feature_name", feature_name},
                          {"regex_patten", pattern},
                          {"replacement", replacement},
                          {"default_value", default_value},
                          {"icase", icase}};
    return doc.dump();
  }
};

inline std::vector<std::string> RunStr(RegexReplace& op,
                                       const std::vector<FeatureValue>& row) {
  std::vector<std::string> out{"stale"};
  EXPECT_EQ(op.ProcessWithStrOutputs(row, out), 0);
  return out;
}

// Splits captured glog output into its messages, checking that every line
// carries glog's prefix for an ERROR from this library's operator module:
// severity letter, date, time, thread id, file name and line.
inline std::vector<std::string> ErrorMessages(const std::string& log) {
  static const std::regex kPrefix(
      R"(E\d{8} \d{2}:\d{2}:\d{2}\.\d{6} +\d+ regex_replace\.cc:\d+\] )");
  std::vector<std::string> messages;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch prefix;
    if (!std::regex_search(line, prefix, kPrefix,
                           std::regex_constants::match_continuous)) {
      ADD_FAILURE() << "not a glog ERROR line of regex_replace.cc: " << line;
      continue;
    }
    messages.push_back(prefix.suffix().str());
  }
  return messages;
}

}  // namespace fg::testing_util

#endif  // TESTS_OPERATOR_OPERATOR_TEST_UTIL_H_
