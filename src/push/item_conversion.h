// Turning a push's `notes` and `docs` items into records to save. A note's
// `contentAsset` text is spilled to a file and attached as an asset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "cloud/record.h"
#include "core/push_lists.h"
#include "push/spill_list.h"

namespace ck {

// Why an object item is refused.
inline constexpr const char* kNoName = "no-name";
inline constexpr const char* kNoFields = "no-fields";
inline constexpr const char* kAssetTooLarge = "asset-too-large";
inline constexpr const char* kAssetNotUtf8 = "asset-not-utf8";
inline constexpr const char* kAssetNotWritten = "asset-not-written";

struct ConvertedItems {
  // Accepted notes in request order, then accepted docs in request order.
  std::vector<cloud::Record> records;
  // Items refused, notes and docs together.
  std::vector<MalformedItem> refused;
};

struct SpillTarget {
  std::string directory;
  int64_t maxBytes = 0;
  SpillList& files;
};

// Consumes the items, so that large texts move on instead of being copied.
ConvertedItems convertItems(std::vector<ListedObject> notes, std::vector<ListedObject> docs,
                            const cloud::ZoneID& zone, SpillTarget spill);

}  // namespace ck
