// What every container of the web backend shares: its options, the
// transport and the threads its operations run on.
#pragma once

#include <functional>
#include <memory>

#include "base/task_pool.h"
#include "cloud/web/logged_http_client.h"
#include "cloud/web/transfer_pool.h"
#include "cloud/web/web_cloud.h"

namespace ck::cloud::web {

class WebBackend {
 public:
  explicit WebBackend(WebCloudOptions options);
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  const WebCloudOptions& options() const { return options_; }
  HttpClient& client() { return client_; }
  // The attachment transfers of every container, as many at once as the
  // settings allow.
  TransferPool& transfers() { return transfers_; }

  // Runs `work` on a service thread, each operation on one thread from its
  // first call to its final callback, so that its callbacks come one at a
  // time; `refused` runs instead, on the caller's thread, when no thread can
  // be started.
  void start(TaskPool::Refusal refused, std::function<void()> work);
  // Waits until no operation is queued or running.
  void waitIdle() { threads_.waitIdle(); }

 private:
  const WebCloudOptions options_;
  std::unique_ptr<CurlHttpClient> ownClient_;
  // The given client or our own, each transfer logged.
  LoggedHttpClient client_;
  // Before threads_, so that it goes after the operations that wait on it.
  TransferPool transfers_;
  TaskPool threads_;
};

}  // namespace ck::cloud::web
