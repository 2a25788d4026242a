// The web backend when the service or the transport fails: whole requests
// refused or lost, an answer lost after some results arrived, and no thread
// to run on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/refusing_thread_starter.h"
#include "web_cloud_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// Passes every transfer to the real client, but loses the answer of the
// `lostCall`-th call of `op` after the server has handled it, as a
// connection reset after the request went out would.
class AnswerLosingClient final : public HttpClient {
 public:
  AnswerLosingClient(HttpClient& inner, std::string op, int lostCall)
      : inner_(inner), op_("/" + std::move(op) + "?"), lostCall_(lostCall) {}

  HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                  const std::vector<std::string>& wantedHeaders) override {
    HttpAnswer answer = inner_.send(method, url, jsonBody, wantedHeaders);
    if (url.find(op_) != std::string::npos && ++calls_ == lostCall_)
      return HttpAnswer{makeCloudError(kNetworkFailure, "connection reset"), 0, {}, ""};
    return answer;
  }
  HttpAnswer upload(const std::string& url, const std::string& path) override {
    return inner_.upload(url, path);
  }
  HttpAnswer download(const std::string& url, const std::string& path) override {
    return inner_.download(url, path);
  }

 private:
  HttpClient& inner_;
  const std::string op_;
  const int lostCall_;
  std::atomic<int> calls_{0};
};

// Passes every transfer to the real client, but lets `delay` pass on the
// server's clock before each download, so that the downloadURL has expired.
class LateDownloadClient final : public HttpClient {
 public:
  LateDownloadClient(HttpClient& inner, ck::server::testing::ManualClock& clock)
      : inner_(inner), clock_(clock) {}

  HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                  const std::vector<std::string>& wantedHeaders) override {
    return inner_.send(method, url, jsonBody, wantedHeaders);
  }
  HttpAnswer upload(const std::string& url, const std::string& path) override {
    return inner_.upload(url, path);
  }
  HttpAnswer download(const std::string& url, const std::string& path) override {
    clock_.advance(std::chrono::hours(2));
    return inner_.download(url, path);
  }

 private:
  HttpClient& inner_;
  ck::server::testing::ManualClock& clock_;
};

std::vector<Record> notes(int count) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) {
    Record record("Note", RecordID{"n" + std::to_string(i), ZoneID{"Notes"}});
    record.set("title", std::string("x"));
    records.push_back(std::move(record));
  }
  return records;
}

class WebCloudFaultsTest : public WebCloudFixture {};

