// A wire store over a fresh local cloud store, and the embedded local cloud
// on the same store for setting up records as the helper would save them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_service.h"
#include "cloud/local/fault_plan.h"
#include "cloud/local/local_backend.h"
#include "server/wire_store.h"
#include "support/temp_dir.h"
#include "wire_store_fixture.h"

namespace ck::server::testing {

// Blocking saves and deletions through the embedded local cloud; each fails
// the test when the cloud reports an error.
class EmbeddedCloud {
 public:
  EmbeddedCloud(const std::string& storeDir, const std::string& container);

  void saveZone(const std::string& zone);
  // Saves each record with a `title` field holding its name, plus `extra`.
  void save(const std::string& zone, const std::vector<std::string>& names,
            const std::string& type = "Note",
            const std::vector<std::pair<std::string, cloud::FieldValue>>& extra = {});
  void remove(const std::string& zone, const std::vector<std::string>& names);

 private:
  void run(std::shared_ptr<cloud::ModifyRecordsOperation> op);

  std::unique_ptr<cloud::CloudService> service_;
  std::shared_ptr<cloud::Database> db_;
};

class ZoneStoreTest : public ::testing::Test {
 protected:
  static constexpr const char* kContainer = "iCloud.test.wire";
  static constexpr const char* kUser = "_4a1f0c";

  // `{zoneName, ownerRecordName?}` as a request names a zone.
  static Map zoneID(const std::string& name, const std::optional<std::string>& owner = {});
  // The body of a successful reply; fails the test on a whole-request error.
  static Map bodyOf(const WireReply& reply);
  // The serverErrorCode of a whole-request error; empty for a body.
  static std::string requestErrorCode(const WireReply& reply);
  // The answer's only entry of `zones`.
  static Map onlyZone(const WireReply& reply);
  // The serverErrorCode of an entry; empty when it has none.
  static std::string entryErrorCode(const Map& entry);

  // zones/modify with one operation; its entry.
  Map modifyZone(const std::string& operationType, const Map& id);
  Map createZone(const std::string& name) { return modifyZone("create", zoneID(name)); }
  // zones/lookup of one zone; its entry.
  Map lookupZone(const Map& id);
  // changes/zone for one zone `{zoneID, ...}`; its entry.
  Map changes(const Map& zoneRequest, const Map& topLevel = {},
              const cloud::local::FaultPlan& plan = {});

  ck::testing::TempDir dir;
  std::string storeDir = dir.file("store");
  cloud::local::LocalBackend backend{cloud::local::LocalCloudOptions{storeDir, std::nullopt}};
  FakeReceipts receipts;  // none announced: these routes take no uploads
  FakeLinks links;
  WireStore store{backend, receipts, links, kUser};
  EmbeddedCloud embedded{storeDir, kContainer};
};

}  // namespace ck::server::testing
