// One element of a push reply's `failed` list.
#pragma once

#include <string>

#include "base/value.h"
#include "cloud/error.h"

namespace ck {

// Longest `detail` of an entry, in user-perceived characters.
inline constexpr size_t kFailureDetailCharacters = 300;

// Which change of a record failed.
enum class FailedChange { kSave, kDelete };

// `name`, `reason`, `op` "delete" for a deletion, and `detail` when the
// error's user info holds a non-empty description text.
Map failureEntry(const std::string& recordName, std::string reason, FailedChange change,
                 const cloud::Error& error);

}  // namespace ck
