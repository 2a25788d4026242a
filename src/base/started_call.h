// A call run on a thread of its own, started through the ThreadStarter seam,
// whose result the caller waits for. The thread is joined when the call
// goes, so that nothing it uses may go first.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "base/thread_starter.h"

namespace ck {

template <class T>
class StartedCall {
 public:
  // `body` running on a thread of `starter`; nothing when no thread can be
  // started, and the caller runs it itself.
  static std::optional<StartedCall> start(ThreadStarter& starter, std::function<T()> body) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(body));
    std::future<T> result = task->get_future();
    try {
      return StartedCall(starter.start([task] { (*task)(); }), std::move(result));
    } catch (const std::system_error&) {
      return std::nullopt;
    }
  }

  StartedCall(StartedCall&&) = default;
  StartedCall& operator=(StartedCall&&) = delete;
  ~StartedCall() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the result, or throws what the call threw.
  T get() { return result_.get(); }

 private:
  StartedCall(std::thread thread, std::future<T> result)
      : thread_(std::move(thread)), result_(std::move(result)) {}

  std::thread thread_;
  std::future<T> result_;
};

}  // namespace ck
