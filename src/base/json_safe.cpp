#include "base/json_safe.h"

#include <type_traits>

namespace ck {

std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = at(i) << 16;
    if (rest == 2) n |= at(i + 1) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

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
    if (safe) out.appendUnique(std::move(entry.key), std::move(*safe));
  }
  return out;
}

}  // namespace ck
