// Runs one row through a configured operator and renders its outputs.
//
// Each thread has its own RowRunner: the runner keeps the row's inputs and
// the output vectors between rows (so their capacity is reused) and must
// not be shared. The operator is shared: after Initialize, row operations
// only read its configuration.
#ifndef TOOLS_FG_RUN_ROW_RUNNER_H_
#define TOOLS_FG_RUN_ROW_RUNNER_H_

#include <string>
#include <string_view>
#include <vector>

#include "fg/feature_op.h"
#include "tools/fg_run/output_kind.h"

namespace fg_run {

struct RowResult {
  bool ok = false;
  bool valid_utf8 = true;  // false: some output bytes were escaped as \udcXX
  std::string error;       // why the row failed, when !ok
};

class RowRunner {
 public:
  RowRunner(fg::IFeatureOP& op, OutputKind kind) : op_(op), kind_(kind) {}

  // Parses line, calls the operation chosen by the output kind and, on
  // success, appends the JSON line of outputs to out. Every exception (the
  // operator's included) is caught and becomes the row's error; out may
  // then end in a partial line, which the caller drops.
  RowResult Run(std::string_view line, std::string& out);

 private:
  // Calls the row operation; returns its status.
  int CallOperation();
  bool AppendOutputs(std::string& out) const;

  fg::IFeatureOP& op_;
  const OutputKind kind_;
  std::vector<FeatureValue> inputs_;
  std::vector<std::string> str_outputs_;
  std::vector<int> int32_outputs_;
  std::vector<long> int64_outputs_;
  std::vector<float> float_outputs_;
  std::vector<double> double_outputs_;
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_ROW_RUNNER_H_
