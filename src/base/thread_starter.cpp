/*
 * Wraps std::thread in one process-wide starter, built on the first call and shared by its
 * callers.
 */
#include "base/thread_starter.h"

namespace ck {
namespace {

class SystemThreadStarter final : public ThreadStarter {
 public:
  std::thread start(std::function<void()> body) override { return std::thread(std::move(body)); }
};

}  // namespace

ThreadStarter& systemThreadStarter() {
  static SystemThreadStarter starter;
  return starter;
}

}  // namespace ck
