// The configurations of a run: read from --config arguments, split when one
// is a JSON array, named, and checked against the keys the operator reads.
//
// The operator is given each configuration's text and reads it as it always
// does; what is checked here only adds messages: a key it does not read
// (with the nearest key it does read), a required key that is missing
// (with the nearest key the configuration has), a value of the wrong JSON
// type. fg_run knows the keys of RegexReplace; other operators' are not
// checked.
#ifndef TOOLS_FG_RUN_CONFIGURATIONS_H_
#define TOOLS_FG_RUN_CONFIGURATIONS_H_

#include <string>
#include <vector>

namespace fg_run {

struct Configuration {
  std::string text;          // what the operator is given
  std::string source;        // for messages: "FILE", "FILE [2]", "--config #1"
  std::string feature_name;  // its "feature_name" when a string, else empty
};

// Reads each argument (a file, or inline JSON when it starts with '{' or
// '['). A JSON array gives one configuration per element, in order; any
// other text is one configuration, given to the operator as it is. Throws
// FatalError when a file cannot be read or an array is empty.
std::vector<Configuration> LoadConfigurations(
    const std::vector<std::string>& arguments);

struct ConfigCheck {
  std::vector<std::string> warnings;  // keys the operator does not read
  std::string error;                  // a reason the operator would refuse
};

// Checks a configuration of operator op.
ConfigCheck CheckConfiguration(const std::string& op, const std::string& text);

// Why text is not JSON ("at line 1, column 5: ..."), or empty when it is.
std::string JsonSyntaxError(const std::string& text);

// The element of candidates nearest to word by edit distance, ignoring
// case (the first of equally near ones); empty when there are none.
std::string Nearest(const std::string& word,
                    const std::vector<std::string>& candidates);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_CONFIGURATIONS_H_
