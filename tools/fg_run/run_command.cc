#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "tools/fg_run/commands.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/pipeline.h"
#include "tools/fg_run/plugin_loader.h"

namespace fg_run {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Closes an input file that fg_run opened; standard input stays open.
struct InputCloser {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

// The configuration is inline JSON when it starts with '{', otherwise the
// path of a file holding it; either way the operator gets the text as is.
std::string LoadConfig(const std::string& argument) {
  if (!argument.empty() && argument[0] == '{') return argument;
  InputFile file(std::fopen(argument.c_str(), "rb"));
  if (!file) {
    throw FatalError("cannot read configuration " + argument + ": " + ErrnoText());
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, n);
  }
  if (std::ferror(file.get())) {
    throw FatalError("cannot read configuration " + argument + ": " + ErrnoText());
  }
  return text;
}

InputFile OpenInput(const std::string& path) {
  if (path == "-") return InputFile(stdin);
  InputFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FatalError("cannot open input " + path + ": " + ErrnoText());
  return file;
}

// The cores this process may run on (which a container or taskset may
// limit below the machine's count).
int AvailableCores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

OperatorPtr CreateOperator(const PluginLibrary& library, const std::string& name) {
  OperatorPtr op;
  try {
    op = library.Create(name);
  } catch (const FatalError&) {
    throw;
  } catch (...) {
    throw FatalError("cannot create operator " + name + ": " +
                     DescribeCurrentException());
  }
  if (op == nullptr) {
    const std::vector<std::string> names = library.NameStrings();
    throw FatalError("unknown operator '" + name + "'; the plug-in has " +
                     (names.empty() ? "no operators" : JoinNames(names)));
  }
  return op;
}

void Configure(fg::IFeatureOP& op, const std::string& name,
               const std::string& config) {
  int status = 0;
  try {
    status = op.Initialize(config);
  } catch (...) {
    throw FatalError("operator " + name + " refused the configuration: " +
                     DescribeCurrentException());
  }
  if (status != 0) {
    throw FatalError("operator " + name + " refused the configuration: status " +
                     std::to_string(status));
  }
}

}  // namespace

int RunOperator(const Options& options) {
  // Everything that can refuse the run is done before the first row, so a
  // refused run writes no output.
  const std::string config = LoadConfig(options.config);
  const InputFile input = OpenInput(options.input);
  const PluginLibrary library(options.plugin);
  const OperatorPtr op = CreateOperator(library, options.op);  // dies first
  Configure(*op, options.op, config);

  PipelineOptions pipeline;
  pipeline.threads = options.threads > 0 ? options.threads : AvailableCores();
  pipeline.output_kind = options.output_kind;
  pipeline.fail_fast = options.fail_fast;
  pipeline.show_progress = isatty(STDERR_FILENO) == 1;
  pipeline.interactive = isatty(fileno(input.get())) == 1;
  const RunTotals totals = RunPipeline(*op, input.get(), stdout, stderr, pipeline);
  if (options.stats) PrintStats(stderr, totals);
  return totals.failed_rows > 0 ? kExitRowsFailed : kExitOk;
}

}  // namespace fg_run
