// What a run computes for each row: which operators, how a row's inputs
// are read and how its outputs are written.
//
// Array rows with one operator write one JSON array of outputs per row.
// Object rows (--field) or several operators write one JSON object per row:
// the kept fields, then one field per operator, named by its feature name.
#ifndef TOOLS_FG_RUN_ROW_LAYOUT_H_
#define TOOLS_FG_RUN_ROW_LAYOUT_H_

#include <string>
#include <vector>

#include "fg/feature_op.h"
#include "tools/fg_run/json_row.h"
#include "tools/fg_run/output_kind.h"

namespace fg_run {

struct Feature {
  fg::IFeatureOP* op;  // configured; row operations only read it
  std::string name;    // its field in object outputs
};

struct RowLayout {
  OutputKind kind = OutputKind::kStr;
  std::vector<Feature> features;
  bool object_rows = false;  // rows are JSON objects read through fields
  RowFields fields;

  bool named_outputs() const { return object_rows || features.size() > 1; }
};

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_ROW_LAYOUT_H_
