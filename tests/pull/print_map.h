// Shows messages as JSON text in test failures instead of raw bytes.
#pragma once

#include <ostream>

#include "core/json_safe.h"
#include "core/json_write.h"
#include "core/value.h"

namespace ck {

inline void PrintTo(const Map& map, std::ostream* os) {
  *os << writeJson(jsonSafeDict(map)).value_or("<not JSON>");
}

}  // namespace ck
