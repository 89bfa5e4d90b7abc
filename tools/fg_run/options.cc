/*
 * Turns argv into an Options value for one fg_run command, or throws UsageError for anything it
 * cannot run. ParseOptions picks the command from argv[1] and hands an ArgumentCursor placed at
 * argv[2] to ParseList, ParseRun or ParseExplain. Each of these walks the remaining arguments once
 * and then checks how they combine. Numeric and kind options are kept as raw text during the walk
 * and converted only afterwards, so a repeated option is reported as "given twice" before its
 * value is judged. UsageText and RunUsageText hold the help text that main prints.
 */
#include "tools/fg_run/options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace fg_run {
namespace {

// Upper bound that ParseThreads enforces, so "--threads 1025" is refused while "--threads 1024" is
// accepted.
constexpr int kMaxThreads = 1024;

// Matches exactly and case-sensitively against the shared name table. With OutputKindNameList's
// default empty quote the message reads "--as must be one of str, int32, int64, float, double; got
// 'Str'".
OutputKind ParseOutputKind(const std::string& name) {
  if (const std::optional<OutputKind> kind = OutputKindNamed(name)) {
    return *kind;
  }
  throw UsageError("--as must be one of " + OutputKindNameList() + "; got '" +
                   name + "'");
}

int ParseThreads(const std::string& text) {
  // strtol sets errno only on failure, so errno is cleared first; otherwise a stale value left by
  // an earlier call would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // Refuses empty text, trailing characters ("4x" leaves end on 'x'), overflow of long (errno
  // ERANGE) and values outside 1..kMaxThreads, so "0" fails on n < 1. strtol skips leading
  // whitespace, so " 8" is accepted as 8.
  if (text.empty() || *end != '\0' || errno != 0 || n < 1 || n > kMaxThreads) {
    throw UsageError("--threads must be a whole number from 1 to " +
                     std::to_string(kMaxThreads) + "; got '" + text + "'");
  }
  return static_cast<int>(n);
}

uint64_t ParseMaxErrors(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  // strtoull accepts a leading '-' and negates the result, so "-1" would come back as the largest
  // count; the first-character check refuses it. "0" is accepted.
  if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0) {
    throw UsageError("--max-errors must be a whole number from 0; got '" +
                     text + "'");
  }
  return n;
}

// Walks the arguments of one command, handing out option values.
class ArgumentCursor {
 public:
  // first is the index just past the command word. Next returns views into argv, so argv must
  // outlive every string_view taken from it.
  ArgumentCursor(int argc, const char* const* argv, int first)
      : argc_(argc), argv_(argv), next_(first) {}

  bool Done() const { return next_ >= argc_; }
  std::string_view Next() { return argv_[next_++]; }

