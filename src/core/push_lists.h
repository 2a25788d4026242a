// Reading a push's three lists (`notes`, `docs`, `delete`) element by element.
// A list that is present but no list, and each element of the wrong kind, is
// refused on its own and named, so that a host learns what it sent wrong while
// the rest of its push goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace ck {

// Short words for why an item was refused.
inline constexpr const char* kNotAList = "not-a-list";
inline constexpr const char* kNotAnObject = "not-an-object";
inline constexpr const char* kNotAString = "not-a-string";

// One refused item. `index` is its place in its list; none when the list
// itself was no list. `name` when the item had a string one.
struct MalformedItem {
  std::string list;
  std::optional<int64_t> index;
  std::optional<std::string> name;
  std::string reason;
};

// An object of `notes` or `docs`, with its place in the request's list.
struct ListedObject {
  int64_t index = 0;
  Map item;
};

// The objects of `request[key]`, moved out (items may be large). Absent and
// null give nothing; every refusal is added to `refused`.
std::vector<ListedObject> readObjectList(Map& request, const char* key,
                                         std::vector<MalformedItem>& refused);

// The strings of `request[key]`, likewise.
std::vector<std::string> readStringList(const Map& request, const char* key,
                                        std::vector<MalformedItem>& refused);

// The reply's `malformedItems`: notes, then docs, then delete, each in list order.
List malformedItemsList(std::vector<MalformedItem> refused);

}  // namespace ck
