// Runs a program with given standard input and collects its exit status,
// standard output and standard error.
#ifndef TESTS_FG_RUN_SUBPROCESS_H_
#define TESTS_FG_RUN_SUBPROCESS_H_

#include <string>
#include <vector>

namespace fg_run_test {

struct ProcessResult {
  int exit_status = -1;  // -1: killed by a signal
  std::string out;
  std::string err;
};

// argv[0] is the program's path. Standard input comes from a file holding
// input, so nothing can deadlock however much the program writes.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& input);

// Like RunProcess, with standard input a pipe that stays open: writes input,
// waits until the program has read all of it, then sends it signal_number
// and waits for it to end. The program is killed if it has not read the
// input within ten seconds.
ProcessResult RunProcessAndSignal(const std::vector<std::string>& argv,
                                  const std::string& input, int signal_number);

// Writes text to a new file under the test's temporary directory and
// returns its path.
std::string WriteTempFile(const std::string& name, const std::string& text);

std::string ReadFile(const std::string& path);

}  // namespace fg_run_test

#endif  // TESTS_FG_RUN_SUBPROCESS_H_