  // The value of an option: the text after '=' when the option had one,
  // otherwise the next argument.
  std::string ValueOf(std::string_view option, std::string_view inline_value,
                      bool has_inline_value) {
    // "--op=x" yields "x" without consuming an argument, and "--op=" yields an empty string rather
    // than taking the next argument; only some callers check for emptiness afterwards.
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
  // A repeat is refused even when it repeats the same value.
  if (seen) throw UsageError(std::string(option) + " given twice");
  seen = true;
  field = std::move(value);
}

bool IsHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

Options ParseRun(ArgumentCursor& args) {
  Options options;
  options.command = Command::kRun;
  // One flag for each single-valued option. --config, --field and --keep are lists and may be
  // given any number of times.
  bool seen_plugin = false, seen_op = false, seen_as = false,
       seen_threads = false, seen_input = false, seen_locale = false,
       seen_max_errors = false;
  std::string as_text, threads_text, max_errors_text;
  while (!args.Done()) {
    const std::string_view arg = args.Next();
    // Help returns at once and skips the required-option checks below. An earlier unknown or
    // repeated option has already thrown by the time help is reached.
    if (IsHelp(arg)) {
      options.command = Command::kRunHelp;
      return options;
    }
    // Anything not starting with "--" is positional, meaning the input file, and may be given
    // once.
    if (arg.size() < 2 || arg.substr(0, 2) != "--") {
      // A lone "-" is standard input; any other "-x" is a typo, not a file.
      if (arg.size() > 1 && arg[0] == '-') {
        throw UsageError("unknown option '" + std::string(arg) + "'");
      }
      SetOnce(options.input, seen_input, "the input file", std::string(arg));
      continue;
    }
    // "--threads=4" splits into name "--threads" and inline value "4". With no '=', find returns
    // npos, the name is the whole argument, and ValueOf takes the next argument.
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
      options.configs.push_back(args.ValueOf(name, value, has_value));
    } else if (name == "--field") {
      options.fields.push_back(args.ValueOf(name, value, has_value));
    } else if (name == "--keep") {
      options.keep.push_back(args.ValueOf(name, value, has_value));
    } else if (name == "--as") {
      SetOnce(as_text, seen_as, name, args.ValueOf(name, value, has_value));
    } else if (name == "--threads") {
      SetOnce(threads_text, seen_threads, name, args.ValueOf(name, value, has_value));
    } else if (name == "--locale") {
      SetOnce(options.locale, seen_locale, name, args.ValueOf(name, value, has_value));
    } else if (name == "--max-errors") {
      SetOnce(max_errors_text, seen_max_errors, name,
              args.ValueOf(name, value, has_value));
    } else if (name == "--fail-fast" && !has_value) {
      options.fail_fast = true;
    } else if (name == "--strict-config" && !has_value) {
      options.strict_config = true;
    } else if (name == "--explain" && !has_value) {
      options.explain = true;
    } else if (name == "--stats" && !has_value) {
      options.stats = true;
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  // These checks run after the loop, so options may appear in any order relative to each other and
  // to INPUT.
  if (!seen_plugin) throw UsageError("run needs --plugin");
  if (!seen_op) throw UsageError("run needs --op");
  if (options.configs.empty()) throw UsageError("run needs --config");
  // Text is converted only now. "--threads x --threads 2" therefore reports "given twice", not a
  // bad number.
  if (seen_as) options.output_kind = ParseOutputKind(as_text);
  if (seen_threads) options.threads = ParseThreads(threads_text);
  // Catches "--locale=" and an empty next argument. A missing locale leaves options.locale empty,
  // which is not an error.
  if (seen_locale && options.locale.empty()) {
    throw UsageError("--locale needs a locale's name");
  }
  if (seen_max_errors) {
    // The conflict is checked only when --max-errors was given, so --fail-fast alone passes.
    if (options.fail_fast) {
      throw UsageError("--fail-fast and --max-errors ask the same; give one");
    }
    options.has_max_errors = true;
    options.max_errors = ParseMaxErrors(max_errors_text);
  }
  // Catches empty names such as "--field=" or "--keep ''" in either list.
  for (const std::vector<std::string>* list : {&options.fields, &options.keep}) {
    for (const std::string& field : *list) {
      if (field.empty()) throw UsageError("--field and --keep need a name");
    }
  }
  if (!options.keep.empty() && options.fields.empty()) {
    throw UsageError("--keep needs --field: only object rows have fields to keep");
  }
  return options;
}

// Here help yields kHelp, so main prints the full usage rather than run's. Arguments that do not
// start with "--", including "-" and "-x", are taken as configurations.
Options ParseExplain(ArgumentCursor& args) {
  Options options;
  options.command = Command::kExplain;
  bool seen_locale = false;
  while (!args.Done()) {
    const std::string_view arg = args.Next();
    if (IsHelp(arg)) {
      options.command = Command::kHelp;
      return options;
    }
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const bool has_value = eq != std::string_view::npos;
    if (name == "--locale") {
      SetOnce(options.locale, seen_locale, name,
              args.ValueOf(name, has_value ? arg.substr(eq + 1) : "", has_value));
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      options.configs.emplace_back(arg);
    }
  }
  if (options.configs.empty()) throw UsageError("explain needs a configuration");
  return options;
}

// Takes exactly one argument, the plug-in path, and reads no options; "list a b" is refused.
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
  // argv[0] is the program name, so fewer than two entries means no command word was given.
  if (argc < 2) throw UsageError("no command given");
  const std::string_view command = argv[1];
  ArgumentCursor args(argc, argv, 2);
  // A default Options already carries Command::kHelp, so nothing needs to be set.
  if (command == "--help" || command == "-h" || command == "help") {
    return Options{};
  }
  if (command == "--version") {
    Options options;
    options.command = Command::kVersion;
    return options;
  }
  if (command == "list") return ParseList(args);
  if (command == "run") return ParseRun(args);
  if (command == "explain") return ParseExplain(args);
  throw UsageError("unknown command '" + std::string(command) +
                   "' (expected list, run or explain)");
}

const char* UsageText() {
  return "Usage: fg_run list PLUGIN.so\n"
         "  or:  fg_run run --plugin PLUGIN.so --op NAME --config CONFIG [OPTION]... [INPUT]\n"
         "  or:  fg_run explain [--locale NAME] CONFIG...\n"
         "  or:  fg_run --help | --version | run --help\n"
         "Runs operator plug-ins over rows given as JSON Lines.\n"
         "\n"
         "Commands:\n"
         "  list      print the operator names the plug-in registers\n"
         "  run       configure operator NAME with each configuration and run\n"
         "            them over every line of INPUT (default: standard input),\n"
         "            writing one JSON line per row\n"
         "  explain   read RegexReplace configurations back with their\n"
         "            defaults, warn of keys the operator does not read, and\n"
         "            name the engine that serves each pattern, why, and the\n"
         "            limits that apply\n";
}

// main prints this whole text for "run --help". Under the general help it prints only what follows
// the first blank line ("\n\n"), after UsageText. This text must therefore keep exactly one usage
// line followed by that blank line.
const char* RunUsageText() {
  return "Usage: fg_run run --plugin PLUGIN.so --op NAME --config CONFIG [OPTION]... [INPUT]\n"
         "\n"
         "Configures operator NAME of the plug-in with each CONFIG (a file, or\n"
         "inline JSON when it starts with '{' or '['; a JSON array holds\n"
         "several configurations) and runs every row of INPUT (default:\n"
         "standard input, also written -) through all of them in one pass.\n"
         "\n"
         "Rows are JSON arrays of inputs, one output line per row: a JSON array\n"
         "of outputs with one configuration, a JSON object with one field per\n"
         "feature (named by its feature_name) with several. With --field the\n"
         "rows are JSON objects and the output is one JSON object per row.\n"
         "\n"
         "Options of run:\n"
         "  --config CONFIG   a configuration; may be given more than once\n"
         "  --field NAME      read the next input from field NAME of object\n"
         "                    rows; may be given more than once, in input order\n"
         "  --keep NAME       copy field NAME of each object row into its output\n"
         "                    (null when absent); may be given more than once\n"
         "  --as KIND         the row operation: str (default), int32, int64,\n"
         "                    float, double\n"
         "  --threads N       rows processed in parallel (default: cores\n"
         "                    available)\n"
         "  --locale NAME     the global locale while configuring and running\n"
         "                    (e.g. de_DE.iso88591 for Latin-1 text); input bytes\n"
         "                    are passed as they are\n"
         "  --fail-fast       stop at the first row that fails\n"
         "  --max-errors N    stop at the row that fails after N failed rows\n"
         "  --strict-config   refuse configuration keys the operator does not\n"
         "                    read, rather than warn\n"
         "  --explain         explain each configuration on standard error\n"
         "                    before running (as fg_run explain)\n"
         "  --stats           print rows, failed rows, seconds and rows/s at the\n"
         "                    end\n"
         "  --help            print this text\n"
         "\n"
         "Failed rows:\n"
         "A failed row writes null (with several features: null for the failed\n"
         "feature) and \"row N: reason\" on standard error.\n"
         "SIGINT or SIGTERM stops reading; the rows read are finished and\n"
         "written whole, then the summary is printed.\n"
         "\n"
         "Exit status: 0 all rows done, 1 some rows failed, 2 nothing run,\n"
         "130 / 143 stopped by SIGINT / SIGTERM.\n";
}

}  // namespace fg_run
