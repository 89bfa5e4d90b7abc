// fg_run: runs an operator plug-in over rows given as JSON Lines.
// See options.h for the command line and docs/fg_run.md for the manual.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glog/logging.h"
#include "tools/fg_run/commands.h"
#include "tools/fg_run/exception_text.h"
#include "tools/fg_run/explain.h"
#include "tools/fg_run/fatal_error.h"
#include "tools/fg_run/options.h"
#include "tools/fg_run/stop_signal.h"

#ifndef FG_RUN_VERSION
#define FG_RUN_VERSION "unknown"
#endif

namespace {

int Run(const fg_run::Options& options) {
  switch (options.command) {
    case fg_run::Command::kList:
      return fg_run::ListOperators(options);
    case fg_run::Command::kRun:
      fg_run::InstallStopHandler();
      return fg_run::RunOperator(options);
    case fg_run::Command::kExplain:
      return fg_run::ExplainCommand(options);
    case fg_run::Command::kVersion:
      std::printf("fg_run %s\n", FG_RUN_VERSION);
      return fg_run::kExitOk;
    case fg_run::Command::kRunHelp:
      std::fputs(fg_run::RunUsageText(), stdout);
      return fg_run::kExitOk;
    case fg_run::Command::kHelp:
      break;
  }
  // The whole of it, run's options included: the manual page is made from
  // this text.
  std::fputs(fg_run::UsageText(), stdout);
  std::fputs("\n", stdout);
  // run's text after its own usage lines, which the lines above hold.
  const char* run = fg_run::RunUsageText();
  std::fputs(std::strstr(run, "\n\n") + 2, stdout);
  return fg_run::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Operators that log through glog (the one this program shares with the
  // plug-in) would print each row's failure a second time, after a warning
  // that logging was never set up; every failure reaches fg_run's own
  // messages. GLOG_minloglevel, when set, still decides.
  if (std::getenv("GLOG_minloglevel") == nullptr) FLAGS_minloglevel = 3;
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
