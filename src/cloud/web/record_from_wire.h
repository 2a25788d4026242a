// A record of a web services answer as the cloud interface holds it.
#pragma once

#include <functional>

#include "base/value.h"
#include "cloud/operations.h"

namespace ck::cloud::web {

// What an asset field becomes, given the asset dictionary the answer holds
// for it (fileChecksum, size, downloadURL...).
using AssetReader = std::function<Result<AssetDownload>(const Map& asset)>;

// The record `wire` ({recordName, recordType, fields, modified...}) in
// `zone`: its fields through field_wire, ASSETID / ASSET fields through
// `readAsset`, `modified.timestamp` as the modification date. A field this
// side cannot read (ENCRYPTED_BYTES, a null value, a list of assets) is left
// out and the rest of the record kept, so that one odd field costs no note;
// an INT64 given as decimal text reads as the integer. An asset the reader
// fails has no local copy. A missing recordName or recordType, or fields
// that are not an object, fail the record (1, internalError).
Result<Record> recordFromWire(const Map& wire, const ZoneID& zone, const AssetReader& readAsset);

// The record `sent` as a records/modify answer entry `wire` says it was
// saved: its fields as sent (cleared ones gone, an asset without a local
// copy, as the service hands no bytes back), `modified.timestamp` as the
// modification date. For answers asked with no fields (desiredKeys []). An
// entry without recordType, or naming another record, fails (1, internalError).
Result<Record> recordAsSaved(const Record& sent, const Map& wire);

// The recordName of an answer's entry, or nothing when it has none.
std::optional<std::string> recordNameOf(const Map& wire);

}  // namespace ck::cloud::web
