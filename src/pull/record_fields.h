// A fetched record's fields as a pull event carries them.
#pragma once

#include <optional>

#include "base/file_system.h"
#include "base/value.h"
#include "cloud/record.h"

namespace ck {

// Every copyable field, converted: text as is; booleans, and numbers equal to
// 0 or 1, as booleans; other numbers as they are; dates as milliseconds since
// 1970 (a double); bytes as Base64 text. Assets and other kinds are left out.
Map recordToFields(const cloud::Record& record);

// The `fields` object of a pull event: `recordToFields` with the note text of
// a `contentAsset` attachment brought back inline as `content` (unless the
// inline content is strictly newer), and without `assetUpdatedAt`. Nothing
// when the attachment is needed but has no local file, cannot be read, or is
// not valid UTF-8. The attachment is read through `files`.
std::optional<Map> fieldsForEmit(const cloud::Record& record,
                                 FileSystem& files = systemFileSystem());

}  // namespace ck
