#include "tools/fg_run/row_runner.h"

#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/json_output.h"
#include "tools/fg_run/json_row.h"

namespace fg_run {

RowResult RowRunner::Run(std::string_view line, std::string& out) {
  RowResult result;
  try {
    if (!ParseRow(line, inputs_, &result.error)) return result;
    const int status = CallOperation();
    if (status != 0) {
      result.error = "the operation returned status " + std::to_string(status);
      return result;
    }
    result.valid_utf8 = AppendOutputs(out);
    result.ok = true;
  } catch (...) {
    result.error = DescribeCurrentException();
  }
  return result;
}

int RowRunner::CallOperation() {
  // Operators clear the vector themselves; clearing here too keeps one
  // row's outputs out of the next even with an operator that only appends.
  switch (kind_) {
    case OutputKind::kStr:
      str_outputs_.clear();
      return op_.ProcessWithStrOutputs(inputs_, str_outputs_);
    case OutputKind::kInt32:
      int32_outputs_.clear();
      return op_.ProcessWithInt32Outputs(inputs_, int32_outputs_);
    case OutputKind::kInt64:
      int64_outputs_.clear();
      return op_.ProcessWithInt64Outputs(inputs_, int64_outputs_);
    case OutputKind::kFloat:
      float_outputs_.clear();
      return op_.ProcessWithFloatOutputs(inputs_, float_outputs_);
    case OutputKind::kDouble:
      double_outputs_.clear();
      return op_.ProcessWithDoubleOutputs(inputs_, double_outputs_);
  }
  return 0;
}

bool RowRunner::AppendOutputs(std::string& out) const {
  switch (kind_) {
    case OutputKind::kStr: return AppendJsonLine(str_outputs_, out);
    case OutputKind::kInt32: return AppendJsonLine(int32_outputs_, out);
    case OutputKind::kInt64: return AppendJsonLine(int64_outputs_, out);
    case OutputKind::kFloat: return AppendJsonLine(float_outputs_, out);
    case OutputKind::kDouble: return AppendJsonLine(double_outputs_, out);
  }
  return true;
}

}  // namespace fg_run
