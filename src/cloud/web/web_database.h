// A container's private database on the web backend: every call runs on a
// service thread of the backend.
#pragma once

#include <memory>

#include "cloud/cloud_service.h"
#include "cloud/web/web_backend.h"
#include "cloud/web/web_connection.h"

namespace ck::cloud::web {

class WebDatabase final : public Database {
 public:
  WebDatabase(std::shared_ptr<WebBackend> backend, std::shared_ptr<WebConnection> connection)
      : backend_(std::move(backend)), connection_(std::move(connection)) {}

  void saveZone(const ZoneID& zone, ZoneCompletion done) override;
  void deleteZone(const ZoneID& zone, ZoneCompletion done) override;
  void add(std::shared_ptr<FetchZoneChangesOperation> op) override;
  void add(std::shared_ptr<ModifyRecordsOperation> op) override;

 private:
  using ZoneRun = Result<ZoneID> (*)(WebSession&, const ZoneID&);
  void startZoneRun(ZoneRun run, const ZoneID& zone, ZoneCompletion done);
  // How an operation fails as a whole, and how it runs.
  template <class Operation>
  using Refuse = void (*)(Operation&, const Error&);
  template <class Operation>
  using Run = void (*)(WebConnection&, Operation&);
  // Runs `op` on a service thread; `refuse` answers when no thread or no
  // API token is there.
  template <class Operation>
  void startOperation(std::shared_ptr<Operation> op, Refuse<Operation> refuse, Run<Operation> run);

  // Every task holds both, so that they outlive a database released while
  // its operations still run.
  std::shared_ptr<WebBackend> backend_;
  std::shared_ptr<WebConnection> connection_;
};

}  // namespace ck::cloud::web
