/*
 * Rebuilds a value tree by moving its parts, the two functions calling each other for nested maps;
 * an empty result means the value has no JSON form, and the container decides what takes its
 * place.
 */
#include "base/json_safe.h"

#include <type_traits>

#include "base/base64.h"

namespace ck {

OptValue jsonSafeValue(OptValue value) {
  if (!value) return std::nullopt;
  return std::visit(
      [](auto&& v) -> OptValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          return Value(base64Encode(v.data));
        } else if constexpr (std::is_same_v<T, Map>) {
          return Value(jsonSafeDict(std::move(v)));
        } else if constexpr (std::is_same_v<T, List>) {
          List out;
          out.reserve(v.size());
          for (auto& element : v) {
            OptValue safe = jsonSafeValue(std::move(element));
            // Null keeps later elements at their indexes: 1, a date, 3 becomes 1, null, 3.
            out.push_back(safe ? std::move(*safe) : Value());
          }
          return Value(std::move(out));
        } else if constexpr (std::is_same_v<T, Date> || std::is_same_v<T, Other>) {
          return std::nullopt;
        } else {
          return Value(std::move(v));
        }
      },
      std::move(value->storage()));
}

Map jsonSafeDict(Map map) {
  Map out;
  out.reserve(map.size());
  for (auto& entry : map) {
    OptValue safe = jsonSafeValue(std::move(entry.value));
    // The keys come from one map, and dropping some cannot make two alike.
    if (safe) out.appendUnique(std::move(entry.key), std::move(*safe));
  }
  return out;
}

}  // namespace ck
