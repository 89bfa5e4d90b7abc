// Fuzzes the configuration text given to RegexReplace::Initialize.
//
// Allowed outcomes: success; the JSON library's exceptions (missing or
// mistyped keys, numbers out of range); std::regex_error for a bad pattern;
// std::runtime_error "parse RegexReplace config failed" for text that is not
// JSON. A configured operator must then process a row of short texts, or
// refuse it with an engine limit (std::regex_error, error_complexity or
// error_stack), the only regex errors a row may raise (short,
// so that a pattern with exponential backtracking stays cheap here; long
// texts are rows_fuzzer's business).
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  fg::RegexReplace op;
  try {
    FUZZ_CHECK(op.Initialize(config) == 0);
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const std::regex_error&) {
    return 0;
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(std::string(e.what()) == "parse RegexReplace config failed");
    return 0;
  }

  const std::vector<std::string> texts = {"abcb", "", "Hello, World 42",
                                          "\xff\x00z"};
  std::vector<std::string> out{"stale"};
  try {
    FUZZ_CHECK(op.ProcessWithStrOutputs({texts}, out) == 0);
  } catch (const std::regex_error& e) {
    FUZZ_CHECK(fuzz::IsEngineLimit(e));
    return 0;
  }
  FUZZ_CHECK(out.size() == texts.size());
  // Reconfiguring a used operator with the same text must succeed again.
  FUZZ_CHECK(op.Initialize(config) == 0);
  std::vector<double> numbers;
  FUZZ_CHECK(op.ProcessWithDoubleOutputs(
                 {std::optional<std::string>(texts[0])}, numbers) == 0);
  FUZZ_CHECK(numbers.size() == 1);
  return 0;
}
