// Attachment transfers run several at once: whatever order they finish in,
// a pull hands its records on in the service's order, each with its file on
// disk, and a push delivers its results in the caller's order, its
// records/modify sent only once its own uploads have ended. One failed
// transfer fails only its record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_modify.h"
#include "cloud/web/web_settings.h"
#include "push/spill_registry.h"
#include "support/temp_dir.h"
#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFailingName = "r2";

// Answers the calls of one page of records or one modify, and holds each
// transfer until `together` are in flight, then lets them end last first.
// A transfer of kFailingName's record fails when `failOne` is set.
class ReversingClient final : public HttpClient {
 public:
  ReversingClient(std::vector<std::string> names, size_t together, bool failOne)
      : names_(std::move(names)), together_(together), failOne_(failOne) {}

  HttpAnswer send(HttpMethod, const std::string& url, const std::string&,
                  const std::vector<std::string>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (url.find("/changes/zone") != std::string::npos) return ok(pageBody());
    if (url.find("/assets/upload") != std::string::npos) return ok(uploadURLsBody());
    log.push_back("modify after " + std::to_string(ended_) + " transfers");
    return ok(modifyBody());
  }
  HttpAnswer upload(const std::string& url, const std::string&) override {
    std::string name = nameAfter(url, "/up/");
    if (!takeTurn(name)) return failed();
    return ok(R"({"singleFile": {"fileChecksum": "c-)" + name + R"(", "size": 3}})");
  }
  HttpAnswer download(const std::string& url, const std::string& path) override {
    std::string name = nameAfter(url, "/down/");
    if (!takeTurn(name)) return failed();
    std::ofstream(path, std::ios::binary) << "bytes of " << name;
    return ok("");
  }

  // Transfers in the order they ended, and the modify calls between them.
  std::vector<std::string> log;
  size_t mostAtOnce = 0;

 private:
  static HttpAnswer ok(std::string body) { return HttpAnswer{std::nullopt, 200, {}, body}; }
  static HttpAnswer failed() {
    return HttpAnswer{makeCloudError(kNetworkFailure, "Cut off."), 0, {}, ""};
  }
  static std::string nameAfter(const std::string& url, const std::string& marker) {
    size_t at = url.find(marker) + marker.size();
    return url.substr(at, url.find('/', at) - at);
  }

  // Holds the transfers of the first `together_` records (r0, r1...) until
  // all have come (or, should they never, a while), then lets them end
  // highest first; false for the failing one.
  bool takeTurn(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t index = std::stoul(name.substr(1));
    ++arrived_;
    mostAtOnce = std::max(mostAtOnce, arrived_ - ended_);
    changed_.notify_all();
    if (index < together_) {
      // Generous: it only runs out when the transfers do not run together.
      changed_.wait_for(lock, 30s, [&] { return arrived_ >= together_; });
      changed_.wait(lock, [&] { return endedFirst_ == together_ - 1 - index; });
      ++endedFirst_;
    }
    ++ended_;
    log.push_back(name);
    changed_.notify_all();
    return !(failOne_ && name == kFailingName);
  }

  std::string pageBody() const {
    std::string records;
    for (const std::string& name : names_) {
      if (!records.empty()) records += ",";
      records += R"({"recordName": ")" + name +
                 R"(", "recordType": "Note", "fields": {"content": {"type": "ASSETID", "value": )"
                 R"({"fileChecksum": "c", "size": 3, "downloadURL": "https://h/down/)" +
                 name + R"(/${f}"}}}})";
    }
    return R"({"zones": [{"records": [)" + records + R"(], "syncToken": "t"}]})";
  }
  std::string uploadURLsBody() const {
    std::string tokens;
    for (const std::string& name : names_) {
      if (!tokens.empty()) tokens += ",";
      tokens += R"({"recordName": ")" + name +
                R"(", "fieldName": "contentAsset", "url": "https://h/up/)" + name + R"(/x"})";
    }
    return R"({"tokens": [)" + tokens + "]}";
  }
  std::string modifyBody() const {
    std::string records;
    for (const std::string& name : names_) {
      if (failOne_ && name == kFailingName) continue;  // never sent
      if (!records.empty()) records += ",";
      records += R"({"recordName": ")" + name + R"(", "recordType": "Note"})";
    }
    return R"({"records": [)" + records + "]}";
  }

  const std::vector<std::string> names_;
  const size_t together_;
  const bool failOne_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t arrived_ = 0;
  size_t ended_ = 0;
  size_t endedFirst_ = 0;  // of the first `together_` records
};

WebServiceAddress address() { return {"http://127.0.0.1:9", "iCloud.test", "development", "k"}; }

