// The writes of one modify operation inside one store transaction: saves
// that merge into the stored fields, deletions that leave tombstones, asset
// copies made on the way and removed again when the batch does not commit,
// and the copies it leaves unreferenced listed for removal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/local/asset_files.h"
#include "cloud/local/field_codec.h"
#include "cloud/local/zone_table.h"
#include "cloud/operations.h"

namespace ck::cloud::local {

// Largest size of a record's fields other than assets.
inline constexpr size_t kMaxRecordBytes = 1 << 20;

class ModifyBatch {
 public:
  // `now` becomes the modification date of every record written.
  ModifyBatch(Connection& db, const AssetFiles& assets, std::string container, double now)
      : db_(db), assets_(assets), container_(std::move(container)), now_(now) {}
  // Removes the asset copies unless the batch was committed.
  ~ModifyBatch();
  ModifyBatch(const ModifyBatch&) = delete;
  ModifyBatch& operator=(const ModifyBatch&) = delete;

  // Writes every field the record sets, clears those it sets to no value
  // and keeps the others; gives the record as now stored.
  Result<Record> save(const Record& record);
  // Leaves a tombstone that an incremental fetch reports.
  std::optional<Error> remove(const RecordID& id);
  // Lists the asset copies no record refers to any more, then commits.
  void commit(Transaction& tx);

 private:
  struct ZoneState {
    ZoneRow row;
    bool changed = false;
  };
  // The zone as this batch has changed it, or nullptr when absent.
  ZoneState* zone(const ZoneID& id);
  // Merges the record's changes into `fields`, copying new assets in.
  void applyChanges(const Record& record, StoredFields& fields, std::vector<std::string>& copied,
                    std::vector<std::string>& dropped) const;

  Connection& db_;
  const AssetFiles& assets_;
  const std::string container_;
  const double now_;
  std::vector<std::pair<ZoneID, std::optional<ZoneState>>> zones_;
  std::vector<std::string> copiedIn_;
  std::vector<std::string> unreferenced_;
  bool committed_ = false;
};

}  // namespace ck::cloud::local
