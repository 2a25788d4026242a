#include "cloud/local/record_table.h"

#include "cloud/local/store_failure.h"

namespace ck::cloud::local {

std::optional<RecordRow> findRecord(Connection& db, int64_t zoneId, std::string_view name) {
  Statement stmt = db.prepare(
      "SELECT type, change_seq, deleted, modified, fields FROM records WHERE zone_id = ?1 AND "
      "name = ?2");
  stmt.bind(1, zoneId).bindBlob(2, name);
  if (!stmt.step()) return std::nullopt;
  RecordRow row;
  row.type = std::string(stmt.columnBlob(0));
  row.changeSeq = stmt.columnInt(1);
  row.deleted = stmt.columnInt(2) != 0;
  row.modified = stmt.columnDouble(3);
  if (!row.deleted) {
    try {
      row.fields = decodeFields(stmt.columnBlob(4));
    } catch (const StoreFailure&) {
      // Damaged: left empty (see RecordRow).
    }
  }
  return row;
}

void writeRecord(Connection& db, int64_t zoneId, std::string_view name, const RecordRow& row) {
  Statement stmt = db.prepare(
      "INSERT INTO records (zone_id, name, type, change_seq, deleted, modified, fields) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
      "ON CONFLICT (zone_id, name) DO UPDATE SET type = excluded.type, "
      "change_seq = excluded.change_seq, deleted = excluded.deleted, "
      "modified = excluded.modified, fields = excluded.fields");
  std::string fields = row.deleted ? std::string() : encodeFields(row.fields);
  stmt.bind(1, zoneId).bindBlob(2, name).bindBlob(3, row.type).bind(4, row.changeSeq);
  stmt.bind(5, int64_t{row.deleted ? 1 : 0}).bind(6, row.modified).bindBlob(7, fields);
  stmt.run();
}

}  // namespace ck::cloud::local
