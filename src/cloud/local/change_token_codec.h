// What a change token of the local cloud holds: the zone's incarnation and
// how many of its changes the holder has seen. Callers treat it as opaque.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/record.h"

namespace ck::cloud::local {

struct ZonePosition {
  std::string incarnation;  // kIncarnationBytes random bytes
  int64_t changeSeq = 0;
};

inline constexpr size_t kIncarnationBytes = 16;

ServerChangeToken encodeChangeToken(const ZonePosition& position);
// Nothing for bytes that encodeChangeToken did not make.
std::optional<ZonePosition> decodeChangeToken(const ServerChangeToken& token);

}  // namespace ck::cloud::local
