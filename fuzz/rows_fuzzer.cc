// Fuzzes the row operations of a RegexReplace configured with a fuzzed
// pattern, replacement, default value and case flag.
//
// Input layout (FuzzedDataProvider): the last two bytes choose the row's
// shape and the operation; from the front, backslash-terminated strings give
// the pattern, the replacement, the default value and then the row's texts.
// A pattern that does not compile is skipped.
//
// The texts of one row are capped at kMaxTextBytes in total: libstdc++'s
// std::regex matches by recursion, one level per character or so, and a
// long text overflows the stack whatever the pattern. The cap keeps this
// target about the library rather than about that engine limit. For one
// input in eight (shape byte bits 0x38 all set) the first text is then
// repeated to 1 to 64 KiB: long rows of repeated structure, where a search
// that starts at every position would redo the same walk from each, and
// must still end within the row's budget (unless the replacement copies
// the text before or after each match, whose output alone would grow with
// the square of the row's length).
//
// Properties checked: the documented number of outputs for each shape; no
// empty output when a default value is configured; outputs cleared on every
// call; each numeric operation equals the string operation followed by its
// abseil converter; refused inputs and empty rows throw exactly the
// documented exception and leave the outputs as documented.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "absl/strings/numbers.h"
#include "fg/custom_ops/regex_replace/regex_replace.h"
#include "fuzz_check.h"

