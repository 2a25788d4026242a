/*
 * Reads and writes single rows of the records table, keyed by zone id and name. findRecord returns
 * a tombstone just like a live row, so callers must look at `deleted` before they treat the record
 * as present.
 */
#include "cloud/local/record_table.h"

#include "cloud/local/store_failure.h"

namespace ck::cloud::local {

std::optional<RecordRow> findRecord(Connection& db, int64_t zoneId, std::string_view name) {
  Statement stmt = db.prepare(
      "SELECT type, change_seq, deleted, modified, fields, created IS NOT NULL, created FROM "
      "records "
      "WHERE zone_id = ?1 AND name = ?2");
  stmt.bind(1, zoneId).bindBlob(2, name);
  if (!stmt.step()) return std::nullopt;
  RecordRow row;
  row.type = std::string(stmt.columnBlob(0));
  row.changeSeq = stmt.columnInt(1);
  row.deleted = stmt.columnInt(2) != 0;
  row.modified = stmt.columnDouble(3);
  // A NULL column reads as 0, which is also a valid time, so column 5 tells an unknown creation
  // time from 1970.
  if (stmt.columnInt(5) != 0) row.created = stmt.columnDouble(6);
  if (!row.deleted) {
    try {
      row.fields = decodeFields(stmt.columnBlob(4));
    } catch (const StoreFailure&) {
      // Damaged: left empty (see RecordRow).
    }
  }
  return row;
}

// On a conflict every column but the key is replaced, `created` included: an update must pass on
// the time findRecord gave, or the stored one becomes NULL.
void writeRecord(Connection& db, int64_t zoneId, std::string_view name, const RecordRow& row) {
  Statement stmt = db.prepare(
      "INSERT INTO records (zone_id, name, type, change_seq, deleted, modified, fields, created) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CASE WHEN ?8 THEN ?9 END) "
      "ON CONFLICT (zone_id, name) DO UPDATE SET type = excluded.type, "
      "change_seq = excluded.change_seq, deleted = excluded.deleted, "
      "modified = excluded.modified, fields = excluded.fields, created = excluded.created");
  // Bound without a copy, so this string must live until run() returns.
  std::string fields = row.deleted ? std::string() : encodeFields(row.fields);
  stmt.bind(1, zoneId).bindBlob(2, name).bindBlob(3, row.type).bind(4, row.changeSeq);
  stmt.bind(5, int64_t{row.deleted ? 1 : 0}).bind(6, row.modified).bindBlob(7, fields);
  // No NULL binding: ?8 says whether ?9 holds the creation time.
  stmt.bind(8, int64_t{row.created ? 1 : 0}).bind(9, row.created.value_or(0));
  stmt.run();
}

}  // namespace ck::cloud::local
