#include "tools/fg_run/stop_signal.h"

#include <signal.h>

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
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignalReceived() { return stop_signal.load(); }

const std::atomic<int>& StopFlag() { return stop_signal; }

}  // namespace fg_run
