// local-cloud-server beside the embedded local cloud on one store: a full
// changes/zone fetch of 10,000 notes of 2 KB in pages of 200, and a
// records/modify of 200 operations, each against the same work done through
// the embedded cloud's operations. Then the time of one small request on a
// fresh connection and on a kept-alive one, alone and while 40 slow clients
// hold connections open, partway through their heads or their bodies. The
// server runs in this process on a loopback port; the client side parses and
// writes JSON as a client must.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/json_parse.h"
#include "base/json_write.h"
#include "bench_notes.h"
#include "cloud/local/local_cloud.h"
#include "cloud/web/percent_encoding.h"
#include "server/local_cloud_server.h"

namespace {

using namespace ck;
using namespace ck::bench;

constexpr int kPage = 200;
constexpr int kModifyOps = 200;
constexpr const char* kContainer = "iCloud.bench";

// Keeps one connection, one parser and the current token from call to call, so posts have to
// follow one another on a single thread.
class ServerClient {
 public:
  explicit ServerClient(const std::string& baseURL) : http_(baseURL) {
    // A full fetch takes 50 posts; a new connection for each would be timed along with the work.
    http_.set_keep_alive(true);
    http_.set_tcp_nodelay(true);  // as libcurl does by default
    http_.set_read_timeout(std::chrono::seconds(120));
  }

  Map post(const std::string& op, const Map& body) {
    std::string path = std::string("/database/1/") + kContainer + "/production/private/" + op +
                       "?ckAPIToken=bench&ckWebAuthToken=" + token_;
    auto answer = http_.Post(path.c_str(), *writeJson(body), "application/json");
    if (!answer || answer->status != 200) die(op + " failed");
    // A token handed back replaces the one used so far and goes into the next request. It is
    // encoded here, once, because post pastes it into the query string as it stands.
    if (answer->has_header("X-Apple-CloudKit-Web-Auth-Token"))
      token_ =
          cloud::web::percentEncoded(answer->get_header_value("X-Apple-CloudKit-Web-Auth-Token"));
    std::optional<Map> parsed = parser_.parseObject(answer->body);
    if (!parsed) die(op + " answered no JSON object");
    return std::move(*parsed);
  }

 private:
  httplib::Client http_;
  JsonObjectParser parser_;
  // Has to equal the userToken that main gives the server, as the first request is sent with it.
  std::string token_ = "bench-user";
};

Map zoneID() { return Map{{"zoneName", kZone.zoneName}}; }

// Every page until moreComing is false; gives the records seen.
int fetchThroughServer(ServerClient& client) {
  // The first request carries no syncToken and so starts at the beginning; each later one sends
  // the token of the page before. At 200 records a page, 10,000 notes fill 50 pages.
  int count = 0;
  std::optional<std::string> token;
  for (bool more = true; more;) {
    Map zone{{"zoneID", zoneID()}, {"resultsLimit", int64_t{kPage}}};
    if (token) zone.set("syncToken", *token);
    Map answer = client.post("changes/zone", Map{{"zones", List{Value(zone)}}});
    const Map& result = answer.find("zones")->asList().at(0).asMap();
    count += static_cast<int>(result.find("records")->asList().size());
    token = result.find("syncToken")->asString();
    // A missing or non-boolean moreComing counts as false, so an answer without it ends the loop.
    const Value* moreComing = result.find("moreComing");
    more = moreComing && moreComing->isBool() && moreComing->asBool();
  }
  return count;
}

// The same note as noteRecord makes, in the JSON form of the web API, where each field carries its
// value and type. forceUpdate matches the kAllKeys policy of the embedded side, so both overwrite
// what is stored.
Map wireNote(int i) {
  auto text = [](std::string s) { return Value(Map{{"value", std::move(s)}, {"type", "STRING"}}); };
  Map fields{{"title", text("Note number " + std::to_string(i))},
             {"content", text(noteText(i))},
             {"updatedAt", Map{{"value", int64_t{1'700'000'000'000} + i}, {"type", "INT64"}}}};
  Map record{{"recordName", noteName(i)}, {"recordType", "Note"}, {"fields", std::move(fields)}};
  return Map{{"operationType", "forceUpdate"}, {"record", std::move(record)}};
}

// `first` may lie beyond the zone, as each index is wrapped on its own.
void modifyThroughServer(ServerClient& client, int first) {
  List ops;
  for (int i = first; i < first + kModifyOps; ++i) ops.push_back(wireNote(i % kNotes));
  Map answer =
      client.post("records/modify",
                  Map{{"zoneID", zoneID()}, {"atomic", false}, {"operations", std::move(ops)}});
  // With atomic off, the request can answer 200 although single records failed, so every entry is
  // checked for an error code.
  for (const Value& entry : answer.find("records")->asList())
    if (entry.asMap().contains("serverErrorCode")) die("a record failed to save");
}

// One small request `count` times, each on a fresh connection or all on one
// kept alive: the mean and the slowest, in milliseconds. A users/caller GET;
// `inPieces`, a records/lookup POST from a client with Nagle's algorithm on,
// which writes the head and the body apart and sends the body once the head
// is acknowledged, as many clients do.
std::pair<double, double> smallRequestMs(const std::string& baseURL, bool reuse, bool inPieces,
                                         int count) {
  httplib::Client http(baseURL);
  http.set_keep_alive(reuse);
  http.set_tcp_nodelay(!inPieces);
  const std::string path = std::string("/database/1/") + kContainer + "/production/private/" +
                           (inPieces ? "records/lookup" : "users/caller") +
                           "?ckAPIToken=bench&ckWebAuthToken=bench-user";
  const std::string lookup =
      *writeJson(Map{{"zoneID", zoneID()}, {"records", List{Map{{"recordName", noteName(0)}}}}});
  double total = 0;
  double slowest = 0;
  for (int i = 0; i < count; ++i) {
    auto began = std::chrono::steady_clock::now();
    auto answer =
        inPieces ? http.Post(path.c_str(), lookup, "application/json") : http.Get(path.c_str());
    if (!answer || answer->status != 200) die("the small request failed");
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    total += ms;
    slowest = std::max(slowest, ms);
  }
  return {total / count, slowest};
}

// A client that sends the start of a request and then nothing more: part of
// its head, or all of its head and part of its body.
class SlowClient {
 public:
  SlowClient(int port, bool inBody) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string start =
        inBody ? std::string("POST /database/1/") + kContainer +
                     "/production/private/records/lookup?ckAPIToken=bench&ckWebAuthToken=bench-"
                     "user HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{\"zo"
               : "POST /database/1/iCloud.bench/produ";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd_, start.data(), start.size(), MSG_NOSIGNAL) < 0)
      die("a slow client could not connect");
  }
  ~SlowClient() { ::close(fd_); }
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

 private:
  int fd_;
};

