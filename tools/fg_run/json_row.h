// One JSON Lines row -> the operator's inputs.
//
// A row is a JSON array; element i becomes input i. Each element maps to a
// FeatureValue alternative by its JSON type:
//
//   string                               std::optional<std::string>
//   null                                 std::optional<std::string> (empty)
//   integer                              std::optional<long>
//   other number                         std::optional<double>
//   array of strings                     std::vector<std::string>
//   array of integers                    std::vector<long>
//   array of numbers (some not integers) std::vector<double>
//   array of arrays of strings           std::vector<std::vector<std::string>>
//   object of strings                    absl::flat_hash_map<string, string>
//   object of integers                   absl::flat_hash_map<string, long>
//   object of numbers (some not integers) absl::flat_hash_map<string, double>
//   empty array []                       std::vector<std::string> (empty)
//   empty object {}                      absl::flat_hash_map<string, string>
//
// An integer is a number written without fraction or exponent; it must fit
// 64 signed bits, because turning a larger one into a double would change
// its value without a word. Anything else (booleans, nulls inside arrays or
// objects, mixed arrays, deeper nesting) is an error that names the JSON
// types found. A line that is empty or only white space is a row with no
// inputs.
#ifndef TOOLS_FG_RUN_JSON_ROW_H_
#define TOOLS_FG_RUN_JSON_ROW_H_

#include <string>
#include <string_view>
#include <vector>

#include "fg/feature_value.h"

namespace fg_run {

// Replaces inputs with the row's values. On failure returns false, sets
// *error to the reason and leaves inputs in an unspecified state.
bool ParseRow(std::string_view line, std::vector<FeatureValue>& inputs,
              std::string* error);

// The same, always through the JSON library. ParseRow reads rows of plain
// texts and nulls itself and must agree with this on every line.
bool ParseJsonRow(std::string_view line, std::vector<FeatureValue>& inputs,
                  std::string* error);

struct RowFields {
  std::vector<std::string> inputs;  // --field, in order
  std::vector<std::string> keep;    // --keep, in order
};

// Reads an object row. On success appends "name":value, for each kept
// field to kept (a trailing comma included), setting *kept_valid_utf8 to
// false when some of their bytes were written as \udcXX escapes. On
// failure returns false and sets *error; inputs and kept are then
// unspecified.
bool ParseObjectRow(std::string_view line, const RowFields& fields,
                    std::vector<FeatureValue>& inputs, std::string& kept,
                    bool* kept_valid_utf8, std::string* error);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_JSON_ROW_H_
