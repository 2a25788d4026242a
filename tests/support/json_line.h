// Parses one output line back into a message, for comparing replies whose key
// order is not fixed.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "base/json_parse.h"
#include "base/value.h"

namespace ck::testing {

inline std::optional<Map> parseLine(std::string line) {
  JsonObjectParser parser;
  return parser.parseObject(line);
}

// The message as JSON text, for failure messages.
std::string text(const Map& message);

// Parses `json` (a test's own literal) and fails loudly when it is not an object.
Map obj(const std::string& json);

}  // namespace ck::testing

namespace ck {
// Lets test failures show messages as JSON text.
void PrintTo(const Map& map, std::ostream* os);
void PrintTo(const Value& value, std::ostream* os);
}  // namespace ck
