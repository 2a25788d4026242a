/*
 * Reads and changes zone rows through prepared statements on the caller's connection. None of
 * these functions opens a transaction, so a caller that combines them, such as a lookup followed
 * by an insert, has to supply one. The row id that findZone returns is the key that the update and
 * delete functions take.
 */
#include "cloud/local/zone_table.h"

#include <uuid/uuid.h>

#include "cloud/local/change_token_codec.h"
#include "cloud/local/field_codec.h"
#include "cloud/local/store_failure.h"

namespace ck::cloud::local {
namespace {

// Gives the raw bytes of a random UUID, not its text form. They may include zero bytes, so the
// string is built with an explicit length.
std::string randomIncarnation() {
  uuid_t id;
  uuid_generate_random(id);
  static_assert(sizeof(uuid_t) == kIncarnationBytes);
  return std::string(reinterpret_cast<const char*>(id), sizeof(uuid_t));
}

}  // namespace

std::optional<ZoneRow> findZone(Connection& db, const std::string& container, const ZoneID& zone) {
  Statement stmt = db.prepare(
      "SELECT id, incarnation, change_seq FROM zones WHERE container = ?1 AND name = ?2 AND "
      "owner = ?3");
  // SQLite never treats a BLOB as equal to TEXT, so these names must be bound the same way here as
  // in createZone, or the lookup would miss existing rows.
  stmt.bindBlob(1, container).bindBlob(2, zone.zoneName).bindBlob(3, zone.ownerName);
  if (!stmt.step()) return std::nullopt;
  return ZoneRow{stmt.columnInt(0), std::string(stmt.columnBlob(1)), stmt.columnInt(2)};
}

void createZone(Connection& db, const std::string& container, const ZoneID& zone) {
  Statement stmt = db.prepare(
      "INSERT INTO zones (container, name, owner, incarnation, change_seq) VALUES (?1, ?2, ?3, "
      "?4, 0)");
  std::string incarnation = randomIncarnation();
  stmt.bindBlob(1, container).bindBlob(2, zone.zoneName).bindBlob(3, zone.ownerName);
  stmt.bindBlob(4, incarnation);
  stmt.run();
}

void setZoneChangeSeq(Connection& db, int64_t zoneId, int64_t changeSeq) {
  Statement stmt = db.prepare("UPDATE zones SET change_seq = ?2 WHERE id = ?1");
  stmt.bind(1, zoneId).bind(2, changeSeq);
  stmt.run();
}

std::vector<std::string> deleteZoneAndRecords(Connection& db, int64_t zoneId) {
  std::vector<std::string> assets;
  {
    // The names are collected before the rows holding them are deleted, and the enclosing scope
    // ends this SELECT before the DELETE runs.
    Statement stmt = db.prepare("SELECT fields FROM records WHERE zone_id = ?1 AND deleted = 0");
    stmt.bind(1, zoneId);
    while (stmt.step()) {
      try {
        for (auto& name : assetNames(decodeFields(stmt.columnBlob(0))))
          assets.push_back(std::move(name));
      } catch (const StoreFailure&) {
        // A damaged record's copies are unknown; the sweep of unreferenced
        // copies finds them.
      }
    }
  }
  // Unlike the SELECT above, this also removes rows marked as deleted.
  Statement records = db.prepare("DELETE FROM records WHERE zone_id = ?1");
  records.bind(1, zoneId);
  records.run();
  Statement zone = db.prepare("DELETE FROM zones WHERE id = ?1");
  zone.bind(1, zoneId);
  zone.run();
  return assets;
}

}  // namespace ck::cloud::local
