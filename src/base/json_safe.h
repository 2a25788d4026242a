// Turns a reply whose values may hold anything into one the line writer can
// serialise: bytes become Base64, platform objects and dates are dropped
// (a key in a map, null in a list).
#pragma once

#include "base/value.h"

namespace ck {

OptValue jsonSafeValue(OptValue value);
Map jsonSafeDict(Map map);

}  // namespace ck
