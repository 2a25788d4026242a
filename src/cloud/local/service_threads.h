// The threads on which the local cloud runs its operations and calls their
// callbacks. Operations queue instead of each taking a thread: every write
// of the process goes through one writer thread, so that the process's own
// writes never meet as rivals for the store's lock (a busy store then means
// another process), and reads share a few threads of their own, so that a
// read whose callbacks wait on a slow host never holds up a write. Each
// operation runs on one thread, callbacks included, so they come one at a time.
#pragma once

#include <functional>

#include "base/task_pool.h"
#include "base/thread_starter.h"

namespace ck::cloud::local {

class ServiceThreads {
 public:
  using Refusal = TaskPool::Refusal;

  explicit ServiceThreads(ThreadStarter& starter);
  // Waits for every operation; a service thread that ends us is let go instead.
  ~ServiceThreads() = default;
  ServiceThreads(const ServiceThreads&) = delete;
  ServiceThreads& operator=(const ServiceThreads&) = delete;

  // Queue `work` behind the writes, or the reads, of this process; when no
  // thread can be started for it, `refused` runs instead, on the caller's thread.
  void startWrite(Refusal refused, std::function<void()> work);
  void startRead(Refusal refused, std::function<void()> work);
  // Waits until no operation is queued or running, including ones started
  // meanwhile; a service thread does not wait for its own kind of operation.
  void joinAll();

 private:
  TaskPool reads_;
  TaskPool writes_;
};

}  // namespace ck::cloud::local
