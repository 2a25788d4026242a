// The task pool: a bounded number of workers serving one queue in order, and
// a refusal instead of an ended process when no worker can be started.
#include "base/task_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "support/gate.h"
#include "support/refusing_thread_starter.h"

namespace ck {
namespace {

using testing::Gate;
using testing::RefusingThreadStarter;

constexpr auto kTimeout = std::chrono::seconds(30);

void neverRefused(const std::exception& reason) { ADD_FAILURE() << "refused: " << reason.what(); }

TEST(TaskPool, ManyTasksShareABoundedNumberOfThreadsInOrder) {
  struct Case {
    size_t maxThreads;
    int tasks;
  };
  for (Case c : {Case{1, 50}, Case{3, 300}}) {
    SCOPED_TRACE(c.maxThreads);
    RefusingThreadStarter starter(1000);
    std::mutex mutex;
    std::vector<int> ran;
    {
      TaskPool pool(c.maxThreads, starter);
      for (int i = 0; i < c.tasks; ++i) {
        pool.submit(neverRefused, [&, i] {
          std::lock_guard lock(mutex);
          ran.push_back(i);
        });
      }
    }  // runs what is queued, then joins
    ASSERT_EQ(ran.size(), size_t(c.tasks));
    EXPECT_LE(starter.started(), int(c.maxThreads));
    if (c.maxThreads == 1) {
      for (int i = 0; i < c.tasks; ++i) EXPECT_EQ(ran[i], i);
    }
  }
}

TEST(TaskPool, WithNoWorkerAndNoneToStartTheTaskIsRefusedOnTheCaller) {
  RefusingThreadStarter starter(0);
  TaskPool pool(4, starter);
  bool ran = false;
  std::string reason;
  std::thread::id refusedOn;
  pool.submit(
      [&](const std::exception& e) {
        reason = e.what();
        refusedOn = std::this_thread::get_id();
      },
      [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_NE(reason.find("thread limit reached"), std::string::npos) << reason;
  EXPECT_EQ(refusedOn, std::this_thread::get_id());
  EXPECT_FALSE(pool.waitIdle());
}

TEST(TaskPool, WhenNoMoreThreadsStartTasksWaitForTheWorkersThereAre) {
  RefusingThreadStarter starter(1);
  Gate gate;
  std::atomic<int> ran{0};
  TaskPool pool(4, starter);
  pool.submit(neverRefused, [&] {
    gate.pass();
    ++ran;
  });
  for (int i = 0; i < 20; ++i) pool.submit(neverRefused, [&] { ++ran; });
  EXPECT_GT(starter.refused(), 0);
  gate.open();
  pool.waitIdle();
  EXPECT_EQ(ran, 21);
  EXPECT_EQ(starter.started(), 1);
}

TEST(TaskPool, WaitIdleCoversTasksQueuedMeanwhile) {
  TaskPool pool(2);
  Gate gate;
  std::atomic<bool> lastRan{false};
  pool.submit(neverRefused, [&] {
    gate.pass();
    pool.submit(neverRefused, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      lastRan = true;
    });
  });
  // Opened late so that the wait most likely starts while the first task
  // runs; opened early, the test only proves less.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.open();
  });
  pool.waitIdle();
  EXPECT_TRUE(lastRan);
  opener.join();
}

TEST(TaskPool, AWorkerWaitingForItsOwnPoolDoesNotWaitForItself) {
  TaskPool pool(1);
  std::promise<bool> waited;
  pool.submit(neverRefused, [&] { waited.set_value(pool.waitIdle()); });
  pool.submit(neverRefused, [] {});  // queued behind the worker's own task
  auto future = waited.get_future();
  ASSERT_EQ(future.wait_for(kTimeout), std::future_status::ready);
  EXPECT_FALSE(future.get());
}

TEST(TaskPool, APoolDestroyedByItsOwnTaskLetsThatWorkerGo) {
  // Its last member to go: tells the test that the pool's destructor returned.
  struct Signal {
    std::promise<void>* gone;
    ~Signal() { gone->set_value(); }
  };
  struct Owner {
    explicit Owner(std::promise<void>* gone) : signal{gone} {}
    Signal signal;
    TaskPool pool{2};
  };
  std::promise<void> gone;
  auto future = gone.get_future();
  auto owner = std::make_shared<Owner>(&gone);
  Gate gate;
  owner->pool.submit(neverRefused, [owner, &gate] { gate.pass(); });
  owner.reset();  // the task's copy is now the last, and goes on the worker
  gate.open();
  EXPECT_EQ(future.wait_for(kTimeout), std::future_status::ready);
}

}  // namespace
}  // namespace ck
