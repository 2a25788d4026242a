#include "base/task_pool.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "base/mutex.h"

namespace ck {

struct TaskPool::Queue {
  explicit Queue(size_t maxThreads) {
    // Room for every worker up front: a started thread is never lost to a failed append.
    workers.reserve(maxThreads);
  }

  Mutex mutex;
  CondVar wake;     // a task is queued, or the pool stops
  CondVar settled;  // a task has ended
  std::deque<std::function<void()>> tasks GUARDED_BY(mutex);
  std::vector<std::thread> workers GUARDED_BY(mutex);
  size_t waitingWorkers GUARDED_BY(mutex) = 0;
  size_t running GUARDED_BY(mutex) = 0;
  bool stopping GUARDED_BY(mutex) = false;

  bool isWorker(std::thread::id id) const REQUIRES(mutex) {
    return std::any_of(workers.begin(), workers.end(),
                       [id](const std::thread& t) { return t.get_id() == id; });
  }
  bool idle() const REQUIRES(mutex) { return tasks.empty() && running == 0; }
};

TaskPool::TaskPool(size_t maxThreads, ThreadStarter& starter)
    : maxThreads_(std::max<size_t>(maxThreads, 1)),
      starter_(starter),
      queue_(std::make_shared<Queue>(maxThreads_)) {}

TaskPool::~TaskPool() {
  std::vector<std::thread> workers;
  {
    MutexLock lock(queue_->mutex);
    queue_->stopping = true;
    workers.swap(queue_->workers);
  }
  queue_->wake.notifyAll();
  for (auto& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else {
      worker.join();
    }
  }
}

void TaskPool::submit(Refusal refused, std::function<void()> task) {
  MutexLock lock(queue_->mutex);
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
  queue_->wake.notifyOne();
}

bool TaskPool::waitIdle() {
  MutexLock lock(queue_->mutex);
  // A worker's own task may be what the rest of the queue waits behind.
  if (queue_->idle() || queue_->isWorker(std::this_thread::get_id())) return false;
  while (!queue_->idle()) queue_->settled.wait(queue_->mutex);
  return true;
}

void TaskPool::serve(const std::shared_ptr<Queue>& queue) {
  MutexLock lock(queue->mutex);
  for (;;) {
    ++queue->waitingWorkers;
    while (!queue->stopping && queue->tasks.empty()) queue->wake.wait(queue->mutex);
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
    queue->settled.notifyAll();
  }
}

}  // namespace ck
