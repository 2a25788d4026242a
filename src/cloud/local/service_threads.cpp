#include "cloud/local/service_threads.h"

namespace ck::cloud::local {
namespace {

// Enough for a pull and the account checks of a few requests at once; the
// store's connections are bounded by these threads and the writer.
constexpr size_t kReadThreads = 4;

}  // namespace

ServiceThreads::ServiceThreads(ThreadStarter& starter)
    : reads_(kReadThreads, starter), writes_(1, starter) {}

void ServiceThreads::startWrite(Refusal refused, std::function<void()> work) {
  writes_.submit(std::move(refused), std::move(work));
}

void ServiceThreads::startRead(Refusal refused, std::function<void()> work) {
  reads_.submit(std::move(refused), std::move(work));
}

void ServiceThreads::joinAll() {
  // A read's callback may start a write, and the other way round: done once
  // one pass finds both idle.
  for (;;) {
    bool waitedForWrites = writes_.waitIdle();
    bool waitedForReads = reads_.waitIdle();
    if (!waitedForWrites && !waitedForReads) return;
  }
}

}  // namespace ck::cloud::local