std::vector<std::string> namesUpTo(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back("r" + std::to_string(i));
  return names;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TransferCase {
  const char* name;
  size_t records;
  size_t transfers;  // at once
  bool failOne;
};

// Records within one window, and more than a window (the later ones start
// as the first are handed on).
const TransferCase kCases[] = {
    {"four at once", 4, 4, false},
    {"one of four fails", 4, 4, true},
    {"six through a window of three", 6, 3, false},
    {"one of six fails through a window of three", 6, 3, true},
};

// A case's records, the double that transfers them, and a session over it.
struct TransferRig {
  explicit TransferRig(const TransferCase& c)
      : names(namesUpTo(c.records)),
        client(names, c.transfers, c.failOne),
        session(address(), keeper, client),
        transfers(c.transfers, systemThreadStarter()) {}

  ck::testing::TempDir tmp;
  std::vector<std::string> names;
  ReversingClient client;
  MemoryTokenKeeper keeper;
  WebSession session;
  TransferPool transfers;
};

TEST(ConcurrentTransfers, APullHandsRecordsOnInTheServicesOrderEachWithItsFile) {
  for (const TransferCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TransferRig rig(c);
    auto& [tmp, names, client, keeper, session, transfers] = rig;
    std::vector<std::string> delivered;
    std::optional<Error> final;
    FetchZoneChangesOperation op;
    op.zoneID = ZoneID{"Notes"};
    op.recordWasChanged = [&](const RecordID& id, Result<Record> result) {
      delivered.push_back(id.recordName);
      const Record* record = std::get_if<Record>(&result);
      ASSERT_TRUE(record);
      const auto* asset = std::get_if<AssetDownload>(record->get("content"));
      ASSERT_TRUE(asset);
      if (c.failOne && id.recordName == kFailingName) {
        EXPECT_FALSE(asset->localCopy);
        return;
      }
      ASSERT_TRUE(asset->localCopy);
      EXPECT_EQ(contentOf(*asset->localCopy), "bytes of " + id.recordName);
    };
    op.fetchRecordZoneChangesResult = [&](std::optional<Error> error) { final = error; };
    runWebFetch(session, tmp.path(), systemThreadStarter(), transfers, op);

    EXPECT_EQ(delivered, names);
    EXPECT_FALSE(final);
    EXPECT_EQ(client.mostAtOnce, c.transfers);
    // The first window ended highest first.
    std::vector<std::string> firstWindow(names.begin(), names.begin() + c.transfers);
    std::reverse(firstWindow.begin(), firstWindow.end());
    ASSERT_GE(client.log.size(), c.transfers);
    EXPECT_EQ(std::vector<std::string>(client.log.begin(), client.log.begin() + c.transfers),
              firstWindow);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the files go with their records";
  }
}

TEST(ConcurrentTransfers, APushSendsItsRequestAfterItsUploadsAndKeepsTheCallersOrder) {
  for (const TransferCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TransferRig rig(c);
    auto& [tmp, names, client, keeper, session, transfers] = rig;
    ModifyRecordsOperation op;
    for (const std::string& name : names) {
      std::string file = tmp.file(name);
      std::ofstream(file) << "text of " << name;
      Record record("Note", RecordID{name, ZoneID{"Notes"}});
      record.set("contentAsset", AssetUpload{file});
      op.recordsToSave.push_back(std::move(record));
    }
    std::vector<std::string> results;
    std::vector<std::string> failed;
    std::optional<Error> final;
    op.perRecordSave = [&](const RecordID& id, Result<Record> result) {
      results.push_back(id.recordName);
      if (std::holds_alternative<Error>(result)) failed.push_back(id.recordName);
    };
    op.modifyRecordsResult = [&](std::optional<Error> error) { final = error; };
    FieldTypes types(RecordSchema{}, "");
    runWebModify(session, systemThreadStarter(), transfers, types, op);

    EXPECT_EQ(results, names);
    EXPECT_EQ(client.mostAtOnce, c.transfers);
    ASSERT_FALSE(client.log.empty());
    EXPECT_EQ(client.log.back(), "modify after " + std::to_string(c.records) + " transfers");
    if (c.failOne) {
      EXPECT_EQ(failed, std::vector<std::string>{kFailingName});
      ASSERT_TRUE(final);
      EXPECT_EQ(final->code, kPartialFailure);
    } else {
      EXPECT_TRUE(failed.empty());
      EXPECT_FALSE(final);
    }
  }
}

// Downloads that never end: each writes part of its file and waits.
class StalledDownloads final : public HttpClient {
 public:
  HttpAnswer send(HttpMethod, const std::string&, const std::string&,
                  const std::vector<std::string>&) override {
    std::string records;
    for (int i = 0; i < 4; ++i)
      records += std::string(i ? "," : "") + R"({"recordName": "r)" + std::to_string(i) +
                 R"(", "recordType": "Note", "fields": {"content": {"type": "ASSETID", "value": )"
                 R"({"size": 3, "downloadURL": "https://h/d/${f}"}}}})";
    return HttpAnswer{std::nullopt,
                      200,
                      {},
                      R"({"zones": [{"records": [)" + records + R"(], "syncToken": "t"}]})"};
  }
  HttpAnswer upload(const std::string&, const std::string&) override { return {}; }
  HttpAnswer download(const std::string&, const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 && ::write(fd, "par", 3) == 3) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++started_;
      changed_.notify_all();
    }
    for (;;) std::this_thread::sleep_for(1h);
  }
  // Waits until `count` downloads have written part of their files.
  bool waitForStarted(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return started_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
};

// The helper's way out (its claims removed, then _exit) while several
// downloads are part written leaves nothing in the temporary directory.
TEST(ConcurrentTransfers, ExitingWhileDownloadsRunLeavesNoFile) {
  ck::testing::TempDir tmp;
  const std::string directory = tmp.path();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* client = new StalledDownloads;
    auto* keeper = new MemoryTokenKeeper;
    auto* session = new WebSession(address(), *keeper, *client);
    auto* registry = new SpillRegistry;
    auto* transfers = new TransferPool(4, systemThreadStarter());
    std::thread([=] {
      FetchZoneChangesOperation op;
      op.zoneID = ZoneID{"Notes"};
      runWebFetch(*session, directory, systemThreadStarter(), *transfers, op, registry);
    }).detach();
    bool started = client->waitForStarted(4);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
      ++files;
    registry->removeAll();
    // Four downloads and their owner file were there.
    ::_exit(started && files == 5 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "four downloads were not all running at once";
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
}  // namespace ck::cloud::web::testing
