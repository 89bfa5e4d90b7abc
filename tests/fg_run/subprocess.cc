/*
 * Starts a program as a child process with posix_spawn and collects its exit status, standard
 * output and standard error; the two outputs go to temp files that are read back once it has
 * exited. RunProcess gives the child its input as a file. RunProcessAndSignal feeds the input
 * through a pipe it keeps open, waits until the input has been read, then sends a signal. Temp
 * files are named from the process id and a fixed name, so a repeated name overwrites the same
 * file and runs must not overlap. All of them are removed when the test program exits.
 */
#include "tests/fg_run/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "gtest/gtest.h"

// The test's own environment, passed on to each child.
extern char** environ;

namespace fg_run_test {

namespace {

// Every file the tests wrote, removed when the test program ends.
struct TempFiles {
  // Runs at static destruction, after every test has run.
  ~TempFiles() {
    for (const auto& path : paths) std::remove(path.c_str());
  }
  // A set, so a path written many times is recorded and removed once.
  std::set<std::string> paths;
};

// Function-local static, built on the first write.
TempFiles& Written() {
  static TempFiles files;
  return files;
}

}  // namespace

std::string WriteTempFile(const std::string& name, const std::string& text) {
  // The process id keeps separate test programs apart; within one program, the same name is the
  // same file.
  const std::string path = testing::TempDir() + "fg_run_" +
                           std::to_string(getpid()) + "_" + name;
  // The temporary stream closes at the end of the statement, so the file is complete when the path
  // is returned.
  std::ofstream(path, std::ios::binary) << text;
  Written().paths.insert(path);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::string& input) {
  // From a file, the child reads the whole input and then reaches end of input.
  const std::string in_path = WriteTempFile("stdin", input);
  const std::string out_path = WriteTempFile("stdout", "");
  const std::string err_path = WriteTempFile("stderr", "");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  // WriteTempFile has already created the output files, so no O_CREAT is needed; O_TRUNC empties
  // them.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path.
  const int spawn_error =
      posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  ProcessResult result;
  // -1 when the child did not exit normally, for example when it was killed by a signal.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

ProcessResult RunProcessAndSignal(const std::vector<std::string>& argv,
                                  const std::string& input, int signal_number) {
  const std::string out_path = WriteTempFile("stdout", "");
  const std::string err_path = WriteTempFile("stderr", "");
  int pipe_fds[2];
  // O_CLOEXEC keeps the write end out of the child; the copy made on descriptor 0 does not keep
  // the flag.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(),
                                   O_WRONLY | O_TRUNC, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The program starts with the signal's default action, whatever this
  // test inherited: a test run started in the background has SIGINT
  // ignored, and a program that keeps an ignored stop signal ignored (as
  // fg_run does) would then never stop.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, signal_number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawn_error =
      posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child holds its own copy of the read end.
  close(pipe_fds[0]);
  if (spawn_error != 0) {
    close(pipe_fds[1]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (write(pipe_fds[1], input.data(), input.size()) !=
      static_cast<ssize_t>(input.size())) {
    ADD_FAILURE() << "cannot write the input to the pipe";
  }
  // Nothing left in the pipe: the program is reading, its handlers are set.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // FIONREAD counts the bytes still in the pipe; zero means the child has read them all.
  int unread = 1;
  while (ioctl(pipe_fds[1], FIONREAD, &unread) == 0 && unread > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // If the input is not read within 10 seconds, SIGKILL ends the child and exit_status becomes -1.
  kill(pid, unread > 0 ? SIGKILL : signal_number);
  // A program that does not stop within the deadline fails the test
  // instead of holding it.
  int status = 0;
  const auto stop_deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > stop_deadline) {
      ADD_FAILURE() << argv[0] << " did not stop on signal " << signal_number;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The write end stays open until the child is gone, so the child never sees end of input.
  close(pipe_fds[1]);

  ProcessResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace fg_run_test
