// local-cloud-server as an object: the local cloud store, the web auth
// sessions, the asset transfers and the HTTP server that serves them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "server/clock.h"
#include "server/server_options.h"

namespace ck::server {

class LocalCloudServer {
 public:
  explicit LocalCloudServer(ServerOptions options, const Clock& clock = systemClock());
  ~LocalCloudServer();
  LocalCloudServer(const LocalCloudServer&) = delete;
  LocalCloudServer& operator=(const LocalCloudServer&) = delete;

  // Opens the store and binds the address; the reason when either fails.
  std::optional<std::string> start();
  // "http://127.0.0.1:8472", valid after start().
  const std::string& baseURL() const;
  const std::string& apiToken() const;
  const std::string& signInCode() const;
  // Serves until stop(); call after start().
  void serve();
  // Whether serve() has begun serving and not yet stopped.
  bool serving() const;
  // Safe from any thread, also before serve() runs.
  void stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace ck::server
