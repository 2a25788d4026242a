// The body of an assets/upload request, read and checked.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/value.h"
#include "cloud/web/server_errors.h"

namespace ck::server {

inline constexpr size_t kMaxUploadTokens = 200;

struct UploadTokenRequest {
  std::optional<std::string> recordName;  // nothing: the server names the record
  std::string fieldName;
};

struct UploadRequest {
  std::string zoneName;
  std::vector<UploadTokenRequest> tokens;
};

// {zoneID?: {zoneName?, ...}, tokens: [{recordName?, recordType?, fieldName}]}
// with 1 to kMaxUploadTokens tokens; a missing zoneID or zoneName is the
// default zone. Anything else is a BAD_REQUEST error naming what is wrong.
std::variant<UploadRequest, cloud::web::ServerError> readUploadRequest(const Map& body);

}  // namespace ck::server
