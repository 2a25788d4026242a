#include "server/request_fields.h"

#include <string_view>

#include "base/json_write.h"
#include "cloud/web/field_wire.h"
#include "server/wire_reply.h"

namespace ck::server {
namespace {

using cloud::local::NewFieldValue;
using cloud::local::StoredWire;
using cloud::web::ServerError;

// One field read: a value to write or nothing to clear it, or the refusal.
using FieldRead = std::variant<std::optional<NewFieldValue>, ServerError>;

bool isAssetTag(std::string_view tag) { return tag == "ASSETID" || tag == "ASSET"; }
bool isAssetListTag(std::string_view tag) { return tag == "ASSETID_LIST" || tag == "ASSET_LIST"; }

// The JSON text of `value` alone.
std::optional<std::string> jsonText(const Value& value) {
  // The value is written as the sole member of an object and then cut out of it. For [1,2] the
  // text is {"value":[1,2]}, 15 characters; dropping the 9 of the prefix and the closing brace
  // leaves 5. This holds only while writeJson puts no space around the key or the colon.
  constexpr std::string_view kPrefix = "{\"value\":";
  std::optional<std::string> wrapped = writeJson(Map{{"value", value}});
  if (!wrapped) return std::nullopt;
  return wrapped->substr(kPrefix.size(), wrapped->size() - kPrefix.size() - 1);
}

// What a field that names an upload says of it.
struct NamedUpload {
  std::string receipt;
  std::string checksum;
};

// An upload's singleFile dictionary, checked against the upload it names.
FieldRead readAsset(const Value& value, const FindUpload& findUpload, NamedUpload& named) {
  if (!value.isMap()) return badRequest("an asset value is not an object");
  const Map& file = value.asMap();
  const Value* receipt = file.find("receipt");
  const Value* fileChecksum = file.find("fileChecksum");
  const Value* size = file.find("size");
  if (!receipt || !receipt->isString() || !fileChecksum || !fileChecksum->isString() || !size ||
      !size->isInt())
    return badRequest("an asset value needs receipt, fileChecksum and size");
  std::optional<UploadedAsset> upload = findUpload(receipt->asString());
  if (!upload) return badRequest("an asset receipt is unknown, expired or of another zone");
  if (upload->fileChecksum != fileChecksum->asString() || upload->size != size->asInt())
    return badRequest("an asset's fileChecksum or size is not that of its upload");
  named = NamedUpload{receipt->asString(), upload->fileChecksum};
  return std::optional<NewFieldValue>(cloud::FieldValue(cloud::AssetUpload{upload->path}));
}

// Any other field: a scalar the record interface holds, or a structure kept
// as it came.
FieldRead readValue(const Value& field, const Value& value, const Value* type) {
  // Takes the whole field, not just its value, so that the reader sees the type too.
  cloud::web::WireResult<cloud::FieldValue> read = cloud::web::fieldFromWire(field);
  if (!read.ok()) return badRequest("a field value does not read: " + read.error().reason);
  if (!std::holds_alternative<cloud::OtherField>(read.value()))
    return std::optional<NewFieldValue>(std::move(read.value()));
  // Only an OtherField gets this far. Its JSON is stored under its type, so without a type string
  // there is nothing to label it with.
  if (!type || !type->isString()) return badRequest("a list field needs its type");
  std::optional<std::string> json = jsonText(value);
  if (!json) return badRequest("a field value cannot be kept");
  return std::optional<NewFieldValue>(StoredWire{type->asString(), std::move(*json)});
}

FieldRead readField(const Value& field, const FindUpload& findUpload, NamedUpload& named) {
  if (field.isNull()) return std::optional<NewFieldValue>();
  if (!field.isMap()) return badRequest("a field is not an object");
  const Value* value = field.asMap().find("value");
  if (!value) return badRequest("a field has no value");
  if (value->isNull()) return std::optional<NewFieldValue>();
  const Value* type = field.asMap().find("type");
  bool typed = type && type->isString();
  if (typed && isAssetListTag(type->asString())) return badRequest("asset lists are not supported");
  bool untypedUpload =
      (!type || type->isNull()) && value->isMap() && value->asMap().contains("receipt");
  if ((typed && isAssetTag(type->asString())) || untypedUpload)
    return readAsset(*value, findUpload, named);
  return readValue(field, *value, type);
}

}  // namespace

std::variant<RequestFields, ServerError> readRequestFields(const Map& fields,
                                                           const FindUpload& findUpload) {
  RequestFields out;
  for (const auto& [name, field] : fields) {
    NamedUpload named;
    FieldRead read = readField(field, findUpload, named);
    if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
    out.changes.emplace_back(name, std::move(std::get<0>(read)));
    if (named.receipt.empty()) continue;
    out.uploadChecksums.emplace_back(name, std::move(named.checksum));
    out.receipts.push_back(std::move(named.receipt));
  }
  return out;
}

}  // namespace ck::server
