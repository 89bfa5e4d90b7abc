// The two commands of fg_run. Each returns the process's exit status:
// 0 when every row was done, 1 when some row failed, 2 when nothing could
// be run (the reason is written to standard error and no output is
// written).
#ifndef TOOLS_FG_RUN_COMMANDS_H_
#define TOOLS_FG_RUN_COMMANDS_H_

#include "tools/fg_run/options.h"

namespace fg_run {

constexpr int kExitOk = 0;
constexpr int kExitRowsFailed = 1;
constexpr int kExitNotRun = 2;

// Prints the operator names of options.plugin, one a line.
int ListOperators(const Options& options);

// Configures options.op and runs it over the input.
int RunOperator(const Options& options);

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_COMMANDS_H_
