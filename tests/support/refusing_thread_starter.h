// A thread starter that starts real threads up to an allowance and then
// refuses, as the system does when the user is out of threads.
#pragma once

#include <atomic>
#include <cerrno>
#include <system_error>

#include "base/thread_starter.h"

namespace ck::testing {

class RefusingThreadStarter final : public ThreadStarter {
 public:
  explicit RefusingThreadStarter(int allowed) : allowed_(allowed) {}

  std::thread start(std::function<void()> body) override {
    if (allowed_.fetch_sub(1) <= 0) {
      ++refused_;
      throw std::system_error(EAGAIN, std::generic_category(), "thread limit reached");
    }
    ++started_;
    return std::thread(std::move(body));
  }

  int started() const { return started_; }
  int refused() const { return refused_; }

 private:
  std::atomic<int> allowed_;
  std::atomic<int> started_{0};
  std::atomic<int> refused_{0};
};

}  // namespace ck::testing
