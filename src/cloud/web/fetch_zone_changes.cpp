#include "cloud/web/fetch_zone_changes.h"

#include "base/started_call.h"
#include "cloud/operation_endings.h"
#include "cloud/web/downloaded_assets.h"
#include "cloud/web/record_from_wire.h"
#include "cloud/web/server_errors.h"
#include "cloud/web/web_errors.h"
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {
namespace {

// One page's zone entry, read and checked.
struct Page {
  const List* records = nullptr;  // points into the answer
  std::string syncToken;
  bool moreComing = false;
};

class ZoneFetch {
 public:
  ZoneFetch(WebSession& session, const std::string& temporaryDirectory, ThreadStarter& threads,
            FetchZoneChangesOperation& op)
      : session_(session), temporaryDirectory_(temporaryDirectory), threads_(threads), op_(op) {}

  // Delivers every change; gives the zone result.
  Result<ZoneFetchSuccess> run();
  Map takeRecordErrors() { return std::move(recordErrors_); }

 private:
  Map pageRequest(const std::optional<ServerChangeToken>& token) const;
  // Asks for the page after `token` and reads its answer with `parser`.
  WireAnswer fetchPage(const std::optional<ServerChangeToken>& token,
                       JsonObjectParser& parser) const;
  // The page after `token`, asked for and read on another thread while this
  // one is delivered; nothing when no thread is to spare (it is then asked
  // for after).
  std::optional<StartedCall<WireAnswer>> askAhead(const ServerChangeToken& token);
  // The error of a whole answer or of the zone's entry, seen from a request
  // that did or did not carry a token.
  static Error fetchError(Error error, bool tokenSent);
  Result<Page> readPage(const Map& answer, bool tokenSent) const;
  std::optional<Error> deliver(const Value& entry);
  void deliverRecord(const RecordID& id, const Map& wire);
  void fail(const RecordID& id, Error error);

  WebSession& session_;
  const std::string& temporaryDirectory_;
  ThreadStarter& threads_;
  FetchZoneChangesOperation& op_;
  Map recordErrors_;
  JsonObjectParser parser_;       // pages read on this thread
  JsonObjectParser aheadParser_;  // the page read ahead on another
};

Map ZoneFetch::pageRequest(const std::optional<ServerChangeToken>& token) const {
  Map zone{{"zoneID", zoneIDToWire(op_.zoneID)}, {"resultsLimit", kChangesPerPage}};
  if (token) zone.set("syncToken", token->bytes);
  return Map{{"zones", List{Value(std::move(zone))}}};
}

WireAnswer ZoneFetch::fetchPage(const std::optional<ServerChangeToken>& token,
                                JsonObjectParser& parser) const {
  return readWireAnswer(session_.exchange(HttpMethod::kPost, "changes/zone", pageRequest(token)),
                        parser);
}

std::optional<StartedCall<WireAnswer>> ZoneFetch::askAhead(const ServerChangeToken& token) {
  return StartedCall<WireAnswer>::start(
      threads_, [this, next = std::optional(token)] { return fetchPage(next, aheadParser_); });
}

Error ZoneFetch::fetchError(Error error, bool tokenSent) {
  if (tokenSent && error.isCloud(kInvalidArguments))
    return syncTokenRefused(error.localizedDescription);
  return error;
}

Result<Page> ZoneFetch::readPage(const Map& answer, bool tokenSent) const {
  const Value* zones = answer.find("zones");
  if (!zones || !zones->isList() || zones->asList().size() != 1 || !zones->asList()[0].isMap())
    return unreadableAnswer("\"zones\" is not a list of one zone");
  const Map& zone = zones->asList()[0].asMap();
  if (std::optional<ServerError> failure = readErrorBody(zone, 200)) {
    if (tokenSent && failure->serverErrorCode == "BAD_REQUEST")
      return syncTokenRefused(failure->reason);
    return cloudErrorOf(*failure);
  }
  const Value* records = zone.find("records");
  const Value* syncToken = zone.find("syncToken");
  const Value* moreComing = zone.find("moreComing");
  if (!records || !records->isList() || !syncToken || !syncToken->isString())
    return unreadableAnswer("a zone's changes lack their records or syncToken");
  return Page{&records->asList(), syncToken->asString(),
              moreComing && moreComing->isBool() && moreComing->asBool()};
}

Result<ZoneFetchSuccess> ZoneFetch::run() {
  std::optional<ServerChangeToken> token = op_.previousServerChangeToken;
  WireAnswer answer = fetchPage(token, parser_);
  for (;;) {
    bool tokenSent = token.has_value();
    if (Error* error = std::get_if<Error>(&answer)) return fetchError(std::move(*error), tokenSent);
    Result<Page> read = readPage(std::get<Map>(answer), tokenSent);
    if (Error* error = std::get_if<Error>(&read)) return std::move(*error);
    const Page& page = std::get<Page>(read);
    bool stuck = page.records->empty() && token && token->bytes == page.syncToken;
    token = ServerChangeToken{page.syncToken};
    std::optional<StartedCall<WireAnswer>> ahead =
        page.moreComing && !stuck ? askAhead(*token) : std::nullopt;
    for (const Value& entry : *page.records)
      if (std::optional<Error> error = deliver(entry)) return std::move(*error);
    if (!page.moreComing) return ZoneFetchSuccess{std::move(*token), std::nullopt, false};
    if (stuck) return unreadableAnswer("more changes were promised, but none came");
    answer = ahead ? ahead->get() : fetchPage(token, parser_);
  }
}

std::optional<Error> ZoneFetch::deliver(const Value& entry) {
  std::optional<std::string> name = entry.isMap() ? recordNameOf(entry.asMap()) : std::nullopt;
  if (!name) return unreadableAnswer("a change names no record");
  const Map& wire = entry.asMap();
  RecordID id{*name, op_.zoneID};
  if (std::optional<ServerError> failure = readErrorBody(wire, 200)) {
    fail(id, cloudErrorOf(*failure));
  } else if (const Value* deleted = wire.find("deleted"); deleted && deleted->isTrueFlag()) {
    const Value* type = wire.find("recordType");
    if (op_.recordWithIDWasDeleted)
      op_.recordWithIDWasDeleted(id, type && type->isString() ? type->asString() : "");
  } else {
    deliverRecord(id, wire);
  }
  return std::nullopt;
}

void ZoneFetch::deliverRecord(const RecordID& id, const Map& wire) {
  // Its files go when this returns, after the callback has read them.
  DownloadedAssets assets(session_, temporaryDirectory_);
  Result<Record> record =
      recordFromWire(wire, op_.zoneID, [&](const Map& asset) { return assets.download(asset); });
  if (Error* error = std::get_if<Error>(&record)) return fail(id, std::move(*error));
  if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(record));
}

void ZoneFetch::fail(const RecordID& id, Error error) {
  recordErrors_.set(id.recordName, describe(error));
  if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(error));
}

}  // namespace

void runWebFetch(WebSession& session, const std::string& temporaryDirectory, ThreadStarter& threads,
                 FetchZoneChangesOperation& op) {
  ZoneFetch fetch(session, temporaryDirectory, threads, op);
  Result<ZoneFetchSuccess> zoneResult = fetch.run();
  finishZoneFetch(op, std::move(zoneResult), fetch.takeRecordErrors());
}

}  // namespace ck::cloud::web
