// The threads on which the local cloud runs its operations and calls their
// callbacks: one thread per operation, so that one operation's callbacks
// come one at a time and a slow caller never holds up another operation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ck::cloud::local {

class ServiceThreads {
 public:
  ServiceThreads() = default;
  // Waits for every operation; a service thread that ends us is let go instead.
  ~ServiceThreads();
  ServiceThreads(const ServiceThreads&) = delete;
  ServiceThreads& operator=(const ServiceThreads&) = delete;

  // Runs `work` on a thread of its own.
  void start(std::function<void()> work);
  // Waits until no operation is running, including ones started meanwhile.
  void joinAll();

 private:
  void markFinished(uint64_t serial);

  std::mutex mutex_;
  uint64_t nextSerial_ = 0;
  std::map<uint64_t, std::thread> running_;
  std::vector<uint64_t> finished_;
};

}  // namespace ck::cloud::local
