#include "tools/fg_run/options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace fg_run {
namespace {

constexpr int kMaxThreads = 1024;

OutputKind ParseOutputKind(const std::string& name) {
  if (name == "str") return OutputKind::kStr;
  if (name == "int32") return OutputKind::kInt32;
  if (name == "int64") return OutputKind::kInt64;
  if (name == "float") return OutputKind::kFloat;
  if (name == "double") return OutputKind::kDouble;
  throw UsageError("--as must be one of str, int32, int64, float, double; got '" +
                   name + "'");
}

int ParseThreads(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > kMaxThreads) {
    throw UsageError("--threads must be a whole number from 1 to " +
                     std::to_string(kMaxThreads) + "; got '" + text + "'");
  }
  return static_cast<int>(n);
}

// Walks the arguments of one command, handing out option values.
class ArgumentCursor {
 public:
  ArgumentCursor(int argc, const char* const* argv, int first)
      : argc_(argc), argv_(argv), next_(first) {}

  bool Done() const { return next_ >= argc_; }
  std::string_view Next() { return argv_[next_++]; }

  // The value of an option: the text after '=' when the option had one,
  // otherwise the next argument.
  std::string ValueOf(std::string_view option, std::string_view inline_value,
                      bool has_inline_value) {
    if (has_inline_value) return std::string(inline_value);
    if (Done()) throw UsageError(std::string(option) + " needs a value");
    return std::string(Next());
  }

 private:
  int argc_;
  const char* const* argv_;
  int next_;
};

void SetOnce(std::string& field, bool& seen, std::string_view option,
             std::string value) {
  if (seen) throw UsageError(std::string(option) + " given twice");
  seen = true;
  field = std::move(value);
}

Options ParseRun(ArgumentCursor& args) {
  Options options;
  options.command = Command::kRun;
  bool seen_plugin = false, seen_op = false, seen_config = false,
       seen_as = false, seen_threads = false, seen_input = false;
  std::string as_text, threads_text;
  while (!args.Done()) {
    const std::string_view arg = args.Next();
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      // A lone "-" is standard input; any other "-x" is a typo, not a file.
      if (arg.size() > 1 && arg[0] == '-') {
        throw UsageError("unknown option '" + std::string(arg) + "'");
      }
      SetOnce(options.input, seen_input, "the input file", std::string(arg));
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const bool has_value = eq != std::string_view::npos;
    const std::string_view value =
        has_value ? arg.substr(eq + 1) : std::string_view();
    if (name == "--plugin") {
      SetOnce(options.plugin, seen_plugin, name, args.ValueOf(name, value, has_value));
    } else if (name == "--op") {
      SetOnce(options.op, seen_op, name, args.ValueOf(name, value, has_value));
    } else if (name == "--config") {
      SetOnce(options.config, seen_config, name, args.ValueOf(name, value, has_value));
    } else if (name == "--as") {
      SetOnce(as_text, seen_as, name, args.ValueOf(name, value, has_value));
    } else if (name == "--threads") {
      SetOnce(threads_text, seen_threads, name, args.ValueOf(name, value, has_value));
    } else if (name == "--fail-fast" && !has_value) {
      options.fail_fast = true;
    } else if (name == "--stats" && !has_value) {
      options.stats = true;
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (!seen_plugin) throw UsageError("run needs --plugin");
  if (!seen_op) throw UsageError("run needs --op");
  if (!seen_config) throw UsageError("run needs --config");
  if (seen_as) options.output_kind = ParseOutputKind(as_text);
  if (seen_threads) options.threads = ParseThreads(threads_text);
  return options;
}

Options ParseList(ArgumentCursor& args) {
  Options options;
  options.command = Command::kList;
  if (args.Done()) throw UsageError("list needs the plug-in's path");
  options.plugin = std::string(args.Next());
  if (!args.Done()) {
    throw UsageError("list takes one argument, the plug-in's path");
  }
  return options;
}

}  // namespace

Options ParseOptions(int argc, const char* const* argv) {
  if (argc < 2) throw UsageError("no command given");
  const std::string_view command = argv[1];
  ArgumentCursor args(argc, argv, 2);
  if (command == "--help" || command == "-h" || command == "help") {
    return Options{};
  }
  if (command == "list") return ParseList(args);
  if (command == "run") return ParseRun(args);
  throw UsageError("unknown command '" + std::string(command) +
                   "' (expected list or run)");
}

const char* UsageText() {
  return "usage:\n"
         "  fg_run list PLUGIN.so\n"
         "  fg_run run --plugin PLUGIN.so --op NAME --config FILE|{JSON}\n"
         "             [--as str|int32|int64|float|double] [--threads N]\n"
         "             [--fail-fast] [--stats] [INPUT.jsonl|-]\n"
         "\n"
         "list    prints the operator names the plug-in registers.\n"
         "run     configures operator NAME with the configuration (a file, or\n"
         "        inline JSON when it starts with '{'), runs it over every line\n"
         "        of INPUT (JSON Lines, one array of inputs per row; default:\n"
         "        standard input) and writes one JSON array of outputs per row.\n"
         "  --as         the row operation: str (default), int32, int64, float,\n"
         "               double\n"
         "  --threads    rows processed in parallel (default: cores available)\n"
         "  --fail-fast  stop at the first row that fails\n"
         "  --stats      print rows, failed rows, seconds and rows/s at the end\n"
         "exit status: 0 all rows done, 1 some rows failed, 2 nothing run\n";
}

}  // namespace fg_run
