// The attachment transfers of the web backend: uploads to the URLs
// assets/upload hands out and downloads from downloadURLs. They carry no web
// auth token, so unlike the calls they may run several at once; each takes
// one of a few threads for its whole exchange, and the client's shared cache
// lends it an idle connection to its host.
#pragma once

#include <future>
#include <memory>

#include "base/task_pool.h"

namespace ck::cloud::web {

class TransferPool {
 public:
  // At most `transfers` at once (at least one), on threads of `starter`.
  TransferPool(size_t transfers, ThreadStarter& starter)
      : transfers_(std::max<size_t>(transfers, 1)), threads_(transfers_, starter) {}

  // How many transfers may run at once.
  size_t size() const { return transfers_; }

  // Starts `transfer` as soon as a thread is free; when no thread runs and
  // none can be started, it runs on the caller's thread before this returns.
  // The transfer must not wait for another of this pool.
  template <class T>
  std::future<T> start(std::function<T()> transfer) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(transfer));
    std::future<T> result = task->get_future();
    threads_.submit([task](const std::exception&) { (*task)(); }, [task] { (*task)(); });
    return result;
  }

 private:
  const size_t transfers_;
  TaskPool threads_;
};

}  // namespace ck::cloud::web
