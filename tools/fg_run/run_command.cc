/*
 * Carries out one operator run from parsed options. Before any row is read it sets the locale,
 * loads and checks the configurations, derives the row layout and feature names, opens the input,
 * loads the plug-in and creates and configures one operator per configuration; each refusal is a
 * FatalError thrown to the caller. It then fills PipelineOptions from whether standard error and
 * the input are terminals and from the input's size, runs RunPipeline, and turns the resulting
 * RunTotals into messages and an exit status. The operators must be destroyed before the plug-in
 * library that created them.
 */
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include <locale>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

#include "tools/fg_run/commands.h"
#include "tools/fg_run/configurations.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/explain.h"
#include "tools/fg_run/stop_signal.h"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/pipeline.h"
#include "tools/fg_run/plugin_loader.h"

namespace fg_run {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

// Closes an input file that fg_run opened; standard input stays open.
struct InputCloser {
  void operator()(std::FILE* file) const {
    // Standard input belongs to the whole process, so only files that OpenInput opened are closed.
    if (file != stdin) std::fclose(file);
  }
};
using InputFile = std::unique_ptr<std::FILE, InputCloser>;

InputFile OpenInput(const std::string& path) {
  // "-" names standard input, which InputCloser then leaves open.
  if (path == "-") return InputFile(stdin);
  InputFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw FatalError("cannot open input " + path + ": " + ErrnoText());
  return file;
}

// The cores this process may run on (which a container or taskset may
// limit below the machine's count).
int AvailableCores() {
  cpu_set_t set;
  // Counts the CPUs in the affinity mask; a failed call or an empty mask falls back to
  // hardware_concurrency, and that falls back to 1 when it reports 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  // E.g. {"a", "b"} gives "a, b"; an empty list gives an empty string.
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

OperatorPtr CreateOperator(const PluginLibrary& library, const std::string& name) {
  OperatorPtr op;
  try {
    op = library.Create(name);
  } catch (const FatalError&) {
    // A FatalError already has its message and passes through unchanged; any other exception from
    // the plug-in is wrapped with the operator's name.
    throw;
  } catch (...) {
    throw FatalError("cannot create operator " + name + ": " +
                     DescribeCurrentException());
  }
  // A null operator means the plug-in has no operator of that name; the message lists the names it
  // does have.
  if (op == nullptr) {
    const std::vector<std::string> names = library.NameStrings();
    throw FatalError("unknown operator '" + name + "'; the plug-in has " +
                     (names.empty() ? "no operators" : JoinNames(names)));
  }
  return op;
}

void Configure(fg::IFeatureOP& op, const std::string& name,
               const Configuration& config, bool several) {
  // With several configurations, the message uses the configuration's source to say which one was
  // refused; with a single configuration it is left out.
  const std::string refused =
      "operator " + name + " refused the configuration" +
      (several ? " " + config.source : "") + ": ";
  // A text that is not JSON is named as such: an operator's own words for
  // it may be vague, or only in its log.
  const auto not_json = [&config] {
    // This runs only on the two refusal paths; an empty syntax error means the text parses as
    // JSON, and nothing is added.
    const std::string syntax = JsonSyntaxError(config.text);
    return syntax.empty() ? "" : " (the configuration is not JSON: " + syntax + ")";
  };
  int status = 0;
  try {
    status = op.Initialize(config.text);
  } catch (...) {
    throw FatalError(refused + DescribeCurrentException() + not_json());
  }
  if (status != 0) {
    throw FatalError(refused + "status " + std::to_string(status) + not_json());
  }
}

void SetLocale(const std::string& name) {
  // An empty name keeps the process's current global locale.
  if (name.empty()) return;
  try {
    std::locale::global(std::locale(name));
  } catch (const std::runtime_error&) {
    throw FatalError("unknown locale '" + name +
                     "' (locale -a lists the installed ones)");
  }
}

// Prints every key warning, and refuses a configuration the operator would
// refuse (or, with strict, one it would read only in part).
void CheckConfigurations(const std::string& op,
                         const std::vector<Configuration>& configs,
                         bool strict) {
  for (const Configuration& config : configs) {
    const ConfigCheck check = CheckConfiguration(op, config.text);
    const std::string where = "configuration " + config.source + ": ";
    // An error fails the run even without strict; with strict the first warning fails it too, and
    // the remaining warnings are then not printed.
    if (!check.error.empty()) throw FatalError(where + check.error);
    if (strict && !check.warnings.empty()) {
      throw FatalError(where + check.warnings.front() + " (--strict-config)");
    }
    for (const std::string& warning : check.warnings) {
      std::fprintf(stderr, "fg_run: warning: %s%s\n", where.c_str(),
                   warning.c_str());
    }
  }
}

// The name of each configuration's output field: its feature_name. One
// configuration may have none (its outputs need no name on array rows).
std::vector<std::string> FeatureNames(const std::string& op,
                                      const std::vector<Configuration>& configs,
                                      bool named_outputs) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const Configuration& config : configs) {
    std::string name = config.feature_name;
    if (name.empty()) {
      // A missing feature_name is only an error when several outputs must be told apart by name;
      // otherwise the operator's name is used, e.g. one configuration on object rows gets a field
      // named after the operator.
      if (named_outputs && configs.size() > 1) {
        throw FatalError("configuration " + config.source +
                         " has no feature_name to name its output");
      }
      name = op;
    }
    // Each name becomes a field of the same object, so names must be distinct; two configurations
    // both named x fail here.
    if (!seen.insert(name).second) {
      throw FatalError("two configurations name the feature '" + name +
                       "': outputs are named by feature_name");
    }
    names.push_back(name);
  }
  return names;
}

