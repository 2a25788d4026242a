/*
 * Applies record saves and deletions inside a caller's transaction, and keeps the asset files in
 * step with the database. Each save goes through write, which merges the fields, copies new assets
 * in and stores the row under the zone's next change count. Counts are kept in zones_ and reach
 * the zone table only in commit, together with the list of asset copies no longer used. If commit
 * does not complete, the destructor removes the copies the batch made.
 */
#include "cloud/local/modify_batch.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "cloud/local/cloud_record.h"
#include "cloud/local/local_errors.h"
#include "cloud/local/record_table.h"
#include "cloud/local/store_failure.h"
#include "cloud/local/unreferenced_assets.h"
#include "cloud/service_limits.h"

namespace ck::cloud::local {
namespace {

StoredFields::iterator fieldNamed(StoredFields& fields, const std::string& name) {
  return std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
}

StoredAsset copyIn(const AssetFiles& assets, const std::string& sourceFile,
                   std::vector<std::string>& copied) {
  // The name is recorded only once the copy has succeeded; if a later field fails, write uses this
  // list to remove the copies made before it.
  copied.push_back(assets.copyIn(sourceFile));
  return StoredAsset{copied.back()};
}

// The value as the store keeps it; an asset's bytes are copied in, and the
// copy's name added to `copied`.
StoredValue storedValue(const FieldValue& value, const AssetFiles& assets,
                        std::vector<std::string>& copied) {
  return std::visit(
      [&](const auto& v) -> StoredValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          // The service has no boolean kind: a flag is the integer 0 or 1.
          return int64_t{v ? 1 : 0};
        } else if constexpr (std::is_same_v<T, AssetUpload>) {
          return copyIn(assets, v.sourceFile, copied);
        } else if constexpr (std::is_same_v<T, AssetDownload>) {
          // A downloaded asset can be saved again only if it has a local file to copy from;
          // without one the save fails like an unreadable upload.
          if (!v.localCopy)
            throw StoreFailure(StoreFailure::Code::kAssetSourceUnreadable,
                               "an asset without a file");
          return copyIn(assets, *v.localCopy, copied);
        } else {
          return v;
        }
      },
      value);
}

StoredValue storedValue(const NewFieldValue& value, const AssetFiles& assets,
                        std::vector<std::string>& copied) {
  // A wire value is kept as it came and needs no conversion or copy.
  if (auto* wire = std::get_if<StoredWire>(&value)) return *wire;
  return storedValue(std::get<FieldValue>(value), assets, copied);
}

// Merges `changes` (name and value, or no value to clear) into `fields`,
// copying new assets in.
template <class Changes>
void applyChanges(const Changes& changes, const AssetFiles& assets, StoredFields& fields,
                  std::vector<std::string>& copied, std::vector<std::string>& dropped) {
  for (const auto& [name, change] : changes) {
    auto it = fieldNamed(fields, name);
    // The old copy is noted before the field is cleared or overwritten, because its name is lost
    // afterwards. Nothing is removed here: the row still refers to it until the transaction
    // commits.
    if (it != fields.end())
      if (auto* old = std::get_if<StoredAsset>(&it->second)) dropped.push_back(old->copyName);
    // Clearing a field that does not exist does nothing.
    if (!change) {
      if (it != fields.end()) fields.erase(it);
      continue;
    }
    StoredValue value = storedValue(*change, assets, copied);
    // Overwriting in place keeps the field's position, so the order stays that of the first save.
    if (it != fields.end()) {
      it->second = std::move(value);
    } else {
      fields.emplace_back(name, std::move(value));
    }
  }
}

}  // namespace

double secondsSince1970Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Covers every way out without a commit, exceptions included: rows that would have named these
// copies are not committed, so the files would be left without an owner.
ModifyBatch::~ModifyBatch() {
  if (!committed_) assets_.remove(copiedIn_);
}

// Looks a zone up once per batch and remembers the answer, a missing zone included. Later calls
// must get the same state, since its change count runs ahead of the database until commit: a zone
// at 7 that takes three saves stands at 10 here.
ModifyBatch::ZoneState* ModifyBatch::zone(const ZoneID& id) {
  for (auto& [zoneID, state] : zones_)
    if (zoneID == id) return state ? &*state : nullptr;
  std::optional<ZoneState> state;
  if (auto row = findZone(db_, container_, id)) state = ZoneState{*row};
  zones_.emplace_back(id, std::move(state));
  return zones_.back().second ? &*zones_.back().second : nullptr;
}

