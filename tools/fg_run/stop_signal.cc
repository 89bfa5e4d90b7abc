#include "tools/fg_run/stop_signal.h"

#include <signal.h>

#include <initializer_list>

namespace fg_run {
namespace {

std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the handler may only touch a lock-free atomic");

void OnStopSignal(int signal) {
  int expected = 0;
  stop_signal.compare_exchange_strong(expected, signal);
}

}  // namespace

void InstallStopHandler() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: writes and reads go on; the reader waits in poll, which a
  // signal always interrupts. SA_RESETHAND: the second signal is the
  // default one.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal the parent ignores stays ignored, as for a job started in
    // the background or by a program that handles Ctrl-C itself.
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) == 0 &&
        current.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signal, &action, nullptr);
  }
}

int StopSignalReceived() { return stop_signal.load(); }

const std::atomic<int>& StopFlag() { return stop_signal; }

}  // namespace fg_run
