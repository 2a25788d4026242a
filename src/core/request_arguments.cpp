/*
 * Turns loosely typed request values into C++ types; a caller gets a complete result or nothing,
 * never part of a list.
 */
#include "core/request_arguments.h"

namespace ck {

bool readFlag(const Map& request, const char* key) {
  const Value* v = request.find(key);
  return v != nullptr && v->isTrueFlag();
}

std::optional<ListOfMaps> readListOfMaps(Map& request, const char* key) {
  Value* v = request.find(key);
  if (v == nullptr || !v->isList()) return std::nullopt;
  // The whole list is checked before the first map is moved out, so that a refused list leaves the
  // request as it was.
  for (const Value& element : v->asList())
    if (!element.isMap()) return std::nullopt;
  ListOfMaps out;
  out.reserve(v->asList().size());
  for (Value& element : v->asList()) out.push_back(std::move(element.asMap()));
  return out;
}

std::optional<ListOfStrings> readListOfStrings(const Map& request, const char* key) {
  const Value* v = request.find(key);
  if (v == nullptr || !v->isList()) return std::nullopt;
  ListOfStrings out;
  out.reserve(v->asList().size());
  for (const Value& element : v->asList()) {
    if (!element.isString()) return std::nullopt;
    out.push_back(element.asString());
  }
  return out;
}

}  // namespace ck
