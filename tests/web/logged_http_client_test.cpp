// The web backend's transfer lines: what each shows of a call and its
// answer, and that no query (where the tokens ride) nor any link of an
// upload or download ever reaches the log.
#include "cloud/web/logged_http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/captured_log.h"

namespace ck::cloud::web {
namespace {

// Gives one answer to whatever is asked.
class OneAnswerClient final : public HttpClient {
 public:
  explicit OneAnswerClient(HttpAnswer answer) : answer_(std::move(answer)) {}
  HttpAnswer send(HttpMethod, const std::string&, const std::string&,
                  const std::vector<std::string>&) override {
    return answer_;
  }
  // Uploads and downloads share the answer of send, so a difference between their log lines can
  // come only from the logging client.
  HttpAnswer upload(const std::string&, const std::string&) override { return answer_; }
  HttpAnswer download(const std::string&, const std::string&) override { return answer_; }

 private:
  const HttpAnswer answer_;
};

// Selects which of the client's three calls a case makes.
enum class Transfer { kSend, kUpload, kDownload };

// `shown` lists pieces that must each occur somewhere in the one line written; their order is not
// checked.
struct TransferCase {
  const char* name;
  Transfer transfer;
  HttpAnswer answer;
  std::vector<std::string> shown;
};

// The tokens sit in the query and a fragment follows it, so both must be cut while the path stays.
const std::string kURL =
    "https://api.example/database/1/iCloud.x/production/private/records/modify"
    "?ckAPIToken=API-SECRET&ckWebAuthToken=USER-SECRET#frag";
// Here the path itself holds the secret part, so cutting the query would not be enough: nothing of
// such a link may be shown.
const std::string kLinkURL = "https://assets.example/upload/SIGNED-LINK-SECRET/x?e=1";

TEST(LoggedHttpClient, ShowsEachTransferWithoutItsQueryOrItsLink) {
  const std::string errorBody =
      R"({"uuid":"5A1D-UUID","serverErrorCode":"ZONE_NOT_FOUND","reason":"Zone X gone"})";
  const std::string path = "path=/database/1/iCloud.x/production/private/records/modify";
  // The code has three sources: the serverErrorCode of a readable body, the bare status when the
  // body is no JSON (503 with "busy"), and the transport's own error when there was no answer
  // (status 0).
  const TransferCase cases[] = {
      {"success",
       Transfer::kSend,
       {std::nullopt, 200, {}, "{}"},
       {"debug http method=POST", path, "status=200", "ms="}},
      {"service error with its uuid",
       Transfer::kSend,
       {std::nullopt, 404, {}, errorBody},
       {path, "status=404", "code=26", "uuid=5A1D-UUID"}},
      {"raw status",
       Transfer::kSend,
       {std::nullopt, 503, {}, "busy"},
       {path, "status=503", "code=6"}},
      {"transport failure",
       Transfer::kSend,
       {makeCloudError(kNetworkUnavailable, "Could not connect."), 0, {}, ""},
       {path, "status=0", "code=3"}},
      {"upload",
       Transfer::kUpload,
       {std::nullopt, 200, {}, "{}"},
       {"method=POST transfer=upload status=200"}},
      {"download",
       Transfer::kDownload,
       {std::nullopt, 403, {}, "no"},
       {"method=GET transfer=download status=403", "code=15"}},
  };
  for (const TransferCase& c : cases) {
    // A new sink for each case makes the count of one line below refer to this call alone. Sink,
    // log and inner client are declared before the client that uses them, so they outlive it.
    CapturedLog sink;
    Log log(LogLevel::kDebug, sink);
    OneAnswerClient inner(c.answer);
    LoggedHttpClient client(inner, log);
    HttpAnswer answer;
    switch (c.transfer) {
      case Transfer::kSend:
        answer = client.send(HttpMethod::kPost, kURL, "{}", {});
        break;
      case Transfer::kUpload:
        answer = client.upload(kLinkURL, "/no/file");
        break;
      case Transfer::kDownload:
        answer = client.download(kLinkURL, "/no/file");
        break;
    }
    // The wrapper only watches: the caller must get the inner client's answer.
    EXPECT_EQ(answer.status, c.answer.status) << c.name;
    std::vector<std::string> lines = sink.lines();
    // Asserted rather than expected, because the checks that follow index the first line.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    for (const std::string& part : c.shown)
      EXPECT_NE(lines[0].find(part), std::string::npos) << c.name << ": " << lines[0];
    // "SECRET" occurs in both tokens and in the signed link, and "example" in both hosts. The
    // server's reason is kept out as well, since it can quote names from the user's data.
    for (const char* hidden : {"SECRET", "?", "#", "Zone X gone", "example"})
      EXPECT_EQ(lines[0].find(hidden), std::string::npos) << c.name << ": " << lines[0];
  }
}

// Even a failed call, here a 500, stays silent at the info level.
TEST(LoggedHttpClient, WritesNothingBelowDebug) {
  CapturedLog sink;
  Log log(LogLevel::kInfo, sink);
  OneAnswerClient inner({std::nullopt, 500, {}, ""});
  LoggedHttpClient client(inner, log);
  client.send(HttpMethod::kGet, kURL, "", {});
  EXPECT_TRUE(sink.lines().empty());
}

TEST(PathOfURL, KeepsThePathAlone) {
  // The path ends at whichever of '?' and '#' comes first, as in "/p#f?x". A URL with no path
  // gives "/", also when the query follows the host directly, so a token there is not mistaken for
  // a part of the path.
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:8472/database/1/a?ckAPIToken=t", "/database/1/a"},
      {"https://h/p#f?x", "/p"},
      {"https://h", "/"},
      {"https://h?ckAPIToken=t", "/"},
      {"/relative/x?q", "/relative/x"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(pathOfURL(url), path) << url;
}

}  // namespace
}  // namespace ck::cloud::web
