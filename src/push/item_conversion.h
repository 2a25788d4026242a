// Turning a push's `notes` and `docs` items into records to save. A note's
// `contentAsset` text is spilled to a file and attached as an asset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"
#include "cloud/record.h"
#include "push/spill_list.h"

namespace ck {

struct ConvertedItems {
  // Accepted notes in request order, then accepted docs in request order.
  std::vector<cloud::Record> records;
  // Items refused, notes and docs together.
  int64_t malformed = 0;
};

struct SpillTarget {
  std::string directory;
  int64_t maxBytes = 0;
  SpillList& files;
};

// Consumes the items, so that large texts move on instead of being copied.
ConvertedItems convertItems(std::optional<std::vector<Map>> notes,
                            std::optional<std::vector<Map>> docs, const cloud::ZoneID& zone,
                            SpillTarget spill);

}  // namespace ck