uint64_t FileSize(std::FILE* file) {
  struct stat info;
  // A pipe or terminal is not a regular file, so its size is given as 0, which stands for unknown.
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

}  // namespace

int RunOperator(const Options& options) {
  // Everything that can refuse the run is done before the first row, so a
  // refused run writes no output. The locale comes first: operators read
  // the global locale when they are created and configured.
  SetLocale(options.locale);
  const std::vector<Configuration> configs = LoadConfigurations(options.configs);
  CheckConfigurations(options.op, configs, options.strict_config);
  RowLayout layout;
  layout.kind = options.output_kind;
  layout.object_rows = !options.fields.empty();
  layout.fields.inputs = options.fields;
  layout.fields.keep = options.keep;
  const std::vector<std::string> names =
      FeatureNames(options.op, configs, layout.object_rows || configs.size() > 1);
  // A kept field with the same name as a feature would put the same key twice in each object row.
  for (const std::string& kept : options.keep) {
    for (const std::string& name : names) {
      if (kept == name) {
        throw FatalError("--keep " + kept + " would give the output two fields "
                         "of that name, with a feature named so");
      }
    }
  }

  const InputFile input = OpenInput(options.input);
  // Locals are destroyed in reverse order of declaration, so declaring the library before ops
  // makes it outlive every operator.
  const PluginLibrary library(options.plugin);
  std::vector<OperatorPtr> ops;  // destroyed before the library is closed
  for (size_t i = 0; i < configs.size(); ++i) {
    ops.push_back(CreateOperator(library, options.op));
    Configure(*ops.back(), options.op, configs[i], configs.size() > 1);
    // The layout holds raw pointers; ops owns the operators and outlives the pipeline run.
    layout.features.push_back({ops.back().get(), names[i]});
  }
  if (options.explain) {
    for (const Configuration& config : configs) {
      std::fputs(ExplainConfiguration(options.op, config).c_str(), stderr);
    }
  }

  PipelineOptions pipeline;
  // A thread count of 0 means one thread per core this process may use.
  pipeline.threads = options.threads > 0 ? options.threads : AvailableCores();
  pipeline.fail_fast = options.fail_fast;
  pipeline.has_max_errors = options.has_max_errors;
  pipeline.max_errors = options.max_errors;
  pipeline.show_progress = isatty(STDERR_FILENO) == 1;
  pipeline.interactive = isatty(fileno(input.get())) == 1;
  pipeline.input_size = FileSize(input.get());
  pipeline.stop = &StopFlag();
  const RunTotals totals = RunPipeline(layout, input.get(), stdout, stderr, pipeline);
  // The signal is read only when the pipeline reports that it stopped for one.
  const int signal = totals.stopped_by_signal ? StopSignalReceived() : 0;
  if (signal != 0) {
    std::fprintf(stderr,
                 "fg_run: stopped by %s: %llu rows read and written whole; "
                 "the input after row %llu was not read\n",
                 SignalName(signal), static_cast<unsigned long long>(totals.rows),
                 static_cast<unsigned long long>(totals.rows));
  }
  if (totals.stopped_at_max_errors && options.has_max_errors) {
    std::fprintf(stderr, "fg_run: stopped after more than %llu failed rows\n",
                 static_cast<unsigned long long>(options.max_errors));
  }
  // A run stopped by a signal prints its totals even without --stats.
  if (options.stats || signal != 0) PrintStats(stderr, totals);
  // The shell's convention for a signal, e.g. SIGINT (2) gives exit status 130.
  if (signal != 0) return 128 + signal;
  return totals.failed_rows > 0 ? kExitRowsFailed : kExitOk;
}

}  // namespace fg_run
