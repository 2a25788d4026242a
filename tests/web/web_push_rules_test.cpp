// A push as the service takes it: one operation per record name in a
// request, records over the size limit refused before anything is sent,
// request bodies within the byte budget, upload URLs matched by name, and
// the upload host's bare statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_parse.h"
#include "base/json_write.h"
#include "cloud/service_limits.h"
#include "cloud/web/web_modify.h"
#include "web_cloud_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// Passes every transfer to the real client and keeps each records/modify
// body; can hand the assets/upload tokens back in reverse order, and answer
// every file upload with a status of its own instead of the host's.
class RecordingClient final : public HttpClient {
 public:
  // The inner client is held by reference and has to outlive this one.
  explicit RecordingClient(HttpClient& inner) : inner_(inner) {}

  HttpAnswer send(HttpMethod method, const std::string& url, const std::string& jsonBody,
                  const std::vector<std::string>& wantedHeaders) override {
    // Sent without the lock, so that requests that overlap still do so. The lock guards only the
    // list, and bodies are therefore listed in the order their answers came, not the order they
    // were sent.
    HttpAnswer answer = inner_.send(method, url, jsonBody, wantedHeaders);
    std::lock_guard<std::mutex> lock(mutex_);
    if (url.find("/records/modify?") != std::string::npos) modifyBodies_.push_back(jsonBody);
    if (reverseUploadTokens && url.find("/assets/upload?") != std::string::npos &&
        answer.status == 200)
      answer.body = reversedTokens(answer.body);
    return answer;
  }
  HttpAnswer upload(const std::string& url, const std::string& path) override {
    // With an answer set, the file is never sent to the host at all.
    if (uploadAnswer) return *uploadAnswer;
    return inner_.upload(url, path);
  }
  HttpAnswer download(const std::string& url, const std::string& path) override {
    return inner_.download(url, path);
  }

  std::vector<std::string> modifyBodies() {
    // Returns a copy made under the lock, so a test can keep reading it while the client is used
    // again.
    std::lock_guard<std::mutex> lock(mutex_);
    return modifyBodies_;
  }

  // Set before the client is used.
  bool reverseUploadTokens = false;
  // Neither this nor the flag above is read under the lock, so change them only while no operation
  // is running.
  std::optional<HttpAnswer> uploadAnswer;

 private:
  static std::string reversedTokens(std::string body) {
    JsonObjectParser parser;
    std::optional<Map> answer = parser.parseObject(body);
    EXPECT_TRUE(answer);
    // ASSERT cannot be used in a function that returns a value, so each EXPECT is followed by a
    // return of its own that hands the body back unchanged.
    if (!answer) return body;
    Value* tokens = answer->find("tokens");
    EXPECT_TRUE(tokens && tokens->isList());
    if (!tokens || !tokens->isList()) return body;
    // Reversing a single token changes nothing, and the test would then prove nothing.
    EXPECT_GT(tokens->asList().size(), 1u) << "nothing to reorder";
    std::reverse(tokens->asList().begin(), tokens->asList().end());
    return writeJson(*answer).value_or(body);
  }

  HttpClient& inner_;
  std::mutex mutex_;
  std::vector<std::string> modifyBodies_;
};

Record note(const std::string& name, const std::string& title) {
  Record record("Note", RecordID{name, ZoneID{"Notes"}});
  record.set("title", title);
  return record;
}

// The names each records/modify body carried, request by request.
std::vector<std::vector<std::string>> namesPerRequest(const std::vector<std::string>& bodies) {
  std::vector<std::vector<std::string>> requests;
  for (std::string body : bodies) {
    JsonObjectParser parser;
    std::optional<Map> parsed = parser.parseObject(body);
    EXPECT_TRUE(parsed);
    // A body that does not parse fails the test and is left out, so the result then has fewer
    // entries than there are bodies.
    if (!parsed) continue;
    std::vector<std::string>& names = requests.emplace_back();
    // Relies on each operation having a record with a recordName, for deletions as well as saves.
    for (const Value& op : parsed->find("operations")->asList())
      names.push_back(op.asMap().find("record")->asMap().find("recordName")->asString());
  }
  return requests;
}

class WebPushRulesTest : public WebCloudFixture {
 protected:
  // Call this before any other helper that needs the service. The first use decides the options,
  // and a service made earlier would not go through the recording client. Saving the zone adds
  // nothing to the recorded bodies.
  RecordingClient& recordingService() {
    WebCloudOptions options = cloudOptions();
    options.client = &recording_;
    service(std::move(options));
    saveZone();
    return recording_;
  }

