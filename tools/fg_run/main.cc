// fg_run: runs an operator plug-in over rows given as JSON Lines.
// See options.h for the command line and README.md for examples.
#include <cstdio>

#include "tools/fg_run/commands.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/options.h"

namespace {

int Run(const fg_run::Options& options) {
  switch (options.command) {
    case fg_run::Command::kList:
      return fg_run::ListOperators(options);
    case fg_run::Command::kRun:
      return fg_run::RunOperator(options);
    case fg_run::Command::kHelp:
      break;
  }
  std::fputs(fg_run::UsageText(), stdout);
  return fg_run::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(fg_run::ParseOptions(argc, argv));
  } catch (const fg_run::UsageError& e) {
    std::fprintf(stderr, "fg_run: %s (fg_run --help shows the usage)\n", e.what());
  } catch (const fg_run::FatalError& e) {
    std::fprintf(stderr, "fg_run: %s\n", e.what());
  } catch (...) {
    // Something the plug-in threw while being listed or set up.
    std::fprintf(stderr, "fg_run: %s\n", fg_run::DescribeCurrentException().c_str());
  }
  return fg_run::kExitNotRun;
}
