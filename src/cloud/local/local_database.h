// The private database of one container in the local cloud.
#pragma once

#include <memory>
#include <string>

#include "cloud/cloud_service.h"
#include "cloud/local/local_backend.h"

namespace ck::cloud::local {

class LocalDatabase final : public Database {
 public:
  LocalDatabase(std::shared_ptr<LocalBackend> backend, std::string container)
      : backend_(std::move(backend)), container_(std::move(container)) {}

  void saveZone(const ZoneID& zone, ZoneCompletion done) override;
  void deleteZone(const ZoneID& zone, ZoneCompletion done) override;
  void add(std::shared_ptr<FetchZoneChangesOperation> op) override;
  void add(std::shared_ptr<ModifyRecordsOperation> op) override;

 private:
  // Queues `work` for the writer once the fault plan's latency for `kind` has passed.
  void startWrite(FaultOp kind, ServiceThreads::Refusal refused, std::function<void()> work);
  // A zone save or deletion: `run` as a write, `done` told of a refusal.
  using ZoneRun = void (*)(LocalBackend&, const std::string&, const ZoneID&, const ZoneCompletion&);
  void startZoneWrite(FaultOp kind, ZoneRun run, const ZoneID& zone, ZoneCompletion done);

  std::shared_ptr<LocalBackend> backend_;
  const std::string container_;
};

}  // namespace ck::cloud::local
