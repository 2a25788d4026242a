// Reading a command's flags from its request. The push's lists have a reader
// of their own (push_lists.h), which names every element it refuses.
#pragma once

#include "base/value.h"

namespace ck {

// True for JSON true or a number equal to 1 (1.0 too).
bool readFlag(const Map& request, const char* key);

}  // namespace ck
