/*
 * Keeps map entries in a vector searched from the front, so a lookup takes time linear in the
 * map's size. Keys stay unique because set searches before it appends; appendUnique leaves that to
 * its caller.
 */
#include "base/value.h"

#include <algorithm>

namespace ck {

Map::Map(std::initializer_list<Entry> entries) {
  // Through set, a repeated key keeps its first position and takes its last value.
  for (const auto& e : entries) set(e.key, e.value);
}

void Map::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

// A key already present would be stored twice, and find would return only the first entry.
void Map::appendUnique(std::string key, Value value) {
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

bool Map::erase(const std::string& key) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

const Value* Map::find(const std::string& key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

Value* Map::find(const std::string& key) {
  for (auto& e : entries_)
    if (e.key == key) return &e.value;
  return nullptr;
}

// Map order carries no meaning, so equality ignores it.
bool Map::operator==(const Map& other) const {
  // With equal sizes and unique keys, looking up one side's entries in the other is enough.
  if (size() != other.size()) return false;
  for (const auto& e : entries_) {
    const Value* theirs = other.find(e.key);
    if (theirs == nullptr || !(*theirs == e.value)) return false;
  }
  return true;
}

bool Value::isTrueFlag() const {
  if (isBool()) return asBool();
  return isNumber() && numberAsDouble() == 1.0;
}

bool Value::isZeroOrOneNumber() const {
  if (!isNumber()) return false;
  double d = numberAsDouble();
  return d == 0.0 || d == 1.0;
}

}  // namespace ck