void latencyRows(const std::string& baseURL, const char* setting) {
  constexpr int kRequests = 500;
  for (bool inPieces : {false, true})
    for (bool reuse : {false, true}) {
      auto [mean, slowest] = smallRequestMs(baseURL, reuse, inPieces, kRequests);
      std::printf("%-22s %-16s %-10s %10.3f ms %10.3f ms\n", setting,
                  inPieces ? "lookup, Nagle" : "users/caller", reuse ? "reused" : "fresh", mean,
                  slowest);
    }
}

// Compares times, not rates: 2.00x means the server took twice as long as the embedded cloud.
void row(const char* what, double embedded, double server) {
  std::printf("%-30s %10.3f s %10.3f s %8.2fx\n", what, embedded, server, server / embedded);
}

}  // namespace

int main() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ck-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("mkdtemp failed");
  const std::string store = std::string(pattern) + "/store";

  auto service = cloud::local::makeLocalCloudService({store, std::nullopt});
  auto db = service->containerWithIdentifier(kContainer)->privateCloudDatabase();
  saveZoneOrDie(*db, kZone);
  for (int first = 0; first < kNotes; first += kBatch) {
    std::vector<Record> batch;
    for (int i = first; i < first + kBatch; ++i) batch.push_back(noteRecord(i));
    modifyOrDie(*db, std::move(batch));
  }

  server::ServerOptions options;
  options.storeDirectory = store;
  options.port = 0;
  options.apiToken = "bench";
  options.signInCode = "bench";
  options.userToken = "bench-user";
  server::LocalCloudServer server(options);
  if (auto error = server.start()) die(*error);
  std::thread serving([&] { server.serve(); });
  ServerClient client(server.baseURL());

  double embeddedFetch = median(kRounds, [&] {
    if (fetchAll(*db).first != kNotes) die("the embedded fetch missed records");
  });
  double serverFetch = median(kRounds, [&] {
    if (fetchThroughServer(client) != kNotes) die("the server fetch missed records");
  });
  int round = 0;
  double embeddedModify = median(kRounds, [&] {
    std::vector<Record> batch;
    for (int i = 0; i < kModifyOps; ++i)
      batch.push_back(noteRecord((round * kModifyOps + i) % kNotes));
    ++round;
    modifyOrDie(*db, std::move(batch));
  });
  double serverModify = median(kRounds, [&] { modifyThroughServer(client, round++ * kModifyOps); });

  std::printf("zone of %d notes of %zu bytes; median of %d runs\n", kNotes, kNoteBytes, kRounds);
  std::printf("%-30s %12s %12s %9s\n", "", "embedded", "server", "ratio");
  row("full fetch (pages of 200)", embeddedFetch, serverFetch);
  row("modify (200 operations)", embeddedModify, serverModify);

  std::printf("\nsmall requests, %d per row\n", 500);
  std::printf("%-22s %-16s %-10s %13s %13s\n", "", "request", "connection", "mean", "slowest");
  latencyRows(server.baseURL(), "alone");
  for (bool inBody : {false, true}) {
    int port = std::stoi(server.baseURL().substr(server.baseURL().rfind(':') + 1));
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 40; ++i) slow.push_back(std::make_unique<SlowClient>(port, inBody));
    latencyRows(server.baseURL(), inBody ? "40 slow bodies open" : "40 slow heads open");
  }

  server.stop();
  serving.join();
  std::filesystem::remove_all(pattern);
  return 0;
}
