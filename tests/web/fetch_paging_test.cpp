// The fetch asks for the next page while it reads the current one: the pages
// must still come in order, each asked for with the token its predecessor's
// answer states, whatever its text seems to show first.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_parse.h"
#include "cloud/web/fetch_zone_changes.h"
#include "cloud/web/web_settings.h"
#include "support/refusing_thread_starter.h"
#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// Answers each changes/zone request by the syncToken it carries ("" for
// none); remembers the tokens in the order asked.
class PagedClient final : public HttpClient {
 public:
  explicit PagedClient(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {}

  HttpAnswer send(HttpMethod, const std::string&, const std::string& json,
                  const std::vector<std::string>&) override {
    std::string text = json;
    std::string token = tokenIn(JsonObjectParser().parseObject(text));
    std::lock_guard<std::mutex> lock(mutex_);
    asked.push_back(token);
    auto page = pages_.find(token);
    if (page == pages_.end()) return HttpAnswer{std::nullopt, 400, {}, "{}"};
    return HttpAnswer{std::nullopt, 200, {}, page->second};
  }
  HttpAnswer upload(const std::string&, const std::string&) override { return {}; }
  HttpAnswer download(const std::string&, const std::string&) override { return {}; }

  std::vector<std::string> asked;

 private:
  static std::string tokenIn(const std::optional<Map>& request) {
    const Value* token = request ? request->find("zones") : nullptr;
    if (!token) return "?";
    const Map& zone = token->asList().at(0).asMap();
    const Value* sync = zone.find("syncToken");
    return sync ? sync->asString() : "";
  }

  const std::map<std::string, std::string> pages_;
  std::mutex mutex_;
};

std::string page(const std::string& record, const std::string& tokenText, bool more) {
  return R"({"zones": [{"zoneID": {"zoneName": "Notes"}, "records": [{"recordName": ")" + record +
         R"(", "recordType": "Note", "fields": {}}], )" + tokenText + R"(, "moreComing": )" +
         (more ? "true" : "false") + "}]}";
}

struct Fetched {
  std::vector<std::string> records;
  std::optional<Result<ZoneFetchSuccess>> zone;
};

Fetched fetchAll(PagedClient& client, ThreadStarter& threads = systemThreadStarter()) {
  MemoryTokenKeeper keeper;
  WebSession session({"http://127.0.0.1:9", "iCloud.test", "development", "k"}, keeper, client);
  Fetched fetched;
  FetchZoneChangesOperation op;
  op.zoneID = ZoneID{"Notes"};
  op.recordWasChanged = [&](const RecordID& id, Result<Record>) {
    fetched.records.push_back(id.recordName);
  };
  op.recordZoneFetchResult = [&](const ZoneID&, Result<ZoneFetchSuccess> result) {
    fetched.zone = std::move(result);
  };
  TransferPool transfers(kDefaultTransfers, threads);
  runWebFetch(session, "/nonexistent", threads, transfers, op);
  return fetched;
}

// With a thread to ask ahead on, or none (each page then asked for after
// the one before it is delivered).
TEST(FetchPagingTest, PagesComeInOrderEachAskedWithItsPredecessorsToken) {
  for (int threadsAllowed : {1000, 0}) {
    SCOPED_TRACE(threadsAllowed ? "threads to spare" : "no thread to spare");
    ck::testing::RefusingThreadStarter threads(threadsAllowed);
    PagedClient client({{"", page("a", R"("syncToken": "t1")", true)},
                        {"t1", page("b", R"("syncToken": "t2")", true)},
                        {"t2", page("c", R"("syncToken": "t3")", false)}});
    Fetched fetched = fetchAll(client, threads);
    EXPECT_EQ(fetched.records, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(fetched.zone && std::holds_alternative<ZoneFetchSuccess>(*fetched.zone));
    EXPECT_EQ(std::get<ZoneFetchSuccess>(*fetched.zone).serverChangeToken.bytes, "t3");
    EXPECT_EQ(client.asked, (std::vector<std::string>{"", "t1", "t2"}));
    EXPECT_EQ(threadsAllowed ? threads.started() : threads.refused(), 2);
  }
}

// A repeated key reads as its last value; a page asked for ahead with the
// first one is never delivered.
TEST(FetchPagingTest, APageAskedWithAnotherTokenThanTheAnswersIsNotUsed) {
  PagedClient client({{"", page("a", R"("syncToken": "decoy", "syncToken": "t1")", true)},
                      {"decoy", page("wrong", R"("syncToken": "t9")", false)},
                      {"t1", page("b", R"("syncToken": "t2")", false)}});
  Fetched fetched = fetchAll(client);
  EXPECT_EQ(fetched.records, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(fetched.zone && std::holds_alternative<ZoneFetchSuccess>(*fetched.zone));
  EXPECT_EQ(std::get<ZoneFetchSuccess>(*fetched.zone).serverChangeToken.bytes, "t2");
  EXPECT_EQ(std::count(client.asked.begin(), client.asked.end(), "t1"), 1);
}

}  // namespace
}  // namespace ck::cloud::web::testing
