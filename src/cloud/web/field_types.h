// The one wire type each field of a record goes out as, so that a field
// never switches between INT64 and DOUBLE with its value, as a service that
// enforces a deployed schema would refuse. Chosen from, first found:
// - the helper's own fields (builtInFieldTypes), on Note and Doc alike;
// - the host's schema file (CORVANTIS_ICLOUD_WEB_SCHEMA), which adds fields
//   and may override the built-in ones;
// - the type a fetch saw the field come back as, kept per container and
//   environment in a 0600 file of the state directory;
// failing them all, nothing: the value's own kind decides.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/mutex.h"
#include "cloud/record.h"
#include "cloud/record_schema.h"

namespace ck::cloud::web {

// content STRING, contentAsset ASSETID, updatedAt and assetUpdatedAt INT64
// (milliseconds since 1970, as a host writes them), on Note and Doc.
RecordSchema builtInFieldTypes();

// The name of the file of learned types in the state directory.
std::string learnedFieldTypesFileName(std::string_view containerID, std::string_view environment);

class FieldTypes {
 public:
  // `hostSchema`: the host's schema file (empty without one), laid over the
  // built-in types.
  // `learnedFile`: where learned types are kept; empty keeps them in memory.
  FieldTypes(const RecordSchema& hostSchema, std::string learnedFile,
             FileSystem& files = systemFileSystem());
  FieldTypes(const FieldTypes&) = delete;
  FieldTypes& operator=(const FieldTypes&) = delete;

  // The field's wire type, or nothing when no source names one.
  std::optional<std::string> typeOf(std::string_view recordType, std::string_view field) const
      EXCLUDES(mutex_);
  // Remembers the wire type of each field of a fetched record that the
  // declared types leave open; writes the file when that changed anything.
  void learn(const Record& fetched) EXCLUDES(mutex_);

 private:
  const RecordSchema declared_;
  const std::string learnedFile_;
  FileSystem& files_;
  mutable Mutex mutex_;
  RecordSchema learned_ GUARDED_BY(mutex_);
};

}  // namespace ck::cloud::web