  // Each note's title as fetched, by name.
  std::map<std::string, std::string> titlesOnServer() {
    FetchEvents fetched = fetch();
    // A record that has no title does not appear in the map.
    EXPECT_FALSE(fetched.final);
    std::map<std::string, std::string> titles;
    for (const Record& record : fetched.records)
      if (const FieldValue* title = record.get("title"))
        titles[record.recordID().recordName] = std::get<std::string>(*title);
    return titles;
  }

  // Declared before recording_, which refers to it, and so built first and destroyed last.
  // TearDown() drops the service, which was given a pointer to recording_, before either of them
  // goes.
  CurlHttpClient curl_;
  RecordingClient recording_{curl_};
};

TEST_F(WebPushRulesTest, ASecondOperationOnARecordGoesInALaterRequestInTheCallersOrder) {
  struct Case {
    const char* name;
    std::vector<Record> saves;
    std::vector<std::string> deletions;
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> order;  // of the per-record callbacks
    std::map<std::string, std::string> afterwards;
  };
  // A request ends where a name would occur a second time, and what follows goes into the next one
  // even if it would have fitted. Deleting a, a, b gives {a} and {a, b}: b is not moved forward
  // into the first request, since that would change the caller's order. Saving a, b, a gives {a,
  // b} and {a}, and the second title wins.
  const Case cases[] = {
      {"one name deleted twice",
       {},
       {"a", "a", "b"},
       {{"a"}, {"a", "b"}},
       {"deleted:a", "deleted:a", "deleted:b"},
       {{"c", "kept"}}},
      {"a note saved twice",
       {note("a", "first"), note("b", "other"), note("a", "second")},
       {},
       {{"a", "b"}, {"a"}},
       {"saved:a", "saved:b", "saved:a"},
       {{"a", "second"}, {"b", "other"}, {"c", "kept"}}},
      {"saved, then deleted",
       {note("a", "new"), note("b", "other")},
       {"c", "a"},
       {{"a", "b", "c"}, {"a"}},
       {"saved:a", "saved:b", "deleted:c", "deleted:a"},
       {{"b", "other"}}},
  };
  RecordingClient& client = recordingService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a, b and c saved.
    ASSERT_FALSE(modify({note("a", "old"), note("b", "old"), note("c", "kept")}).final);
    // The client keeps every body since it was made, including the one that just saved a, b and c.
    // The count taken here lets the test cut those off and look at this push alone.
    size_t before = client.modifyBodies().size();
    std::vector<RecordID> deletions;
    for (const std::string& name : c.deletions) deletions.push_back(RecordID{name, zone()});

    ModifyEvents pushed = modify(c.saves, deletions);

    std::vector<std::string> bodies = client.modifyBodies();
    bodies.erase(bodies.begin(), bodies.begin() + static_cast<ptrdiff_t>(before));
    EXPECT_EQ(namesPerRequest(bodies), c.requests);
    std::vector<std::string> order = c.order;
    order.push_back("final");
    EXPECT_EQ(pushed.order, order);
    // A deletion of a record already gone may say so; nothing else fails.
    for (const auto& [name, error] : pushed.itemErrors)
      EXPECT_EQ(error.code, kUnknownItem) << name << ": " << error.localizedDescription;
    // If deleting the record twice did report an unknown item, the operation ends with an error,
    // so a clean end is required only when no item failed.
    if (pushed.itemErrors.empty()) {
      EXPECT_FALSE(pushed.final);
    }
    EXPECT_EQ(titlesOnServer(), c.afterwards);
    // Back to nothing for the next case; some are gone already.
    modify({}, {RecordID{"a", zone()}, RecordID{"b", zone()}, RecordID{"c", zone()}});
    // A leftover record would show up in the next case's titles. Every note here has a title, so
    // an empty map means that no note is left.
    EXPECT_TRUE(titlesOnServer().empty());
  }
}

