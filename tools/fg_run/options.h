// Command line of fg_run.
//
//   fg_run list PLUGIN.so
//   fg_run run --plugin PLUGIN.so --op NAME --config FILE|{JSON}
//              [--as str|int32|int64|float|double] [--threads N]
//              [--fail-fast] [--stats] [INPUT.jsonl|-]
//   fg_run --help
//
// Options take their value as the next argument or after '='.
#ifndef TOOLS_FG_RUN_OPTIONS_H_
#define TOOLS_FG_RUN_OPTIONS_H_

#include <string>

#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/output_kind.h"

namespace fg_run {

enum class Command { kHelp, kList, kRun };

struct Options {
  Command command = Command::kHelp;
  std::string plugin;
  std::string op;
  std::string config;      // a file path, or inline JSON when it starts with '{'
  std::string input = "-"; // "-" is standard input
  OutputKind output_kind = OutputKind::kStr;
  int threads = 0;         // 0: one per core available to the process
  bool fail_fast = false;
  bool stats = false;
};

// A command line that cannot be run; what() says why.
class UsageError : public FatalError {
 public:
  using FatalError::FatalError;
};

// Throws UsageError for anything but a complete, well-formed command line.
Options ParseOptions(int argc, const char* const* argv);

// The text printed by --help and after a usage error.
const char* UsageText();

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_OPTIONS_H_
