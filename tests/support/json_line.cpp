/*
 * Renders messages as JSON text, with a fixed marker when that fails, and parses test literals,
 * throwing unless they hold an object.
 */
#include "support/json_line.h"

#include <stdexcept>

#include "base/json_safe.h"
#include "base/json_write.h"

namespace ck::testing {

std::string text(const Map& message) {
  auto t = writeJson(jsonSafeDict(message));
  return t ? *t : "<not serialisable>";
}

Map obj(const std::string& json) {
  auto parsed = parseLine(json);
  if (!parsed) throw std::invalid_argument("test literal is not a JSON object: " + json);
  return *parsed;
}

}  // namespace ck::testing

namespace ck {

void PrintTo(const Map& map, std::ostream* os) {
  auto text = writeJson(jsonSafeDict(map));
  *os << (text ? *text : "<not serialisable>");
}

// A bare value is wrapped under one key to reuse the map printer.
void PrintTo(const Value& value, std::ostream* os) { PrintTo(Map{{"value", value}}, os); }

}  // namespace ck
