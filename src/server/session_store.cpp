/*
 * Keeps web auth sessions in one SQLite table, a row for each token digest, with the expiry as
 * nanoseconds since the clock's epoch. The constructor prepares the file, opens it and creates the
 * table if needed; load then reads the sessions back, and update writes each later change. Errors
 * in the constructor and in load reach the caller, while update swallows a StoreFailure.
 */
#include "server/session_store.h"

#include <cstring>
#include <optional>

#include "base/file_system.h"
#include "cloud/local/sqlite_connection.h"
#include "cloud/local/store_directory.h"

namespace ck::server {
namespace {

using cloud::local::Connection;
using cloud::local::Statement;
using cloud::local::Transaction;

// The file's unit is fixed here, so rows don't depend on the tick length of Clock. timeOf is the
// way back, and the two must change together.
int64_t nanosecondsOf(Clock::TimePoint time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

Clock::TimePoint timeOf(int64_t nanoseconds) {
  return Clock::TimePoint(std::chrono::duration_cast<Clock::TimePoint::duration>(
      std::chrono::nanoseconds(nanoseconds)));
}

}  // namespace

SqliteSessionStore::SqliteSessionStore(const std::string& path) {
  // Must come before the connection is opened: SQLite would otherwise create the file itself, with
  // its own default permissions.
  cloud::local::preparePrivateDatabaseFile(systemFileSystem(), path,
                                           "cannot create the web auth sessions file");
  db_ = std::make_unique<Connection>(path);
  db_->exec("PRAGMA synchronous=NORMAL");
  db_->exec(
      "CREATE TABLE IF NOT EXISTS sessions (digest BLOB PRIMARY KEY, expiry INTEGER NOT NULL, "
      "kept INTEGER NOT NULL, mint_order INTEGER NOT NULL) WITHOUT ROWID");
}

// Defined here because the header only declares Connection, and unique_ptr needs the complete type
// to delete it.
SqliteSessionStore::~SqliteSessionStore() = default;

std::vector<KeptSession> SqliteSessionStore::load() {
  std::vector<KeptSession> sessions;
  Statement rows =
      db_->prepare("SELECT digest, expiry, kept, mint_order FROM sessions ORDER BY mint_order");
  while (rows.step()) {
    std::string_view digest = rows.columnBlob(0);
    KeptSession session{};
    if (digest.size() != session.digest.size()) continue;  // not a row of ours
    std::memcpy(session.digest.data(), digest.data(), digest.size());
    session.expiry = timeOf(rows.columnInt(1));
    session.length =
        rows.columnInt(2) != 0 ? SessionLength::kKeptSignedIn : SessionLength::kStandard;
    session.mintOrder = static_cast<uint64_t>(rows.columnInt(3));
    sessions.push_back(session);
  }
  return sessions;
}

void SqliteSessionStore::update(const std::vector<Sha256Digest>& ended,
                                const std::vector<KeptSession>& started) {
  if (ended.empty() && started.empty()) return;
  try {
    // The usual change, one token more, is one statement and so its own
    // transaction: an explicit one would add its locking to every answer.
    std::optional<Transaction> tx;
    // A rotation that ends one token and starts another counts 2, so both statements share a
    // transaction and take effect together.
    if (ended.size() + started.size() > 1) tx.emplace(*db_, Transaction::Kind::kWrite);
    // Deletes run first, so a digest that is in both lists ends up kept.
    for (const Sha256Digest& digest : ended)
      db_->prepare("DELETE FROM sessions WHERE digest = ?1").bindBlob(1, digestBytes(digest)).run();
    // OR REPLACE lets a digest that is already stored take its new values instead of failing on
    // the primary key.
    for (const KeptSession& session : started)
      db_->prepare(
             "INSERT OR REPLACE INTO sessions (digest, expiry, kept, mint_order) "
             "VALUES (?1, ?2, ?3, ?4)")
          .bindBlob(1, digestBytes(session.digest))
          .bind(2, nanosecondsOf(session.expiry))
          .bind(3, int64_t{session.length == SessionLength::kKeptSignedIn ? 1 : 0})
          .bind(4, static_cast<int64_t>(session.mintOrder))
          .run();
    if (tx) tx->commit();
  } catch (const cloud::local::StoreFailure&) {
    // The sessions still hold in memory; only a restart would forget them.
  }
}

}  // namespace ck::server
