#include "cloud/web/web_modify.h"

#include <functional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "base/json_write.h"
#include "base/started_call.h"
#include "cloud/operation_endings.h"
#include "cloud/service_limits.h"
#include "cloud/web/asset_uploads.h"
#include "cloud/web/record_from_wire.h"
#include "cloud/web/record_to_wire.h"
#include "cloud/web/server_errors.h"
#include "cloud/web/web_errors.h"
#include "cloud/web/zone_wire.h"

namespace ck::cloud::web {
namespace {

// One save or deletion of the operation.
struct Item {
  bool isSave;
  size_t index;      // into recordsToSave or recordIDsToDelete
  size_t mostBytes;  // the most its operation can add to a request body
};

// What an uploaded asset's value can take in a body: the upload's receipt,
// checksums and size, with room to spare.
constexpr size_t kUploadedAssetBytes = 4096;
// A field's or an operation's JSON around the texts it holds.
constexpr size_t kAroundValue = 96, kAroundOperation = 160, kAroundRequest = 192;

// The most `text` takes as a JSON string: its quotes, and every byte escaped
// as the writer escapes it.
size_t jsonStringBytes(std::string_view text) {
  size_t bytes = text.size() + 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      bytes += 1;
    else if (c < 0x20)
      bytes += 5;  // \u00XX at most
  }
  return bytes;
}

size_t mostValueBytes(const std::optional<FieldValue>& value) {
  if (!value) return kAroundValue;
  if (const auto* text = std::get_if<std::string>(&*value))
    return kAroundValue + jsonStringBytes(*text);
  if (const auto* bytes = std::get_if<Bytes>(&*value))
    return kAroundValue + (bytes->data.size() + 2) / 3 * 4;  // as Base64
  if (isAssetValue(*value)) return kAroundValue + kUploadedAssetBytes;
  return kAroundValue;  // a number, a flag, a date; anything else is not sent
}

size_t mostSaveBytes(const Record& record) {
  size_t bytes = kAroundOperation + jsonStringBytes(record.recordID().recordName) +
                 jsonStringBytes(record.recordType());
  for (const auto& [name, value] : record.changes())
    bytes += jsonStringBytes(name) + 2 + mostValueBytes(value);
  return bytes;
}

size_t mostRequestBytes(const ZoneID& zone) {
  return kAroundRequest + jsonStringBytes(zone.zoneName) + jsonStringBytes(zone.ownerName);
}

// A request that failed as a whole: the error of the items it carried, and
// that of the items never sent.
struct RequestFailure {
  Error carried;
  Error unsent;
};

// A request's items: a save's draft, or the error found before sending.
struct Prepared {
  std::vector<std::optional<SaveDraft>> drafts;  // nothing for a deletion
  std::vector<std::optional<Error>> errors;
};

// A request written before it goes out: its items' errors and its body.
struct Built {
  std::vector<std::optional<Error>> errors;
  std::optional<std::string> body;  // nothing when no item is left to send
  size_t sent = 0;                  // the operations the body holds
};
using BuildResult = std::variant<Built, Error>;

class ModifyRun {
 public:
  ModifyRun(WebSession& session, ThreadStarter& threads, TransferPool& transfers,
            const FieldTypes& types, ModifyRecordsOperation& op)
      : session_(session), threads_(threads), transfers_(transfers), types_(types), op_(op) {
    for (size_t i = 0; i < op.recordsToSave.size(); ++i)
      items_.push_back({true, i, mostSaveBytes(op.recordsToSave[i])});
    if (op.recordIDsToDelete)
      for (size_t i = 0; i < op.recordIDsToDelete->size(); ++i)
        items_.push_back(
            {false, i, kAroundOperation + jsonStringBytes((*op.recordIDsToDelete)[i].recordName)});
  }

  void run();

 private:
  const RecordID& idOf(const Item& item) const {
    return item.isSave ? op_.recordsToSave[item.index].recordID()
                       : (*op_.recordIDsToDelete)[item.index];
  }
  // The end of the request that starts at `begin`: at most 200 items, all of
  // one zone, each of another record, within the body budget; at least one.
  size_t requestEnd(size_t begin) const;
  // Whether a save of `items` holds a file to upload first.
  bool needsUploads(std::span<const Item> items) const;
  // The request of `items`, its assets uploaded and its body written.
  BuildResult build(std::span<const Item> items);
  // The most a request body of `items` can take.
  size_t bodyBytesOf(std::span<const Item> items) const;
  // Sends the request `built` of `items` and delivers their results; the
  // failure of a request that failed as a whole, with nothing delivered.
  // `meanwhile` runs while the request is out.
  std::optional<RequestFailure> send(std::span<const Item> items, BuildResult& built,
                                     const std::function<void()>& meanwhile);
  // The operations of `items`, their assets uploaded; the error of an
  // assets/upload request that failed as a whole.
  std::variant<Prepared, Error> prepare(std::span<const Item> items, const ZoneID& zone);
  std::optional<Error> uploadDraftAssets(std::span<const Item> items, const ZoneID& zone,
                                         Prepared& prepared);
  // Posts `body` to records/modify; `meanwhile` runs while it is out.
  HttpAnswer exchangeWhile(const std::string& body, const std::function<void()>& meanwhile);
  // The records/modify answer's results, one per operation sent.
  std::variant<List, Error> resultsOf(HttpAnswer answer, size_t sent);
  void deliver(const Item& item, const Value& answered);
  void deliverSave(const Item& item, Result<Record> result);
  void deliverDelete(const Item& item, std::optional<Error> error);
  void fail(const Item& item, const Error& error);
  void finish(std::optional<Error> error);

