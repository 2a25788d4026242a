// The web backend's cloud service talking to an in-process
// local-cloud-server, with helpers that run its operations to their final
// callback and keep every event in the order it came.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/await.h"
#include "cloud/web/web_cloud.h"
#include "web_session_fixture.h"

namespace ck::cloud::web::testing {

// Counts callbacks running at once; any overlap is remembered.
class OverlapCheck {
 public:
  class Scope {
   public:
    explicit Scope(OverlapCheck& check) : check_(check) {
      if (check_.running_.fetch_add(1) != 0) check_.overlapped_ = true;
    }
    ~Scope() { check_.running_.fetch_sub(1); }

   private:
    OverlapCheck& check_;
  };
  bool overlapped() const { return overlapped_; }

 private:
  std::atomic<int> running_{0};
  std::atomic<bool> overlapped_{false};
};

struct FetchEvents {
  std::vector<std::string> order;  // "changed:<name>", "deleted:<name>", "zone", "final"
  std::vector<Record> records;
  std::vector<std::pair<std::string, Error>> recordErrors;
  std::vector<std::string> deleted;
  std::optional<Result<ZoneFetchSuccess>> zone;
  std::optional<Error> final;
  bool overlapped = false;
};

struct ModifyEvents {
  std::vector<std::string> order;  // "saved:<name>", "deleted:<name>", "final"
  std::vector<Record> saved;
  std::vector<std::pair<std::string, Error>> itemErrors;
  std::optional<Error> final;
  bool overlapped = false;
};

// Fails the test unless the operation ended with a partial failure and
// exactly one item, `name`, failed, with `code`.
void expectOnlyItemFailed(const std::optional<Error>& final,
                          const std::vector<std::pair<std::string, Error>>& itemErrors,
                          const std::string& name, int64_t code);

class WebCloudFixture : public WebSessionFixture {
 protected:
  static constexpr const char* kZoneName = "Notes";

  void SetUp() override { startServer(); }
  void TearDown() override { service_.reset(); }

  // The options of a service on this test's server, starting from `token`.
  WebCloudOptions cloudOptions(std::optional<std::string> token = std::string(kUserToken)) const;
  CloudService& service(WebCloudOptions options);
  CloudService& service() { return service(cloudOptions()); }
  Container& container() { return *service().containerWithIdentifier(container_); }
  Database& database() { return *container().privateCloudDatabase(); }
  ZoneID zone() const { return ZoneID{kZoneName}; }
  void saveZone();

  FetchEvents fetch(std::optional<ServerChangeToken> token = std::nullopt,
                    const std::function<void(const Record&)>& onRecord = {}) {
    return fetchFrom(database(), std::move(token), onRecord);
  }
  ModifyEvents modify(std::vector<Record> saves, std::vector<RecordID> deletions = {}) {
    return modifyIn(database(), std::move(saves), std::move(deletions));
  }
  // The same through `db`, of another service than service().
  FetchEvents fetchFrom(Database& db, std::optional<ServerChangeToken> token = std::nullopt,
                        const std::function<void(const Record&)>& onRecord = {});
  ModifyEvents modifyIn(Database& db, std::vector<Record> saves,
                        std::vector<RecordID> deletions = {});

  std::string stateDir_ = dir_.file("state");
  std::string temporaryDir_ = dir_.file("tmp");
  std::unique_ptr<CloudService> service_;
};

}  // namespace ck::cloud::web::testing
