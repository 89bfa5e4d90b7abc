// Command line of fg_run.
//
//   fg_run list PLUGIN.so
//   fg_run run --plugin PLUGIN.so --op NAME --config FILE|{JSON}|[JSON]...
//              [--field NAME]... [--keep NAME]...
//              [--as str|int32|int64|float|double] [--threads N]
//              [--locale NAME] [--fail-fast | --max-errors N]
//              [--strict-config] [--explain] [--stats] [INPUT.jsonl|-]
//   fg_run explain [--locale NAME] CONFIG
//   fg_run --help | run --help | --version
//
// Options take their value as the next argument or after '='.
#ifndef TOOLS_FG_RUN_OPTIONS_H_
#define TOOLS_FG_RUN_OPTIONS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/output_kind.h"

namespace fg_run {

enum class Command { kHelp, kRunHelp, kVersion, kList, kRun, kExplain };

struct Options {
  Command command = Command::kHelp;
  std::string plugin;
  std::string op;
  // Each a file path, or inline JSON when it starts with '{' or '['; a JSON
  // array holds several configurations.
  std::vector<std::string> configs;
  std::vector<std::string> fields;  // --field: rows are JSON objects
  std::vector<std::string> keep;    // --keep: fields copied to the output
  std::string input = "-"; // "-" is standard input
  std::string locale;      // --locale; empty: the process's "C" locale
  OutputKind output_kind = OutputKind::kStr;
  int threads = 0;         // 0: one per core available to the process
  bool fail_fast = false;
  bool has_max_errors = false;
  uint64_t max_errors = 0;
  bool strict_config = false;  // unread configuration keys refuse the run
  bool explain = false;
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
// The text printed by fg_run run --help: every option of run.
const char* RunUsageText();

}  // namespace fg_run

#endif  // TOOLS_FG_RUN_OPTIONS_H_
