/*
 * Turns one input line into one JSON output line by running the layout's operators on the parsed
 * inputs. Run parses the line into inputs_, and for object rows the kept fields into kept_. It
 * then hands a one-operator array row to RunOne, or builds an object with one field per feature
 * through RunFeature. Both paths fill the output vector picked by the layout's kind through
 * CallOperation and render it through AppendOutputs, so inputs_ and the output vectors are state
 * that each row overwrites. Failures become text in RowResult::error, with the inputs named by
 * DescribeInputsAsJson.
 */
#include "tools/fg_run/row_runner.h"

#include "fg/overloaded.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/json_output.h"
#include "tools/fg_run/json_row.h"

namespace fg_run {

RowResult RowRunner::Run(std::string_view line, std::string& out) {
  RowResult result;
  try {
    if (layout_.object_rows) {
      kept_.clear();
      if (!ParseObjectRow(line, layout_.fields, inputs_, kept_,
                          &result.valid_utf8, &result.error)) {
        // ParseObjectRow may have cleared the flag before failing; it is reset so that a row that
        // only failed is not also counted as one with escaped bytes.
        result.valid_utf8 = true;  // a failed row writes null
        return result;
      }
    } else if (!ParseRow(line, inputs_, &result.error)) {
      return result;
    }
  } catch (...) {
    result.error = DescribeCurrentException();
    return result;
  }
  // Array rows with a single operator take the plain path; object rows are objects even with one
  // feature.
  if (!layout_.named_outputs()) return RunOne(out);
  out += '{';
  out += kept_;
  bool all_ok = true;
  for (size_t i = 0; i < layout_.features.size(); ++i) {
    const Feature& feature = layout_.features[i];
    if (i > 0) out += ',';
    // The field name and each feature's outputs may clear valid_utf8; the && keeps a false left by
    // an earlier feature of the same row.
    result.valid_utf8 = AppendJsonString(feature.name, out) && result.valid_utf8;
    out += ':';
    // The length before this feature's outputs, so a failing feature's partial output can be cut
    // back and replaced by null, keeping the object valid JSON.
    const size_t size = out.size();
    std::string error;
    if (!RunFeature(*feature.op, out, result.valid_utf8, &error)) {
      out.resize(size);
      out += "null";
      // Errors of several features are joined, e.g. failing features a and b give "feature a: ...;
      // feature b: ...".
      if (!all_ok) result.error += "; ";
      result.error += "feature " + feature.name + ": " + error;
      all_ok = false;
    }
  }
  out += "}\n";
  result.ok = all_ok;
  // The object is always closed and whole here, so the caller keeps the line even when ok is
  // false.
  result.line_written = true;
  return result;
}

RowResult RowRunner::RunOne(std::string& out) {
  // The one-feature path of array rows: no field names, the line as it
  // always was.
  RowResult result;
  try {
    // RunOne is reached only when named_outputs() is false, so there is no other feature to run.
    const int status = CallOperation(*layout_.features.front().op);
    if (status != 0) {
      result.error = "the operation returned status " + std::to_string(status);
    } else {
      result.valid_utf8 = AppendOutputs(out);
      out += '\n';
      result.ok = true;
      return result;
    }
  } catch (...) {
    result.error = DescribeCurrentException();
  }
  // Both failure cases, a nonzero status and an exception, get the inputs appended to their
  // message.
  result.error += " (the row's inputs, as JSON: " +
                  DescribeInputsAsJson(inputs_) + ")";
  return result;
}

bool RowRunner::RunFeature(fg::IFeatureOP& op, std::string& out,
                           bool& valid_utf8, std::string* error) {
  try {
    const int status = CallOperation(op);
    if (status != 0) {
      *error = "the operation returned status " + std::to_string(status) +
               " (the row's inputs, as JSON: " + DescribeInputsAsJson(inputs_) +
               ")";
      return false;
    }
    valid_utf8 = AppendOutputs(out) && valid_utf8;
    return true;
  } catch (...) {
    *error = DescribeCurrentException() + " (the row's inputs, as JSON: " +
             DescribeInputsAsJson(inputs_) + ")";
    return false;
  }
}

int RowRunner::CallOperation(fg::IFeatureOP& op) {
  // Operators clear the vector themselves; clearing here too keeps one
  // row's outputs out of the next even with an operator that only appends.
  switch (layout_.kind) {
    case OutputKind::kStr:
      str_outputs_.clear();
      return op.ProcessWithStrOutputs(inputs_, str_outputs_);
    case OutputKind::kInt32:
      int32_outputs_.clear();
      return op.ProcessWithInt32Outputs(inputs_, int32_outputs_);
    case OutputKind::kInt64:
      int64_outputs_.clear();
      return op.ProcessWithInt64Outputs(inputs_, int64_outputs_);
    case OutputKind::kFloat:
      float_outputs_.clear();
      return op.ProcessWithFloatOutputs(inputs_, float_outputs_);
    case OutputKind::kDouble:
      double_outputs_.clear();
      return op.ProcessWithDoubleOutputs(inputs_, double_outputs_);
  }
  return 0;
}

bool RowRunner::AppendOutputs(std::string& out) const {
  bool valid = true;
  switch (layout_.kind) {
    // Only string outputs can hold bytes that are not UTF-8, so the numeric kinds leave valid
    // true.
    case OutputKind::kStr: valid = AppendJsonLine(str_outputs_, out); break;
    case OutputKind::kInt32: AppendJsonLine(int32_outputs_, out); break;
    case OutputKind::kInt64: AppendJsonLine(int64_outputs_, out); break;
    case OutputKind::kFloat: AppendJsonLine(float_outputs_, out); break;
    case OutputKind::kDouble: AppendJsonLine(double_outputs_, out); break;
  }
  out.pop_back();  // the line's '\n': the caller ends the line
  return valid;
}

std::string DescribeInputsAsJson(const std::vector<FeatureValue>& inputs) {
  using StrMap = absl::flat_hash_map<std::string, std::string>;
  using LongMap = absl::flat_hash_map<std::string, long>;
  using DoubleMap = absl::flat_hash_map<std::string, double>;
  // No inputs at all give "none" rather than an empty string.
  if (inputs.empty()) return "none";
  std::string text;
  for (const FeatureValue& input : inputs) {
    if (!text.empty()) text += ", ";
    // Each input is named by the alternative its variant holds, e.g. an empty optional<string>
    // then vector<long>{1} give "null, array of integers".
    text += std::visit(
        fg::overloaded{
            [](const std::optional<std::string>& v) -> const char* {
              return v ? "string" : "null";
            },
            [](const std::optional<long>&) -> const char* { return "integer"; },
            [](const std::optional<double>&) -> const char* { return "number"; },
            [](const std::vector<std::string>& v) -> const char* {
              return v.empty() ? "empty array" : "array of strings";
            },
            [](const std::vector<long>&) -> const char* {
              return "array of integers";
            },
            [](const std::vector<double>&) -> const char* {
              return "array of numbers";
            },
            [](const std::vector<std::vector<std::string>>&) -> const char* {
              return "array of arrays of strings";
            },
            [](const StrMap& v) -> const char* {
              return v.empty() ? "empty object" : "object of strings";
            },
            [](const LongMap&) -> const char* { return "object of integers"; },
            [](const DoubleMap&) -> const char* { return "object of numbers"; },
            [](const auto&) -> const char* { return "other"; },
        },
        input);
  }
  return text;
}

}  // namespace fg_run
