// Compact JSON text of a message, as one output line carries it.
#pragma once

#include <optional>
#include <string>

#include "core/value.h"

namespace ck {

// The compact JSON text of `message`, or nothing when it holds what JSON
// cannot express: a non-finite number, invalid UTF-8, or a kind that only the
// JSON-safe conversion knows how to drop (bytes, dates, platform objects).
std::optional<std::string> writeJson(const Map& message);

}  // namespace ck
