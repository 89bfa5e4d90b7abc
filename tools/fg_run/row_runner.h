// Runs one row through the configured operators and renders their outputs.
//
// Each thread has its own RowRunner: the runner keeps the row's inputs and
// the output vectors between rows (so their capacity is reused) and must
// not be shared. The operators are shared: after Initialize, row operations
// only read their configuration. The row is read once, whatever the number
// of operators.
#ifndef TOOLS_FG_RUN_ROW_RUNNER_H_
#define TOOLS_FG_RUN_ROW_RUNNER_H_

#include <string>
#include <string_view>
#include <vector>

#include "fg/feature_op.h"
#include "tools/fg_run/row_layout.h"

namespace fg_run {

struct RowResult {
  bool ok = false;
  // The row failed, but its line is written all the same: an object whose
  // failed features are null (the others keep their outputs).
  bool line_written = false;
  bool valid_utf8 = true;  // false: some output bytes were escaped as \udcXX
  std::string error;       // why the row failed, when !ok
};

class RowRunner {
 public:
  explicit RowRunner(const RowLayout& layout) : layout_(layout) {}

  // Parses line, calls the operation chosen by the output kind on each
  // operator and appends the row's JSON line to out. Every exception (the
  // operators' included) is caught and becomes the row's error; unless
  // line_written, out may then end in a partial line, which the caller
  // drops.
  RowResult Run(std::string_view line, std::string& out);

 private:
  // Runs the only operator of an array-rows layout.
  RowResult RunOne(std::string& out);
  // Calls the row operation of op; returns its status.
  int CallOperation(fg::IFeatureOP& op);
  // Appends the outputs as a JSON array, without a newline.
  bool AppendOutputs(std::string& out) const;
  // Runs op; on failure returns false with the reason in *error.
  bool RunFeature(fg::IFeatureOP& op, std::string& out, bool& valid_utf8,
                  std::string* error);

  const RowLayout& layout_;
  std::vector<FeatureValue> inputs_;
  std::string kept_;
  std::vector<std::string> str_outputs_;
  std::vector<int> int32_outputs_;
  std::vector<long> int64_outputs_;
  std::vector<float> float_outputs_;
  std::vector<double> double_outputs_;
};

// The inputs in JSON terms, for messages: "integer", "string, null".
std::string DescribeInputsAsJson(const std::vector<FeatureValue>& inputs);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_ROW_RUNNER_H_
