#include "cloud/local/service_threads.h"

namespace ck::cloud::local {

ServiceThreads::~ServiceThreads() { joinAll(); }

void ServiceThreads::start(std::function<void()> work) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    // Reap threads that have ended so that a long-lived service keeps no backlog.
    for (uint64_t serial : finished_) {
      auto it = running_.find(serial);
      if (it == running_.end()) continue;
      ended.push_back(std::move(it->second));
      running_.erase(it);
    }
    finished_.clear();
    uint64_t serial = nextSerial_++;
    running_.emplace(serial, std::thread([this, serial, work = std::move(work)]() mutable {
                       work();
                       markFinished(serial);
                       // The last reference to the service may go with `work`;
                       // nothing of `this` is touched after it.
                       work = nullptr;
                     }));
  }
  for (auto& thread : ended) thread.join();
}

void ServiceThreads::markFinished(uint64_t serial) {
  std::lock_guard lock(mutex_);
  finished_.push_back(serial);
}

void ServiceThreads::joinAll() {
  for (;;) {
    std::map<uint64_t, std::thread> running;
    {
      std::lock_guard lock(mutex_);
      running.swap(running_);
      finished_.clear();
    }
    if (running.empty()) return;
    for (auto& [serial, thread] : running) {
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
      } else {
        thread.join();
      }
    }
  }
}

}  // namespace ck::cloud::local
