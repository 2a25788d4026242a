// A record's fields as one blob of the records table. Each field keeps its
// kind, so that a value comes back with the type it was saved with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/record.h"

namespace ck::cloud::local {

// An asset as the store holds it: the name of the store's own copy of its
// bytes (see asset_files.h), never a path.
struct StoredAsset {
  std::string copyName;
  bool operator==(const StoredAsset&) const = default;
};

// A structured field of the web services wire (a reference, a location, a
// list) kept as it came, so that it goes back out unchanged: its type tag
// and the JSON text of its value. The embedded helper sees it as an
// OtherField named by the tag.
struct StoredWire {
  std::string type;
  std::string json;
  bool operator==(const StoredWire&) const = default;
};

// A field value as the store holds it: a flag is already the integer 0 or 1.
using StoredValue =
    std::variant<std::string, int64_t, double, Date, Bytes, StoredAsset, OtherField, StoredWire>;

// A record's field values as the store holds them, in the order first saved.
using StoredFields = std::vector<std::pair<std::string, StoredValue>>;

std::string encodeFields(const StoredFields& fields);
// Throws StoreFailure (kDamagedData) for bytes that encodeFields did not make.
StoredFields decodeFields(std::string_view blob);

// Bytes that count against kMaxRecordBytes, measured as fieldBytes measures
// a record's fields: names and values of every field but assets, numbers and
// dates at kFixedValueBytes each; a kept wire field by its tag and text.
size_t nonAssetBytes(const StoredFields& fields);

// Names of the stored asset copies that the fields refer to.
std::vector<std::string> assetNames(const StoredFields& fields);

}  // namespace ck::cloud::local
