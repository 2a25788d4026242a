/*
 * Blocks the two signals and collects them with sigwait on a detached thread. Both steps build the
 * same set, because sigwait needs the signals it waits for to be blocked.
 */
#include "base/termination_signals.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace ck {
namespace {

sigset_t terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockTerminationSignals() {
  sigset_t set = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void watchTerminationSignals(std::function<void()> onSignal) {
  std::thread([onSignal = std::move(onSignal)] {
    sigset_t set = terminationSignals();
    int signal = 0;
    // sigwait returns an error number on failure; the wait then starts again.
    while (sigwait(&set, &signal) != 0) {
    }
    onSignal();
  }).detach();
}

}  // namespace ck
