/*
 * Turns the decoded body of an upload request into an UploadRequest, or into the BAD_REQUEST for
 * the first thing found wrong. The zone is settled first, then the size of the token list, then
 * each token in order, so one bad token rejects the whole request. The helpers report a problem as
 * nothing or as a piece of text, and readUploadRequest builds the error from that.
 */
#include "server/upload_request.h"

#include "server/wire_reply.h"

namespace ck::server {
namespace {

constexpr char kDefaultZoneName[] = "_defaultZone";

bool isAbsent(const Value* value) { return value == nullptr || value->isNull(); }

bool isText(const Value* value) {
  return value != nullptr && value->isString() && !value->asString().empty();
}

std::optional<std::string> readZoneName(const Map& body) {
  const Value* zoneID = body.find("zoneID");
  // Tested before the type, since the pointer may be null here; an explicit null counts as
  // missing.
  if (isAbsent(zoneID)) return kDefaultZoneName;
  if (!zoneID->isMap()) return std::nullopt;
  const Value* zoneName = zoneID->asMap().find("zoneName");
  if (isAbsent(zoneName)) return kDefaultZoneName;
  // An empty name is refused, not taken for the default zone.
  if (!isText(zoneName)) return std::nullopt;
  return zoneName->asString();
}

std::variant<UploadTokenRequest, std::string> readToken(const Value& token) {
  if (!token.isMap()) return std::string("is not an object");
  const Map& fields = token.asMap();
  const Value* fieldName = fields.find("fieldName");
  const Value* recordName = fields.find("recordName");
  const Value* recordType = fields.find("recordType");
  if (!isText(fieldName)) return std::string("needs a fieldName string");
  if (!isAbsent(recordName) && !isText(recordName))
    return std::string("has a recordName that is not a non-empty string");
  // Only the shape of recordType is checked; the result does not carry it.
  if (!isAbsent(recordType) && !isText(recordType))
    return std::string("has a recordType that is not a non-empty string");
  UploadTokenRequest out;
  out.fieldName = fieldName->asString();
  if (!isAbsent(recordName)) out.recordName = recordName->asString();
  return out;
}

}  // namespace

std::variant<UploadRequest, cloud::web::ServerError> readUploadRequest(const Map& body) {
  UploadRequest request;
  auto zoneName = readZoneName(body);
  if (!zoneName) return badRequest("zoneID must be an object with a zoneName string");
  request.zoneName = std::move(*zoneName);

  const Value* tokens = body.find("tokens");
  if (tokens == nullptr || !tokens->isList() || tokens->asList().empty() ||
      tokens->asList().size() > kMaxUploadTokens)
    return badRequest("tokens must be a list of 1 to " + std::to_string(kMaxUploadTokens) +
                      " objects");
  for (size_t i = 0; i < tokens->asList().size(); ++i) {
    auto token = readToken(tokens->asList()[i]);
    // The index counts from 0 and the text completes the sentence: a second token without a
    // fieldName gives "token 1 needs a fieldName string".
    if (auto* problem = std::get_if<std::string>(&token))
      return badRequest("token " + std::to_string(i) + " " + *problem);
    request.tokens.push_back(std::get<UploadTokenRequest>(std::move(token)));
  }
  return request;
}

}  // namespace ck::server