  WebSession& session_;
  ThreadStarter& threads_;
  TransferPool& transfers_;
  const FieldTypes& types_;
  ModifyRecordsOperation& op_;
  std::vector<Item> items_;
  Map failures_;
  JsonObjectParser parser_;  // for the answers, one after another
};

size_t ModifyRun::requestEnd(size_t begin) const {
  const RecordID& first = idOf(items_[begin]);
  std::unordered_set<std::string_view> names{first.recordName};
  size_t bytes = mostRequestBytes(first.zoneID) + items_[begin].mostBytes;
  size_t end = begin + 1;
  for (; end < items_.size() && end - begin < kMaxOperationsPerRequest; ++end) {
    const RecordID& id = idOf(items_[end]);
    if (id.zoneID != first.zoneID || bytes + items_[end].mostBytes > kMaxModifyBodyBytes ||
        !names.insert(id.recordName).second)
      break;
    bytes += items_[end].mostBytes;
  }
  return end;
}

void ModifyRun::run() {
  if (items_.size() > kMaxItemsPerModify) return finish(tooManyItems(items_.size()));
  std::optional<BuildResult> ahead;  // the next request, written while this one was out
  for (size_t begin = 0; begin < items_.size();) {
    size_t end = requestEnd(begin);
    std::span<const Item> request(items_.data() + begin, end - begin);
    BuildResult built = ahead ? std::move(*ahead) : build(request);
    ahead.reset();
    std::optional<RequestFailure> failure = send(request, built, [&] {
      if (end == items_.size()) return;
      std::span<const Item> next(items_.data() + end, requestEnd(end) - end);
      // Uploads wait: they would send the web auth token while this request has it out.
      if (!needsUploads(next)) ahead = build(next);
    });
    if (!failure) {
      begin = end;
      continue;
    }
    if (begin == 0) return finish(std::move(failure->carried));
    for (size_t i = begin; i < items_.size(); ++i)
      fail(items_[i], i < end ? failure->carried : failure->unsent);
    break;
  }
  finish(failures_.empty() ? std::nullopt : std::optional(partialFailure(std::move(failures_))));
}

bool ModifyRun::needsUploads(std::span<const Item> items) const {
  for (const Item& item : items)
    if (item.isSave && hasAssetToUpload(op_.recordsToSave[item.index])) return true;
  return false;
}

BuildResult ModifyRun::build(std::span<const Item> items) {
  const ZoneID& zone = idOf(items.front()).zoneID;
  auto prepared = prepare(items, zone);
  if (Error* error = std::get_if<Error>(&prepared)) return std::move(*error);
  Prepared& ready = std::get<Prepared>(prepared);
  Built built{std::move(ready.errors), std::nullopt, 0};
  std::string body;
  body.reserve(bodyBytesOf(items));
  JsonTextWriter json(body);
  json.openObject();
  json.key("operations");
  json.openList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (built.errors[i]) continue;
    if (items[i].isSave)
      writeForceUpdate(json, op_.recordsToSave[items[i].index], *ready.drafts[i]);
    else
      writeForceDelete(json, idOf(items[i]));
    ++built.sent;
  }
  json.closeList();
  if (built.sent == 0) return built;
  json.key("zoneID");
  json.value(zoneIDToWire(zone));
  json.key("atomic");
  json.boolean(false);
  // The saved records come back without their fields: the sender has them.
  json.key("desiredKeys");
  json.openList();
  json.closeList();
  json.closeObject();
  if (!json.ok()) return makeCloudError(kInvalidArguments, "The request cannot be written as JSON");
  built.body = std::move(body);
  return built;
}

size_t ModifyRun::bodyBytesOf(std::span<const Item> items) const {
  size_t bytes = mostRequestBytes(idOf(items.front()).zoneID);
  for (const Item& item : items) bytes += item.mostBytes;
  return bytes;
}

HttpAnswer ModifyRun::exchangeWhile(const std::string& body,
                                    const std::function<void()>& meanwhile) {
  // The request goes out from this thread at once; a new thread may wait
  // for a core, and only the next request's writing waits with it.
  auto aside = StartedCall<void>::start(threads_, meanwhile);
  HttpAnswer answer = session_.exchangeText("records/modify", body);
  if (aside)
    aside->get();
  else
    meanwhile();  // no thread to spare: one after the other
  return answer;
}

