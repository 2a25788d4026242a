// The two batched operations: a zone-change fetch and a record modify.
// A backend delivers one operation's callbacks one at a time, on a thread of
// its own: per-record callbacks first, then (fetch) the zone result, then the
// final callback exactly once, last. Callers keep per-operation state unlocked
// on that promise.
#pragma once

#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "cloud/error.h"
#include "cloud/record.h"

namespace ck::cloud {

// Either a value or the error that took its place.
template <class T>
using Result = std::variant<T, Error>;

struct ZoneFetchSuccess {
  ServerChangeToken serverChangeToken;
  std::optional<std::string> clientChangeTokenData;
  bool moreComing = false;
};

struct FetchZoneChangesOperation {
  // One zone and its configuration: the token to start from (none fetches
  // everything), no results limit, all fields.
  ZoneID zoneID;
  std::optional<ServerChangeToken> previousServerChangeToken;
  bool fetchAllChanges = false;

  std::function<void(const RecordID&, Result<Record>)> recordWasChanged;
  std::function<void(const RecordID&, const std::string& recordType)> recordWithIDWasDeleted;
  std::function<void(const ZoneID&, Result<ZoneFetchSuccess>)> recordZoneFetchResult;
  // The operation's own outcome: nothing on success.
  std::function<void(std::optional<Error>)> fetchRecordZoneChangesResult;
};

enum class SavePolicy { kIfServerRecordUnchanged = 0, kChangedKeys = 1, kAllKeys = 2 };

struct ModifyRecordsOperation {
  std::vector<Record> recordsToSave;
  std::optional<std::vector<RecordID>> recordIDsToDelete;
  SavePolicy savePolicy = SavePolicy::kIfServerRecordUnchanged;
  bool isAtomic = true;

  // The saved record, or the error of this record.
  std::function<void(const RecordID&, Result<Record>)> perRecordSave;
  // Nothing on success, else this deletion's error.
  std::function<void(const RecordID&, std::optional<Error>)> perRecordDelete;
  // Nothing on success, else one error for the whole operation.
  std::function<void(std::optional<Error>)> modifyRecordsResult;
};

}  // namespace ck::cloud