namespace {

constexpr size_t kMaxPatternBytes = 64;
constexpr size_t kMaxReplacementBytes = 64;
constexpr size_t kMaxDefaultBytes = 16;
constexpr size_t kMaxTextBytes = 256;
constexpr size_t kMaxTexts = 8;
constexpr char kFeatureName[] = "fuzz";

enum class Shape {
  kText,             // std::optional<std::string>, present
  kAbsentText,       // std::optional<std::string>, absent
  kView,             // std::optional<std::string_view>, present
  kAbsentView,       // std::optional<std::string_view>, absent
  kTextList,         // std::vector<std::string>
  kViewList,         // std::vector<std::string_view>
  kUnsupported,      // std::vector<int>: refused
  kNoInputs,         // empty inputs vector
};

// JSON strings must be UTF-8, so configuration texts are folded to ASCII;
// row texts keep every byte value.
std::string Ascii(std::string text) {
  for (char& c : text) c = static_cast<char>(c & 0x7f);
  return text;
}

struct Row {
  Shape shape;
  std::vector<std::string> texts;  // owns what the views borrow
  std::vector<fg::FeatureValue> inputs;
};

Row MakeRow(Shape shape, std::vector<std::string> texts, bool second_input) {
  Row row{shape, std::move(texts), {}};
  const std::string first = row.texts.empty() ? "" : row.texts.front();
  switch (shape) {
    case Shape::kText:
      row.inputs.emplace_back(std::optional<std::string>(first));
      break;
    case Shape::kAbsentText:
      row.inputs.emplace_back(std::optional<std::string>());
      break;
    case Shape::kView:
      row.inputs.emplace_back(std::optional<std::string_view>(
          row.texts.empty() ? std::string_view() : row.texts.front()));
      break;
    case Shape::kAbsentView:
      row.inputs.emplace_back(std::optional<std::string_view>());
      break;
    case Shape::kTextList:
      row.inputs.emplace_back(row.texts);
      break;
    case Shape::kViewList:
      row.inputs.emplace_back(std::vector<std::string_view>(
          row.texts.begin(), row.texts.end()));
      break;
    case Shape::kUnsupported:
      row.inputs.emplace_back(std::vector<int>{1, 2});
      break;
    case Shape::kNoInputs:
      return row;
  }
  // Only the first input is read; a refused kind behind it changes nothing.
  if (second_input) row.inputs.emplace_back(std::vector<long>{7});
  return row;
}

// How many strings the row yields, or nullopt when it must throw.
std::optional<size_t> ExpectedCount(const Row& row,
                                    const std::string& default_value) {
  const bool has_text = !row.texts.empty() && !row.texts.front().empty();
  switch (row.shape) {
    case Shape::kText:
    case Shape::kView:
      return (has_text || !default_value.empty()) ? 1 : 0;
    case Shape::kAbsentText:
    case Shape::kAbsentView:
      return default_value.empty() ? 0 : 1;
    case Shape::kTextList:
    case Shape::kViewList:
      return row.texts.size();
    case Shape::kUnsupported:
    case Shape::kNoInputs:
      return std::nullopt;
  }
  return std::nullopt;
}

// Runs one operation on a row that must be refused, checking the exception
// type and text and that a numeric output vector was left untouched (the
// string operation clears its vector first).
template <class Out, class Call>
void ExpectRefused(const Row& row, Call call, bool clears) {
  Out out(3);
  const Out before = out;
  bool threw = false;
  if (row.shape == Shape::kNoInputs) {
    try {
      call(out);
    } catch (const std::logic_error&) {
      threw = true;
    }
  } else {
    try {
      call(out);
    } catch (const std::runtime_error& e) {
      const std::string expected = std::string("feature <") + kFeatureName +
                                   "> unsupported input type: " +
                                   typeid(std::vector<int>).name();
      FUZZ_CHECK(e.what() == expected);
      threw = true;
    }
  }
  FUZZ_CHECK(threw);
  FUZZ_CHECK(clears ? out.empty() : out == before);
}

template <class Number, class Convert>
void ExpectConverted(const std::vector<std::string>& strings,
                     const std::vector<Number>& numbers, Convert convert) {
  FUZZ_CHECK(numbers.size() == strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    Number expected = 0;
    convert(strings[i], &expected);
    FUZZ_CHECK(fuzz::SameBits(numbers[i], expected));
  }
}

void CheckRow(fg::RegexReplace& op, const Row& row,
              const std::string& default_value, uint8_t operation) {
  const std::optional<size_t> count = ExpectedCount(row, default_value);
  const auto& in = row.inputs;
  if (!count.has_value()) {
    switch (operation % 5) {
      case 0:
        return ExpectRefused<std::vector<std::string>>(
            row, [&](auto& out) { op.ProcessWithStrOutputs(in, out); }, true);
      case 1:
        return ExpectRefused<std::vector<int>>(
            row, [&](auto& out) { op.ProcessWithInt32Outputs(in, out); },
            false);
      case 2:
        return ExpectRefused<std::vector<long>>(
            row, [&](auto& out) { op.ProcessWithInt64Outputs(in, out); },
            false);
      case 3:
        return ExpectRefused<std::vector<float>>(
            row, [&](auto& out) { op.ProcessWithFloatOutputs(in, out); },
            false);
      default:
        return ExpectRefused<std::vector<double>>(
            row, [&](auto& out) { op.ProcessWithDoubleOutputs(in, out); },
            false);
    }
  }

  std::vector<std::string> strings{"stale", "stale"};
  try {
    FUZZ_CHECK(op.ProcessWithStrOutputs(in, strings) == 0);
  } catch (const std::regex_error& e) {
    FUZZ_CHECK(fuzz::IsEngineLimit(e));
    return;
  }
  FUZZ_CHECK(strings.size() == *count);
  if (!default_value.empty()) {
    for (const std::string& s : strings) FUZZ_CHECK(!s.empty());
  }
  // Same configuration, same row, same result.
  std::vector<std::string> again{"other"};
  FUZZ_CHECK(op.ProcessWithStrOutputs(in, again) == 0);
  FUZZ_CHECK(again == strings);

  switch (operation % 5) {
    case 1: {
      std::vector<int> numbers{-1};
      FUZZ_CHECK(op.ProcessWithInt32Outputs(in, numbers) == 0);
      ExpectConverted(strings, numbers, [](const std::string& s, int* v) {
        return absl::SimpleAtoi(s, v);
      });
      break;
    }
    case 2: {
      std::vector<long> numbers{-1};
      FUZZ_CHECK(op.ProcessWithInt64Outputs(in, numbers) == 0);
      ExpectConverted(strings, numbers, [](const std::string& s, long* v) {
        return absl::SimpleAtoi(s, v);
      });
      break;
    }
    case 3: {
      std::vector<float> numbers{-1};
      FUZZ_CHECK(op.ProcessWithFloatOutputs(in, numbers) == 0);
      ExpectConverted(strings, numbers, [](const std::string& s, float* v) {
        return absl::SimpleAtof(s, v);
      });
      break;
    }
    case 4: {
      std::vector<double> numbers{-1};
      FUZZ_CHECK(op.ProcessWithDoubleOutputs(in, numbers) == 0);
      ExpectConverted(strings, numbers, [](const std::string& s, double* v) {
        return absl::SimpleAtod(s, v);
      });
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLogging();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // Trailing bytes: they are taken from the end of the input.
  const uint8_t shape_byte = input.ConsumeIntegral<uint8_t>();
  const uint8_t operation = input.ConsumeIntegral<uint8_t>();
  const Shape shape = static_cast<Shape>(shape_byte & 7);
  const bool icase = shape_byte & 0x80;
  const bool second_input = shape_byte & 0x40;

  const std::string pattern =
      Ascii(input.ConsumeRandomLengthString(kMaxPatternBytes));
  const std::string replacement =
      Ascii(input.ConsumeRandomLengthString(kMaxReplacementBytes));
  const std::string default_value =
      Ascii(input.ConsumeRandomLengthString(kMaxDefaultBytes));
  std::vector<std::string> texts;
  size_t text_bytes = 0;
  while (input.remaining_bytes() > 0 && texts.size() < kMaxTexts &&
         text_bytes < kMaxTextBytes) {
    texts.push_back(input.ConsumeRandomLengthString(kMaxTextBytes - text_bytes));
    text_bytes += texts.back().size();
  }
  // Not where the replacement copies a prefix or suffix ($` or $'): each
  // match of a long row would then write most of the row again, an output
  // that grows with the square of the row's length, as std::regex_replace's
  // does; that measures memory, not the matching.
  const bool copies_context =
      replacement.find("$`") != std::string::npos ||
      replacement.find("$'") != std::string::npos;
  if ((shape_byte & 0x38) == 0x38 && !copies_context && !texts.empty() &&
      !texts[0].empty()) {
    const std::string piece = texts[0];
    const size_t size = size_t{1024} << (piece.size() % 7);
    while (texts[0].size() < size) texts[0] += piece;
  }

  const nlohmann::json config = {{"feature_name", kFeatureName},
                                 {"regex_patten", pattern},
                                 {"replacement", replacement},
                                 {"default_value", default_value},
                                 {"icase", icase}};
  fg::RegexReplace op;
  try {
    FUZZ_CHECK(op.Initialize(config.dump()) == 0);
  } catch (const std::regex_error&) {
    return 0;  // not a pattern: nothing to match with
  }
  CheckRow(op, MakeRow(shape, std::move(texts), second_input), default_value,
           operation);
  return 0;
}
