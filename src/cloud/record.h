// Records as typed field maps, their identifiers, assets and change tokens.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/value.h"

namespace ck::cloud {

// Owner name that stands for the signed-in user.
inline constexpr const char* kCurrentUserDefaultName = "__defaultOwner__";

struct ZoneID {
  std::string zoneName;
  std::string ownerName = kCurrentUserDefaultName;
  bool operator==(const ZoneID&) const = default;
};

struct RecordID {
  std::string recordName;
  ZoneID zoneID;
  bool operator==(const RecordID&) const = default;
};

// A file attachment handed to a save: the service reads the file's bytes
// before the save ends, and the file stays the caller's.
struct AssetUpload {
  std::string sourceFile;
  bool operator==(const AssetUpload&) const = default;
};

// A file attachment as the service hands it back, fetched or saved: a file
// on this machine holding its bytes, which the service owns (read it, never
// change or remove it), or nothing when the bytes are not at hand. Saved
// again, its bytes are read from that file.
struct AssetDownload {
  std::optional<std::string> localCopy;
  bool operator==(const AssetDownload&) const = default;
};

// A field kind that the helper never copies (a reference, a location, a list).
struct OtherField {
  std::string description;
  bool operator==(const OtherField&) const = default;
};

using FieldValue = std::variant<std::string, bool, int64_t, double, Date, Bytes, AssetUpload,
                                AssetDownload, OtherField>;

// Opaque marker of how far a zone's changes have been read.
struct ServerChangeToken {
  std::string bytes;
  bool operator==(const ServerChangeToken&) const = default;
};

class Record {
 public:
  Record(std::string recordType, RecordID recordID)
      : recordType_(std::move(recordType)), recordID_(std::move(recordID)) {}

  const std::string& recordType() const { return recordType_; }
  const RecordID& recordID() const { return recordID_; }

  // Sets a field; a save writes it.
  void set(const std::string& key, FieldValue value);
  // Sets a field to no value; a save clears it on the server.
  void clear(const std::string& key);
  // The field's value, or nullptr when it is absent or cleared.
  const FieldValue* get(const std::string& key) const;
  // Every field touched on this record, cleared ones as std::nullopt.
  const std::vector<std::pair<std::string, std::optional<FieldValue>>>& changes() const {
    return fields_;
  }

  std::optional<Date> modificationDate;

 private:
  std::optional<FieldValue>* slot(const std::string& key);

  std::string recordType_;
  RecordID recordID_;
  std::vector<std::pair<std::string, std::optional<FieldValue>>> fields_;
};

}  // namespace ck::cloud
