// The writes of one modify operation inside one store transaction: saves
// that merge into the stored fields, deletions that leave tombstones, asset
// copies made on the way and removed again when the batch does not commit,
// and the copies it leaves unreferenced listed for removal.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cloud/local/asset_files.h"
#include "cloud/local/field_codec.h"
#include "cloud/local/record_table.h"
#include "cloud/local/zone_table.h"
#include "cloud/operations.h"

namespace ck::cloud::local {

// The wall clock as a batch stamps the records it writes: seconds since 1970.
double secondsSince1970Now();

// A value a save writes: a field of the record interface, or a structured
// wire field kept as it came.
using NewFieldValue = std::variant<FieldValue, StoredWire>;

// A save in the store's own terms, for callers that need more than a Record
// carries: structured wire fields, and replacing every field at once.
struct FieldSave {
  std::string recordType;
  RecordID id;
  // Fields to write, in order; no value clears the field.
  std::vector<std::pair<std::string, std::optional<NewFieldValue>>> changes;
  // Whether fields not named in `changes` are cleared rather than kept.
  bool replaceFields = false;
};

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
  // The same for a FieldSave; gives the row as now stored.
  Result<RecordRow> save(const FieldSave& save);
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
  // Merges changes into `fields`, copying new assets in: the names of the
  // copies made go to `copied`, those of copies replaced to `dropped`.
  using ApplyChanges = std::function<void(StoredFields& fields, std::vector<std::string>& copied,
                                          std::vector<std::string>& dropped)>;
  // Writes the record `id` with the fields `apply` makes of the stored ones
  // (or of none when `replaceFields`).
  Result<RecordRow> write(const std::string& recordType, const RecordID& id, bool replaceFields,
                          const ApplyChanges& apply);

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
