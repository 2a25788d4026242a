#include "cloud/local/unreferenced_assets.h"

#include <string_view>
#include <unordered_set>
#include <vector>

namespace ck::cloud::local {
namespace {

// Every substring of the store's name form in a record's raw fields. The
// blob holds each copy's name as plain bytes, so this finds every name the
// record refers to, also when the record is damaged; a text that merely
// looks like a name only keeps a copy a little longer.
// A name's first hyphen is its ninth byte, so only hyphens are looked at.
void collectNamesWithin(std::string_view blob, std::unordered_set<std::string>& names) {
  constexpr size_t kFirstHyphen = 8;
  for (size_t hyphen = blob.find('-', kFirstHyphen); hyphen != std::string_view::npos;
       hyphen = blob.find('-', hyphen + 1)) {
    std::string_view candidate = blob.substr(hyphen - kFirstHyphen, kStoredAssetNameLength);
    if (isStoredAssetName(candidate)) names.emplace(candidate);
  }
}

std::unordered_set<std::string> referencedNames(Connection& db) {
  std::unordered_set<std::string> names;
  Transaction tx(db, Transaction::Kind::kRead);
  Statement stmt = db.prepare("SELECT fields FROM records WHERE deleted = 0");
  while (stmt.step()) collectNamesWithin(stmt.columnBlob(0), names);
  tx.commit();
  return names;
}

// Copies in the asset directory that no record refers to: left by a writer
// killed between its copy and its commit, or by a removal that failed.
// Only sound under the exclusive hold, when no writer of any process is
// between copying and committing.
void removeUnreferencedCopies(Connection& db, const AssetFiles& assets) {
  std::unordered_set<std::string> referenced = referencedNames(db);
  std::vector<std::string> orphans = assets.storedNames();
  std::erase_if(orphans, [&](const std::string& name) { return referenced.contains(name); });
  assets.remove(orphans);
}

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
    // Connected before the hold, so that no wait for a connection happens
    // while every reader and writer waits for the hold.
    auto db = backend.store().connect();
    AssetReaders::Hold exclusive = backend.assetReaders().tryExclusive();
    if (!exclusive) return;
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

void sweepLeftoverCopiesOnce(LocalBackend& backend) {
  if (backend.unreferencedCopiesSwept()) return;
  try {
    auto db = backend.store().connect();
    AssetReaders::Hold exclusive = backend.assetReaders().tryExclusive();
    if (!exclusive || backend.unreferencedCopiesSwept()) return;
    removeUnreferencedCopies(*db, backend.assets());
    backend.markUnreferencedCopiesSwept();
  } catch (const std::exception&) {
    // A later operation tries again.
  }
}

}  // namespace ck::cloud::local
