// The JSON body of a 200 answer as a map, whether the route built a map or
// wrote its text.
#pragma once

#include <optional>
#include <string>

#include "base/json_parse.h"
#include "server/wire_reply.h"

namespace ck::server {

// Nothing for a whole-request error or text that is not one JSON object.
inline std::optional<Map> answeredBody(const WireReply& reply) {
  if (const auto* map = std::get_if<Map>(&reply)) return *map;
  const auto* written = std::get_if<WrittenJson>(&reply);
  if (!written) return std::nullopt;
  std::string text = written->text;
  return JsonObjectParser().parseObject(text);
}

}  // namespace ck::server
