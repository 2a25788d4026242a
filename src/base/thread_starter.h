// Starting a thread, behind a seam: the system may refuse one (the user is
// out of threads), and tests stand in a starter that refuses on demand.
#pragma once

#include <functional>
#include <thread>

namespace ck {

class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  // A thread running `body`; throws (std::system_error) when none can be started.
  virtual std::thread start(std::function<void()> body) = 0;
};

// Starts real threads.
ThreadStarter& systemThreadStarter();

}  // namespace ck
