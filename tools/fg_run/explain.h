// fg_run explain: a RegexReplace configuration read back as the operator
// reads it, with its defaults, the engine that serves its pattern under the
// global locale of the moment and why, the literal every match contains,
// and the limits that apply to its rows.
//
// It reads the configuration with the same code the plug-in built with this
// fg_run runs (linked in, not loaded), so it describes that build's choice.
// Other operators' configurations are not explained.
#ifndef TOOLS_FG_RUN_EXPLAIN_H_
#define TOOLS_FG_RUN_EXPLAIN_H_

#include <string>

#include "tools/fg_run/configurations.h"
#include "tools/fg_run/options.h"

namespace fg_run {

// The explanation, several lines, each ending in '\n'. with_warnings adds
// the keys the operator does not read. *refused (when not null) is set when
// the operator would refuse the configuration.
std::string ExplainConfiguration(const std::string& op,
                                 const Configuration& config,
                                 bool with_warnings = false,
                                 bool* refused = nullptr);

// fg_run explain: prints the explanation of each configuration; exit
// status 2 when one would be refused.
int ExplainCommand(const Options& options);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_EXPLAIN_H_