TEST_F(WebCloudFaultsTest, AFirstRequestThatFailsAsAWholeFailsTheOperationAlone) {
  saveZone();
  struct Case {
    const char* name;
    const char* faults;
    int64_t code;
    bool retryAfter;
  };
  const Case cases[] = {
      {"connection dropped mid-answer", R"({"rules": [{"op": "modify", "drop": true}]})",
       kServerResponseLost, false},
      {"bare 503", R"({"rules": [{"op": "modify", "httpStatus": 503}]})", kServiceUnavailable,
       false},
      {"throttled", R"({"rules": [{"op": "modify", "code": 7, "retryAfter": 2}]})",
       kRequestRateLimited, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFaults(c.faults);
    ModifyEvents pushed = modify(notes(3));
    ASSERT_TRUE(pushed.final);
    EXPECT_EQ(pushed.final->code, c.code) << pushed.final->localizedDescription;
    EXPECT_EQ(pushed.final->userInfo.contains(kRetryAfterKey), c.retryAfter);
    EXPECT_EQ(pushed.order, std::vector<std::string>{"final"});
    expectNoSecretIn(*pushed.final);
  }
}

TEST_F(WebCloudFaultsTest, AnAnswerLostMidPushFailsOnlyTheItemsItCarried) {
  CurlHttpClient curl;
  AnswerLosingClient losing(curl, "records/modify", 2);
  WebCloudOptions options = cloudOptions();
  options.client = &losing;
  service(std::move(options));
  saveZone();

  ModifyEvents pushed = modify(notes(250));
  ASSERT_TRUE(pushed.final);
  EXPECT_EQ(pushed.final->code, kPartialFailure);
  EXPECT_EQ(pushed.saved.size(), 200u);  // the first request's results arrived
  ASSERT_EQ(pushed.itemErrors.size(), 50u);
  for (const auto& [name, error] : pushed.itemErrors) EXPECT_EQ(error.code, kServerResponseLost);
  EXPECT_EQ(pushed.itemErrors.front().first, "n200");
  EXPECT_EQ(pushed.order.size(), 251u);
  EXPECT_EQ(pushed.order.back(), "final");
  const Value* partial = pushed.final->userInfo.find(kPartialErrorsKey);
  ASSERT_TRUE(partial && partial->isMap());
  EXPECT_EQ(partial->asMap().size(), 50u);
}

TEST_F(WebCloudFaultsTest, AnAnswerLostMidPullGivesNoTokenAndAPartialFailure) {
  {
    saveZone();
    ASSERT_FALSE(modify(notes(250)).final);
  }
  service_.reset();
  CurlHttpClient curl;
  AnswerLosingClient losing(curl, "changes/zone", 2);
  WebCloudOptions options = cloudOptions();
  options.client = &losing;
  service(std::move(options));

  FetchEvents fetched = fetch();
  EXPECT_EQ(fetched.records.size(), 200u);  // the first page was delivered
  ASSERT_TRUE(fetched.zone && std::holds_alternative<Error>(*fetched.zone));
  EXPECT_EQ(std::get<Error>(*fetched.zone).code, kNetworkFailure);
  ASSERT_TRUE(fetched.final);
  EXPECT_EQ(fetched.final->code, kPartialFailure);
  EXPECT_EQ(fetched.order.back(), "final");
}

TEST_F(WebCloudFaultsTest, AnAssetThatCannotBeReadFailsItsRecordAlone) {
  saveZone();
  std::vector<Record> records = notes(2);
  records[0].set("file", AssetUpload{dir_.file("no-such-file")});
  records[1].set("file", AssetUpload{dir_.file("present")});
  std::ofstream(dir_.file("present")) << "bytes";
  ModifyEvents pushed = modify(records);
  expectOnlyItemFailed(pushed.final, pushed.itemErrors, "n0", kAssetFileNotFound);
  ASSERT_EQ(pushed.saved.size(), 1u);
  EXPECT_EQ(pushed.saved[0].recordID().recordName, "n1");
  EXPECT_EQ(pushed.order, (std::vector<std::string>{"saved:n0", "saved:n1", "final"}));
}

TEST_F(WebCloudFaultsTest, AnExpiredDownloadLeavesItsAttachmentMissingAndNoFile) {
  saveZone();
  std::vector<Record> records = notes(2);
  std::ofstream(dir_.file("attachment")) << "asset bytes";
  records[0].set("file", AssetUpload{dir_.file("attachment")});
  ASSERT_FALSE(modify(records).final);
  service_.reset();
  CurlHttpClient curl;
  LateDownloadClient late(curl, clock_);
  WebCloudOptions options = cloudOptions(token_);
  options.client = &late;
  service(std::move(options));

  // The record still comes, its attachment without a local copy, which the
  // pull reports as unreadable and so holds its token.
  FetchEvents fetched = fetch();
  EXPECT_TRUE(fetched.recordErrors.empty());
  ASSERT_EQ(fetched.records.size(), 2u);
  for (const Record& record : fetched.records) {
    if (record.recordID().recordName != "n0") continue;
    ASSERT_TRUE(record.get("file"));
    EXPECT_EQ(*record.get("file"), FieldValue(AssetDownload{}));
  }
  ASSERT_TRUE(fetched.zone);
  EXPECT_TRUE(std::holds_alternative<ZoneFetchSuccess>(*fetched.zone));
  EXPECT_FALSE(fetched.final);
  EXPECT_TRUE(std::filesystem::is_empty(temporaryDir_));
}

TEST_F(WebCloudFaultsTest, WithNoThreadToRunOnOperationsFailOnTheCallersThread) {
  ck::testing::RefusingThreadStarter refusing(0);
  WebCloudOptions options = cloudOptions();
  options.threadStarter = &refusing;
  service(std::move(options));

  ModifyEvents pushed = modify(notes(1));
  ASSERT_TRUE(pushed.final);
  EXPECT_EQ(pushed.final->code, kServiceUnavailable);
  EXPECT_EQ(pushed.order, std::vector<std::string>{"final"});
  FetchEvents fetched = fetch();
  EXPECT_EQ(fetched.order, (std::vector<std::string>{"zone", "final"}));
  ZoneOutcome zone = awaitSaveZone(database(), this->zone());
  ASSERT_FALSE(zone.ok());
  EXPECT_EQ(zone.failure->code, kServiceUnavailable);
  EXPECT_GT(refusing.refused(), 0);
}

// One thread for the operations and none to spare: a push of two requests
// sends one after the other and a fetch of two pages asks for each in turn.
TEST_F(WebCloudFaultsTest, WithNoThreadToSpareRequestsGoOneAfterTheOther) {
  ck::testing::RefusingThreadStarter oneThread(1);
  WebCloudOptions options = cloudOptions();
  options.threadStarter = &oneThread;
  service(std::move(options));
  saveZone();

  ModifyEvents pushed = modify(notes(250));
  ASSERT_FALSE(pushed.final) << pushed.final->localizedDescription;
  EXPECT_EQ(pushed.saved.size(), 250u);
  FetchEvents fetched = fetch();
  ASSERT_FALSE(fetched.final) << fetched.final->localizedDescription;
  EXPECT_EQ(fetched.records.size(), 250u);
  EXPECT_EQ(oneThread.started(), 1);
  EXPECT_GE(oneThread.refused(), 2);  // the push's second request and the fetch's second page
}

}  // namespace
}  // namespace ck::cloud::web::testing