TEST_F(WebPushRulesTest, ARecordOverTheSizeLimitFailsAloneBeforeAnythingIsSent) {
  RecordingClient& client = recordingService();
  struct Case {
    const char* name;
    size_t textBytes;  // of "title", whose name adds five
    bool fits;
  };
  // The field name "title" counts five bytes, so kMaxRecordBytes - 5 bytes of text reach the limit
  // exactly and one more exceeds it. The attached file must add nothing to the size, or the first
  // case would not fit.
  const Case cases[] = {
      {"at the limit", kMaxRecordBytes - 5, true},
      {"one byte over", kMaxRecordBytes - 4, false},
      {"far over, with an attachment", 3 * kMaxRecordBytes, false},
  };
  std::string attachment = dir_.file("attachment.bin");
  std::ofstream(attachment, std::ios::binary) << "attachment bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record big = note("big", std::string(c.textBytes, 'x'));
    big.set("file", AssetUpload{attachment});
    size_t before = client.modifyBodies().size();

    ModifyEvents pushed = modify({note("small", "s"), big});

    std::vector<std::string> bodies = client.modifyBodies();
    bodies.erase(bodies.begin(), bodies.begin() + static_cast<ptrdiff_t>(before));
    if (c.fits) {
      EXPECT_FALSE(pushed.final) << pushed.final->localizedDescription;
      EXPECT_EQ(titlesOnServer()["big"].size(), c.textBytes);
      continue;
    }
    expectOnlyItemFailed(pushed.final, pushed.itemErrors, "big", kLimitExceeded);
    // The word "saved" stands for the callback, not for success: the big record gets it too, with
    // its error and in its place.
    EXPECT_EQ(pushed.order, (std::vector<std::string>{"saved:small", "saved:big", "final"}));
    // Only the small record was ever put into a request, so the big one was refused on this side.
    EXPECT_EQ(namesPerRequest(bodies), (std::vector<std::vector<std::string>>{{"small"}}));
    modify({}, {RecordID{"big", zone()}});  // the one saved by an earlier case, if any
  }
}

TEST_F(WebPushRulesTest, TheServerRefusesAModifyBodyOverTheBudget) {
  // So that a push cannot pass the test below by the server's leniency. A
  // body of one operation may be larger: a request carries at least one.
  keeper_.token = kUserToken;
  Map zone{{"operationType", "create"}, {"zone", Map{{"zoneID", Map{{"zoneName", "Notes"}}}}}};
  objectOf(
      session().call(HttpMethod::kPost, "zones/modify", Map{{"operations", List{Value(zone)}}}));
  // The JSON is put together by hand so that the body's size is under control: a text of x needs
  // no escaping, so each character adds one byte.
  auto save = [](const std::string& name, size_t textBytes) {
    return R"({"operationType":"forceUpdate","record":{"recordName":")" + name +
           R"(","recordType":"Note","fields":{"title":{"value":")" + std::string(textBytes, 'x') +
           R"(","type":"STRING"}}}})";
  };
  struct Case {
    size_t textBytes;  // of each of the operations
    int operations;
    int status;
  };
  // Two texts of half the budget less 512 bytes leave 1024 bytes for the JSON around them, which
  // is enough. Two texts of exactly half fill the budget by themselves, and the JSON around them
  // takes the body over it.
  const Case cases[] = {
      {kMaxModifyBodyBytes / 2 - 512, 2, 200},
      {kMaxModifyBodyBytes / 2, 2, 400},
      {kMaxModifyBodyBytes + 1024, 1, 200},  // a save over the size limit fails alone
  };
  for (const Case& c : cases) {
    std::string body = R"({"zoneID":{"zoneName":"Notes"},"operations":[)" + save("x", c.textBytes);
    if (c.operations == 2) body += "," + save("y", c.textBytes);
    body += "]}";
    SCOPED_TRACE(body.size());
    EXPECT_EQ(session().exchangeText("records/modify", body).status, c.status);
  }
}

TEST_F(WebPushRulesTest, EachModifyBodyStaysWithinTheBudget) {
  RecordingClient& client = recordingService();
  // Texts of 600 KB, every other one all quotes, which take twice that
  // written: a body takes a quoted text and a plain one, 1.8 MB together.
  std::vector<Record> saves;
  for (int i = 0; i < 6; ++i)
    saves.push_back(note("n" + std::to_string(i), std::string(600 << 10, i % 2 ? 'x' : '"')));
  ModifyEvents pushed = modify(saves);
  EXPECT_FALSE(pushed.final) << pushed.final->localizedDescription;
  EXPECT_EQ(pushed.saved.size(), saves.size());

  // No earlier bodies have to be cut off here, as nothing but the zone was saved before this push.
  std::vector<std::string> bodies = client.modifyBodies();
  size_t sent = 0;
  for (const std::string& body : bodies) {
    EXPECT_LE(body.size(), kMaxModifyBodyBytes);
    // Added up over the requests, so that a note left out or sent twice changes the sum.
    sent += namesPerRequest({body}).front().size();
  }
  EXPECT_EQ(sent, saves.size());
  // A quoted text of 614,400 bytes is written as 1,228,800, and with a plain one the pair takes
  // 1,843,200. The next quoted text starts a new body, so six notes go out in three.
  EXPECT_EQ(bodies.size(), 3u);
  std::map<std::string, std::string> titles = titlesOnServer();
  for (const Record& save : saves)
    EXPECT_EQ(titles[save.recordID().recordName], std::get<std::string>(*save.get("title")));
}

