// A queue of tasks served in order by a bounded number of worker threads,
// started only as the queue needs them. Failing to start a thread never ends
// the process: a task then waits for the workers already running, and when
// there are none it is refused, so that its caller can answer with an error.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "base/thread_starter.h"

namespace ck {

class TaskPool {
 public:
  // Called on the submitting thread, with why no worker could be started.
  using Refusal = std::function<void(const std::exception& reason)>;

  explicit TaskPool(size_t maxThreads, ThreadStarter& starter = systemThreadStarter());
  // Runs the queued tasks to the end, then joins the workers; a worker whose
  // own task destroys the pool is let go instead.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`, or calls `refused` instead when no worker runs and none
  // can be started.
  void submit(Refusal refused, std::function<void()> task);
  // Waits until nothing is queued and no task runs, tasks queued meanwhile
  // included; a worker of this pool does not wait. True when it waited.
  bool waitIdle();

 private:
  // Shared with the workers, so that it outlives a pool its own task destroys.
  struct Queue;
  static void serve(const std::shared_ptr<Queue>& queue);

  const size_t maxThreads_;
  ThreadStarter& starter_;
  const std::shared_ptr<Queue> queue_;
};

}  // namespace ck