// Merges the record's changes into the stored fields and returns the record as it now stands, with
// the fields the caller did not touch.
Result<Record> ModifyBatch::save(const Record& record) {
  Result<RecordRow> row = write(record.recordType(), record.recordID(), false,
                                [&](StoredFields& fields, std::vector<std::string>& copied,
                                    std::vector<std::string>& dropped) {
                                  applyChanges(record.changes(), assets_, fields, copied, dropped);
                                });
  if (auto* error = std::get_if<Error>(&row)) return std::move(*error);
  const RecordRow& stored = std::get<RecordRow>(row);
  return toCloudRecord({stored.type, record.recordID(), stored.fields, stored.modified}, assets_);
}

Result<RecordRow> ModifyBatch::save(const FieldSave& save) {
  return write(save.recordType, save.id, save.replaceFields,
               [&](StoredFields& fields, std::vector<std::string>& copied,
                   std::vector<std::string>& dropped) {
                 applyChanges(save.changes, assets_, fields, copied, dropped);
               });
}

// Failures that concern this record alone come back as an error value, before the count moves or a
// row is written, so the batch can go on. Other exceptions leave the method and end the batch's
// work.
Result<RecordRow> ModifyBatch::write(const std::string& recordType, const RecordID& id,
                                     bool replaceFields, const ApplyChanges& apply) {
  ZoneState* zoneState = zone(id.zoneID);
  if (!zoneState) return zoneNotFound();
  auto old = findRecord(db_, zoneState->row.id, id.recordName);
  bool wasLive = old && !old->deleted;
  StoredFields fields;
  std::vector<std::string> copied, dropped;
  // Replacing starts from an empty field list, so all the old asset copies fall out of use. A
  // missing or deleted record also starts empty, but has no copies to drop.
  if (wasLive && replaceFields) {
    dropped = assetNames(old->fields);
  } else if (wasLive) {
    // A damaged record has no fields to keep: the save replaces it.
    fields = std::move(old->fields);
  }

  // Removes just this record's copies; those of records saved earlier in the batch are in
  // copiedIn_ and stay.
  auto discardCopies = [&] { assets_.remove(copied); };
  try {
    apply(fields, copied, dropped);
  } catch (const StoreFailure& failure) {
    discardCopies();
    if (!failure.failsOneRecordOnly()) throw;
    return cloudError(failure);
  } catch (...) {
    discardCopies();
    throw;
  }
  // Measured after the merge, so a small change can fail on a record that is already nearly full.
  // Exactly kMaxRecordBytes still passes.
  if (size_t bytes = nonAssetBytes(fields); bytes > kMaxRecordBytes) {
    discardCopies();
    return recordTooLarge(bytes);
  }
  // Handed to the batch before the row is written, so that the destructor removes the copies if
  // writeRecord throws.
  copiedIn_.insert(copiedIn_.end(), copied.begin(), copied.end());

  RecordRow row{.type = recordType,
                .changeSeq = ++zoneState->row.changeSeq,
                .deleted = false,
                .modified = now_,
                // Kept from the first save; a record re-created after its
                // deletion is new.
                .created = wasLive ? old->created : std::optional<double>(now_),
                .fields = std::move(fields)};
  zoneState->changed = true;
  writeRecord(db_, zoneState->row.id, id.recordName, row);
  // Added only now that the new row is written; a save that failed earlier leaves the old copies
  // in use.
  unreferenced_.insert(unreferenced_.end(), dropped.begin(), dropped.end());
  return row;
}

std::optional<Error> ModifyBatch::remove(const RecordID& id) {
  ZoneState* zoneState = zone(id.zoneID);
  if (!zoneState) return zoneNotFound();
  auto old = findRecord(db_, zoneState->row.id, id.recordName);
  // A tombstone counts as absent, so a second deletion takes no new change count.
  if (!old || old->deleted) return recordNotFound();
  for (auto& name : assetNames(old->fields)) unreferenced_.push_back(std::move(name));
  // The row stays, without fields but with its type and a new count, because a fetch with an older
  // token reports the deletion from it.
  RecordRow tombstone{.type = old->type,
                      .changeSeq = ++zoneState->row.changeSeq,
                      .deleted = true,
                      .modified = now_,
                      .created = std::nullopt,
                      .fields = {}};
  zoneState->changed = true;
  writeRecord(db_, zoneState->row.id, id.recordName, tombstone);
  return std::nullopt;
}

// Writes the final count of each changed zone once, however many records changed in it. The counts
// and the list of unused copies must precede tx.commit, so that they take effect together with the
// rows or not at all.
void ModifyBatch::commit(Transaction& tx) {
  for (auto& [zoneID, state] : zones_)
    if (state && state->changed) setZoneChangeSeq(db_, state->row.id, state->row.changeSeq);
  listUnreferencedAssets(db_, unreferenced_);
  tx.commit();
  // Reached only if the commit did not throw; from here on the rows own the copies and the
  // destructor must leave them.
  committed_ = true;
}

}  // namespace ck::cloud::local