TEST_F(WebPushRulesTest, UploadURLsAreMatchedByRecordAndFieldNameInAnyOrder) {
  RecordingClient& client = recordingService();
  client.reverseUploadTokens = true;
  std::map<std::string, std::string> bytesOf{
      {"one", "first file"}, {"two", "second, longer file"}, {"three", "third"}};
  std::vector<Record> saves{note("a", "a"), note("b", "b")};
  for (const auto& [field, bytes] : bytesOf) {
    std::string path = dir_.file(field + ".bin");
    std::ofstream(path, std::ios::binary) << bytes;
    // Field three goes to record b and the other two to a, so the reversed tokens are out of step
    // in both record and field. Matching them by position would send a file to the wrong URL, and
    // the differing contents would show it.
    saves[field == "three" ? 1 : 0].set(field, AssetUpload{path});
  }
  ModifyEvents pushed = modify(saves);
  ASSERT_FALSE(pushed.final) << pushed.final->localizedDescription;

  int checked = 0;
  FetchEvents fetched = fetch(std::nullopt, [&](const Record& record) {
    for (const auto& [field, bytes] : bytesOf) {
      const FieldValue* value = record.get(field);
      if (!value) continue;
      const auto& download = std::get<AssetDownload>(*value);
      ASSERT_TRUE(download.localCopy);
      // Read inside the callback, while the downloaded copy still exists.
      std::ifstream in(*download.localCopy, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << field;
      ++checked;
    }
  });
  ASSERT_FALSE(fetched.final);
  // Fields that are absent are skipped, and a failed ASSERT in the callback leaves only the
  // callback. The count shows that all three files were really compared.
  EXPECT_EQ(checked, 3);
}

TEST_F(WebPushRulesTest, TheUploadHostsBareStatusesFailTheirRecordAlone) {
  RecordingClient& client = recordingService();
  struct Case {
    int status;
    const char* body;
    int64_t code;
  };
  // With a bare answer the status alone decides the error: 413 becomes kLimitExceeded whatever its
  // HTML says, and 302 ends as kInternalError. In the last case the same 413 carries an error code
  // in JSON, and that code decides instead.
  const Case cases[] = {
      {401, "", kNotAuthenticated},
      {403, "Forbidden", kPermissionFailure},
      {413, "<html>Request Entity Too Large</html>", kLimitExceeded},
      {429, "", kRequestRateLimited},
      {400, "", kServerRejectedRequest},
      {500, "", kServiceUnavailable},
      {503, "busy", kServiceUnavailable},
      {302, "", kInternalError},
      // An error the service describes keeps its own meaning.
      {413, R"({"serverErrorCode":"QUOTA_EXCEEDED","reason":"full"})", kQuotaExceeded},
  };
  std::string attachment = dir_.file("attachment.bin");
  std::ofstream(attachment, std::ios::binary) << "attachment bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // Replaces the previous case's answer. It is set between two pushes, when no upload is
    // running.
    client.uploadAnswer = HttpAnswer{std::nullopt, c.status, {}, c.body};
    Record withFile = note("file", "f");
    withFile.set("file", AssetUpload{attachment});

    ModifyEvents pushed = modify({note("plain", "p"), withFile});

    expectOnlyItemFailed(pushed.final, pushed.itemErrors, "file", c.code);
    // The list may be empty if the check above failed, since that does not stop this test, and
    // front() must not be called on an empty vector.
    if (!pushed.itemErrors.empty()) expectNoSecretIn(pushed.itemErrors.front().second);
    EXPECT_EQ(pushed.saved.size(), 1u);
  }
}

}  // namespace
}  // namespace ck::cloud::web::testing
