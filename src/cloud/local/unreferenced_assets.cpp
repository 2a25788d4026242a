#include "cloud/local/unreferenced_assets.h"

namespace ck::cloud::local {
namespace {

std::vector<std::string> listedNames(Connection& db) {
  std::vector<std::string> names;
  Statement stmt = db.prepare("SELECT name FROM unreferenced_assets");
  while (stmt.step()) names.emplace_back(stmt.columnBlob(0));
  return names;
}

void unlist(Connection& db, const std::vector<std::string>& storedNames) {
  Transaction tx(db, Transaction::Kind::kWrite);
  for (const auto& name : storedNames) {
    Statement stmt = db.prepare("DELETE FROM unreferenced_assets WHERE name = ?1");
    stmt.bindBlob(1, name);
    stmt.run();
  }
  tx.commit();
}

}  // namespace

void listUnreferencedAssets(Connection& db, const std::vector<std::string>& storedNames) {
  for (const auto& name : storedNames) {
    Statement stmt = db.prepare("INSERT OR IGNORE INTO unreferenced_assets (name) VALUES (?1)");
    stmt.bindBlob(1, name);
    stmt.run();
  }
}

void reclaimUnreferencedAssets(LocalBackend& backend) {
  try {
    AssetReaders::Hold exclusive = backend.assetReaders().tryExclusive();
    if (!exclusive) return;
    auto db = backend.store().connect();
    std::vector<std::string> names = listedNames(*db);
    if (names.empty()) return;
    backend.assets().remove(names);
    // Stored names are never reused, so once the files are gone no fetch
    // can name them again and the lock can go before the list is cleared.
    exclusive.reset();
    unlist(*db, names);
  } catch (const std::exception&) {
    // What stays listed goes with a later write.
  }
}

}  // namespace ck::cloud::local
