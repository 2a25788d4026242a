#include "cloud/local/schema.h"

#include <string>

namespace ck::cloud::local {
namespace {

constexpr int64_t kSchemaVersion = 3;

// Text columns are BLOBs so that names and values of any bytes (NUL
// included) compare and come back exactly as stored.
//
// zones: one row per (container, zone name, owner). `incarnation` is random
// and new for every creation, so tokens of a deleted zone never match its
// successor; `change_seq` counts every change made in the zone.
//
// records: live records and tombstones of deleted ones. `change_seq` is the
// zone's count at the record's last change; `fields` is the encoded field
// map (see field_codec.h); `created` is when the record was first saved
// (seconds since 1970), NULL for records written before version 3.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE zones (
  id INTEGER PRIMARY KEY,
  container BLOB NOT NULL,
  name BLOB NOT NULL,
  owner BLOB NOT NULL,
  incarnation BLOB NOT NULL,
  change_seq INTEGER NOT NULL DEFAULT 0,
  UNIQUE (container, name, owner)
);
CREATE TABLE records (
  zone_id INTEGER NOT NULL,
  name BLOB NOT NULL,
  type BLOB NOT NULL,
  change_seq INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  modified REAL NOT NULL,
  fields BLOB NOT NULL,
  created REAL,
  UNIQUE (zone_id, name)
);
CREATE INDEX records_by_change ON records (zone_id, change_seq);
)sql";

// Version 2. unreferenced_assets: stored asset copies that no record refers
// to any more, waiting until no fetch can still name them.
constexpr const char* kAddUnreferencedAssets = R"sql(
CREATE TABLE unreferenced_assets (name BLOB PRIMARY KEY);
)sql";

// Version 3: when each record was created, which the wire protocol answers.
constexpr const char* kAddRecordCreation = R"sql(
ALTER TABLE records ADD COLUMN created REAL;
)sql";

}  // namespace

void ensureSchema(Connection& connection) {
  if (connection.userVersion() == kSchemaVersion) return;
  Transaction tx(connection, Transaction::Kind::kWrite);
  // Another process may have created the tables while we waited for the lock.
  int64_t version = connection.userVersion();
  if (version == kSchemaVersion) return;
  if (version < 0 || version > kSchemaVersion) {
    throw StoreFailure(StoreFailure::Code::kFailed,
                       "the local cloud store has schema version " + std::to_string(version) +
                           ", this helper knows version " + std::to_string(kSchemaVersion));
  }
  // New stores get `created` with the table; older ones add it.
  if (version == 0) connection.exec(kCreateTables);
  if (version < 2) connection.exec(kAddUnreferencedAssets);
  if (version > 0 && version < 3) connection.exec(kAddRecordCreation);
  connection.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  tx.commit();
}

}  // namespace ck::cloud::local
