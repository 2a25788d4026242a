// A stored record in the wire form of the web services protocol, and the
// pieces of a request that select what of it to answer.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json_write.h"
#include "base/mutex.h"
#include "base/value.h"
#include "cloud/local/asset_files.h"
#include "cloud/local/record_table.h"
#include "cloud/web/server_errors.h"
#include "server/asset_links.h"

namespace ck::server {

// The fields to answer: every field when nothing, else only those named.
using DesiredKeys = std::optional<std::vector<std::string>>;

// Whether a record's asset fields link to their copies, or to none (a fault
// plan's missing asset file): the value is the same, the download answers 404.
enum class AssetLinks { kToCopies, kMissing };

// A request's list of names under `key` (such as desiredKeys): absent or
// null is nothing (no selection), a list of strings names them; anything
// else is a BAD_REQUEST error.
std::variant<std::optional<std::vector<std::string>>, cloud::web::ServerError> readNameList(
    const Value* list, const char* key);
// A request's `desiredKeys`: absent or null is every field.
inline std::variant<DesiredKeys, cloud::web::ServerError> readDesiredKeys(
    const Value* desiredKeys) {
  return readNameList(desiredKeys, "desiredKeys");
}

// What turning stored records into wire records needs beyond the row. Shared
// by the server's threads.
class WireRecordContext {
 public:
  WireRecordContext(const cloud::local::AssetFiles& assets, const DownloadLinks& links,
                    std::string userRecordName);
  virtual ~WireRecordContext() = default;

  // The user named in created and modified.
  const std::string& userRecordName() const { return userRecordName_; }
  // The wire value of the stored copy `copyName`: {fileChecksum, size,
  // referenceChecksum, wrappingKey, downloadURL}; nothing when the copy cannot
  // be read. Nothing is encrypted here, so wrappingKey is empty and
  // referenceChecksum is the file's checksum.
  std::optional<Map> assetValue(const std::string& copyName,
                                AssetLinks links = AssetLinks::kToCopies) const;
  // Notes the checksum of a copy made from an upload whose checksum is known.
  void rememberChecksum(const std::string& copyName, std::string fileChecksum) const
      EXCLUDES(mutex_);

 private:
  // Copies never change, so each one's checksum is computed once.
  std::optional<std::string> checksumOf(const std::string& copyName, const std::string& path) const
      EXCLUDES(mutex_);

  const cloud::local::AssetFiles& assets_;
  const DownloadLinks& links_;
  const std::string userRecordName_;
  mutable Mutex mutex_;
  mutable std::unordered_map<std::string, std::string> checksums_ GUARDED_BY(mutex_);
};

// The change tag a client sends back to update the record: it names the
// zone's incarnation and the record's last change, so it is new after every
// change and never repeats across a deleted and re-created zone.
std::string recordChangeTag(const std::string& zoneIncarnation, int64_t changeSeq);

// A record as an answer gives it: as stored, deleted, or its own error.
struct DeletedRecord {};
using AnsweredRecord =
    std::variant<cloud::local::RecordRow, DeletedRecord, cloud::web::ServerError>;

// Writes the answer's entry for the record `recordName`:
// - a live record: the wire Record dictionary, recordName, recordType,
//   recordChangeTag, fields (only `desired` ones), created, modified
//   {timestamp ms, userRecordName, deviceID}, deleted false. Every writer
//   shares one deviceID; a record saved before the store kept creation times
//   answers its modification as its creation. Fields with no wire form (a
//   kind the embedded helper keeps only by name, an asset copy that cannot be
//   read) are left out; asset fields link as `links` says;
// - a deleted one: {recordName, deleted: true};
// - an error: its error body, recordName first.
void writeAnsweredRecord(JsonTextWriter& json, const std::string& recordName,
                         const AnsweredRecord& record, const std::string& zoneIncarnation,
                         const DesiredKeys& desired, const WireRecordContext& context,
                         AssetLinks links = AssetLinks::kToCopies);

}  // namespace ck::server
