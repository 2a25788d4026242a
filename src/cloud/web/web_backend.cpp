#include "cloud/web/web_backend.h"

namespace ck::cloud::web {
namespace {

// Operations wait on the network and on hosts that read their callbacks
// slowly; a few threads keep a slow pull from holding up a push.
constexpr size_t kServiceThreads = 4;

std::unique_ptr<CurlHttpClient> clientUnlessGiven(const WebCloudOptions& options) {
  return options.client ? nullptr : std::make_unique<CurlHttpClient>();
}

}  // namespace

WebBackend::WebBackend(WebCloudOptions options)
    : options_(std::move(options)),
      ownClient_(clientUnlessGiven(options_)),
      client_(options_.client ? *options_.client : *ownClient_, *options_.log),
      transfers_(options_.settings.transfers, *options_.threadStarter),
      threads_(kServiceThreads, *options_.threadStarter) {}

void WebBackend::start(TaskPool::Refusal refused, std::function<void()> work) {
  threads_.submit(std::move(refused), std::move(work));
}

}  // namespace ck::cloud::web