std::optional<RequestFailure> ModifyRun::send(std::span<const Item> items, BuildResult& built,
                                              const std::function<void()>& meanwhile) {
  if (Error* error = std::get_if<Error>(&built)) return RequestFailure{*error, *error};
  const Built& ready = std::get<Built>(built);
  std::variant<List, Error> answered = List{};
  if (ready.body) answered = resultsOf(exchangeWhile(*ready.body, meanwhile), ready.sent);
  if (Error* error = std::get_if<Error>(&answered)) {
    // The request went out and may have been applied: its answer was lost.
    if (error->isCloud(kNetworkFailure)) return RequestFailure{modifyAnswerLost(*error), *error};
    return RequestFailure{*error, *error};
  }
  const List& results = std::get<List>(answered);
  size_t next = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (ready.errors[i])
      fail(items[i], *ready.errors[i]);
    else
      deliver(items[i], results[next++]);
  }
  return std::nullopt;
}

std::variant<Prepared, Error> ModifyRun::prepare(std::span<const Item> items, const ZoneID& zone) {
  Prepared prepared{std::vector<std::optional<SaveDraft>>(items.size()),
                    std::vector<std::optional<Error>>(items.size())};
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isSave) continue;
    const Record& record = op_.recordsToSave[items[i].index];
    if (size_t bytes = nonAssetBytes(record); bytes > kMaxRecordBytes) {
      prepared.errors[i] = recordTooLarge(bytes);
      continue;
    }
    Result<SaveDraft> draft = saveDraftOf(record, types_);
    if (Error* error = std::get_if<Error>(&draft))
      prepared.errors[i] = std::move(*error);
    else
      prepared.drafts[i] = std::get<SaveDraft>(std::move(draft));
  }
  if (std::optional<Error> error = uploadDraftAssets(items, zone, prepared)) return *error;
  return prepared;
}

std::optional<Error> ModifyRun::uploadDraftAssets(std::span<const Item> items, const ZoneID& zone,
                                                  Prepared& prepared) {
  std::vector<AssetToUpload> assets;
  std::vector<std::pair<size_t, std::string>> owners;  // item position, field name
  for (size_t i = 0; i < items.size(); ++i) {
    if (!prepared.drafts[i]) continue;
    const Record& record = op_.recordsToSave[items[i].index];
    for (const AssetField& asset : prepared.drafts[i]->assets) {
      assets.push_back(
          {record.recordID().recordName, record.recordType(), asset.fieldName, asset.path});
      owners.emplace_back(i, asset.fieldName);
    }
  }
  if (assets.empty()) return std::nullopt;
  auto uploaded = uploadAssets(session_, transfers_, zone, assets);
  if (Error* error = std::get_if<Error>(&uploaded)) return std::move(*error);
  auto& results = std::get<UploadedAssets>(uploaded);
  for (size_t a = 0; a < results.size(); ++a) {
    auto [item, field] = owners[a];
    if (prepared.errors[item]) continue;
    if (Error* error = std::get_if<Error>(&results[a]))
      prepared.errors[item] = std::move(*error);
    else
      prepared.drafts[item]->fields.set(field,
                                        uploadedAssetField(std::get<Map>(std::move(results[a]))));
  }
  return std::nullopt;
}

std::variant<List, Error> ModifyRun::resultsOf(HttpAnswer answer, size_t sent) {
  WireAnswer read = readWireAnswer(std::move(answer), parser_);
  if (Error* error = std::get_if<Error>(&read)) return std::move(*error);
  Value* records = std::get<Map>(read).find("records");
  if (!records || !records->isList() || records->asList().size() != sent)
    return unreadableAnswer("\"records\" does not hold one result per operation");
  return std::move(records->asList());
}

void ModifyRun::deliver(const Item& item, const Value& answered) {
  if (!answered.isMap()) return fail(item, unreadableAnswer("a result is not a dictionary"));
  if (std::optional<ServerError> failure = readErrorBody(answered.asMap(), 200))
    return fail(item, cloudErrorOf(*failure));
  if (!item.isSave) return deliverDelete(item, std::nullopt);
  Result<Record> saved = recordAsSaved(op_.recordsToSave[item.index], answered.asMap());
  if (Error* error = std::get_if<Error>(&saved)) return fail(item, *error);
  deliverSave(item, std::move(saved));
}

void ModifyRun::deliverSave(const Item& item, Result<Record> result) {
  if (op_.perRecordSave) op_.perRecordSave(idOf(item), std::move(result));
}

void ModifyRun::deliverDelete(const Item& item, std::optional<Error> error) {
  if (op_.perRecordDelete) op_.perRecordDelete(idOf(item), std::move(error));
}

void ModifyRun::fail(const Item& item, const Error& error) {
  failures_.set(idOf(item).recordName, describe(error));
  if (item.isSave)
    deliverSave(item, error);
  else
    deliverDelete(item, error);
}

void ModifyRun::finish(std::optional<Error> error) {
  if (op_.modifyRecordsResult) op_.modifyRecordsResult(std::move(error));
}

}  // namespace

void runWebModify(WebSession& session, ThreadStarter& threads, TransferPool& transfers,
                  const FieldTypes& types, ModifyRecordsOperation& op) {
  ModifyRun(session, threads, transfers, types, op).run();
}

}  // namespace ck::cloud::web
