// Rows of the records table: live records and the tombstones of deleted
// ones, each with the zone change count of its last change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/local/field_codec.h"
#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::local {

struct RecordRow {
  std::string type;
  int64_t changeSeq = 0;
  bool deleted = false;
  double modified = 0;  // seconds since 1970
  // When the record was first saved (seconds since 1970); unknown for
  // records written before the store kept it, and for tombstones.
  std::optional<double> created;
  // Empty for a tombstone, and for a live record whose stored fields cannot
  // be decoded: such a record is overwritten or deleted as if it had none.
  StoredFields fields;
};

std::optional<RecordRow> findRecord(Connection& db, int64_t zoneId, std::string_view name);
// Inserts or replaces the row of `name`.
void writeRecord(Connection& db, int64_t zoneId, std::string_view name, const RecordRow& row);

}  // namespace ck::cloud::local
