#include "cloud/web/fetch_zone_changes.h"

#include "base/started_call.h"
#include "cloud/operation_endings.h"
#include "cloud/web/page_downloads.h"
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
            TransferPool& transfers, FetchZoneChangesOperation& op, TemporaryFileClaims* claims)
      : session_(session),
        temporaryDirectory_(temporaryDirectory),
        threads_(threads),
        transfers_(transfers),
        op_(op),
        claims_(claims) {}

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
  // Delivers the page's changes in order, its downloads started at once.
  std::optional<Error> deliverPage(const Page& page);
  std::optional<Error> deliver(const Value& entry, PageDownloads& downloads, size_t index);
  void deliverRecord(const RecordID& id, FetchedRecord fetched);
  void fail(const RecordID& id, Error error);

  WebSession& session_;
  const std::string& temporaryDirectory_;
  ThreadStarter& threads_;
  TransferPool& transfers_;
  FetchZoneChangesOperation& op_;
  TemporaryFileClaims* const claims_;
  // Filled by fail() during delivery, on the thread in run(); the call that reads ahead does not
  // touch it.
  Map recordErrors_;
  JsonObjectParser parser_;       // pages read on this thread
  JsonObjectParser aheadParser_;  // the page read ahead on another
};

// Errors that say nothing about the sync token: the service is busy for now,
// or the user must sign in. The zone refusing the token any other way would
// refuse it again on every later pull.
bool isPassingOrAboutSignIn(const Error& error) {
  for (int64_t code :
       {kServiceUnavailable, kRequestRateLimited, kZoneBusy, kNotAuthenticated, kPermissionFailure})
    if (error.isCloud(code)) return true;
  return false;
}

Map ZoneFetch::pageRequest(const std::optional<ServerChangeToken>& token) const {
  // Exactly one zone is asked for, which is why readPage accepts only a list of one. Without a
  // token the syncToken key is left out, not sent empty.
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
  // The closure owns a copy of the token, so it does not depend on the variable in run(). It does
  // hold `this` and uses aheadParser_, so this object must outlive the call and only one such call
  // may run at a time.
  return StartedCall<WireAnswer>::start(
      threads_, [this, next = std::optional(token)] { return fetchPage(next, aheadParser_); });
}

Error ZoneFetch::fetchError(Error error, bool tokenSent) {
  // Handles a refusal of the whole answer, which arrives as an Error; readPage makes the same
  // choice for a refusal in the zone's entry. Without a token the error passes unchanged, as no
  // token can be the cause.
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
    Error error = cloudErrorOf(*failure);
    if (tokenSent && !isPassingOrAboutSignIn(error)) return syncTokenRefused(failure->reason);
    return error;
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
    if (std::optional<Error> error = deliverPage(page)) return std::move(*error);
    if (!page.moreComing) return ZoneFetchSuccess{std::move(*token), std::nullopt, false};
    if (stuck) return unreadableAnswer("more changes were promised, but none came");
    answer = ahead ? ahead->get() : fetchPage(token, parser_);
  }
}

std::optional<Error> ZoneFetch::deliverPage(const Page& page) {
  PageDownloads downloads(*page.records, op_.zoneID,
                          DownloadPlace{session_, temporaryDirectory_, claims_}, transfers_);
  for (size_t i = 0; i < page.records->size(); ++i)
    if (std::optional<Error> error = deliver((*page.records)[i], downloads, i)) return error;
  return std::nullopt;
}

std::optional<Error> ZoneFetch::deliver(const Value& entry, PageDownloads& downloads,
                                        size_t index) {
  if (!entry.isMap()) return unreadableAnswer("a change is not an object");
  const Map& wire = entry.asMap();
  std::optional<std::string> name = recordNameOf(wire);
  // An error that names no record still fails one: the pull hears of it
  // under no name.
  if (std::optional<ServerError> failure = readErrorBody(wire, 200)) {
    fail(RecordID{name.value_or(""), op_.zoneID}, cloudErrorOf(*failure));
    return std::nullopt;
  }
  if (!name) return unreadableAnswer("a change names no record");
  RecordID id{*name, op_.zoneID};
  if (const Value* deleted = wire.find("deleted"); deleted && deleted->isTrueFlag()) {
    const Value* type = wire.find("recordType");
    if (op_.recordWithIDWasDeleted)
      op_.recordWithIDWasDeleted(id, type && type->isString() ? type->asString() : "");
  } else {
    deliverRecord(id, downloads.take(index));
  }
  return std::nullopt;
}

void ZoneFetch::deliverRecord(const RecordID& id, FetchedRecord fetched) {
  // Its files go when this returns, after the callback has read them.
  if (Error* error = std::get_if<Error>(&fetched.record)) return fail(id, std::move(*error));
  if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(fetched.record));
}

void ZoneFetch::fail(const RecordID& id, Error error) {
  // The description is taken first because the next line moves the error into the callback.
  recordErrors_.set(id.recordName, describe(error));
  if (op_.recordWasChanged) op_.recordWasChanged(id, std::move(error));
}

}  // namespace

void runWebFetch(WebSession& session, const std::string& temporaryDirectory, ThreadStarter& threads,
                 TransferPool& transfers, FetchZoneChangesOperation& op,
                 TemporaryFileClaims* claims) {
  ZoneFetch fetch(session, temporaryDirectory, threads, transfers, op, claims);
  Result<ZoneFetchSuccess> zoneResult = fetch.run();
  finishZoneFetch(op, std::move(zoneResult), fetch.takeRecordErrors());
}

}  // namespace ck::cloud::web
