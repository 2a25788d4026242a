#include "base/thread_starter.h"

namespace ck {
namespace {

class SystemThreadStarter final : public ThreadStarter {
 public:
  std::thread start(std::function<void()> body) override { return std::thread(std::move(body)); }
};

}  // namespace

ThreadStarter& systemThreadStarter() {
  // Never destroyed: threads still running as the process exits may use it.
  static SystemThreadStarter* const starter = new SystemThreadStarter;
  return *starter;
}

}  // namespace ck
