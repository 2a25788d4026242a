#include "base/task_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace ck {

struct TaskPool::Queue {
  std::mutex mutex;
  std::condition_variable wake;     // a task is queued, or the pool stops
  std::condition_variable settled;  // a task has ended
  std::deque<std::function<void()>> tasks;
  std::vector<std::thread> workers;
  size_t waitingWorkers = 0;
  size_t running = 0;
  bool stopping = false;

  bool isWorker(std::thread::id id) const {
    return std::any_of(workers.begin(), workers.end(),
                       [id](const std::thread& t) { return t.get_id() == id; });
  }
};

TaskPool::TaskPool(size_t maxThreads, ThreadStarter& starter)
    : maxThreads_(std::max<size_t>(maxThreads, 1)),
      starter_(starter),
      queue_(std::make_shared<Queue>()) {
  // Room for every worker up front: a started thread is never lost to a failed append.
  queue_->workers.reserve(maxThreads_);
}

TaskPool::~TaskPool() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    workers.swap(queue_->workers);
  }
  queue_->wake.notify_all();
  for (auto& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

void TaskPool::submit(Refusal refused, std::function<void()> task) {
  std::unique_lock lock(queue_->mutex);
  queue_->tasks.push_back(std::move(task));
  bool enoughWorkers =
      queue_->waitingWorkers >= queue_->tasks.size() || queue_->workers.size() >= maxThreads_;
  if (!enoughWorkers) {
    try {
      queue_->workers.push_back(starter_.start([queue = queue_] { serve(queue); }));
    } catch (const std::exception& reason) {
      if (queue_->workers.empty()) {
        // Destroyed outside the lock: it may hold the last reference to the pool's owner.
        std::function<void()> unrun = std::move(queue_->tasks.back());
        queue_->tasks.pop_back();
        lock.unlock();
        refused(reason);
        return;
      }
      // The workers already running will come to it.
    }
  }
  lock.unlock();
  queue_->wake.notify_one();
}

bool TaskPool::waitIdle() {
  std::unique_lock lock(queue_->mutex);
  auto idle = [&] { return queue_->tasks.empty() && queue_->running == 0; };
  // A worker's own task may be what the rest of the queue waits behind.
  if (idle() || queue_->isWorker(std::this_thread::get_id())) return false;
  queue_->settled.wait(lock, idle);
  return true;
}

void TaskPool::serve(const std::shared_ptr<Queue>& queue) {
  std::unique_lock lock(queue->mutex);
  for (;;) {
    ++queue->waitingWorkers;
    queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
    --queue->waitingWorkers;
    if (queue->tasks.empty()) return;
    std::function<void()> task = std::move(queue->tasks.front());
    queue->tasks.pop_front();
    ++queue->running;
    lock.unlock();
    task();
    // The last reference to the pool's owner may go with the task; from here
    // on only the queue is touched.
    task = nullptr;
    lock.lock();
    --queue->running;
    queue->settled.notify_all();
  }
}

}  // namespace ck
