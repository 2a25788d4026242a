// Reading a command's arguments from its request. A value of the wrong type
// counts as absent, and so does a list with one element of the wrong type.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace ck {

using ListOfMaps = std::vector<Map>;
using ListOfStrings = std::vector<std::string>;

// True for JSON true or a number equal to 1 (1.0 too).
bool readFlag(const Map& request, const char* key);

// Moves the objects out of the request: items may be large, and the request
// is not needed afterwards.
std::optional<ListOfMaps> readListOfMaps(Map& request, const char* key);

std::optional<ListOfStrings> readListOfStrings(const Map& request, const char* key);

}  // namespace ck
