/*
 * Checks the JSON body of a modify request and turns it into typed operations, kept in the order
 * they were sent. The first fault found refuses the whole request, so a caller never gets a
 * partial list. The field values are not copied: each operation points into the body, which must
 * outlive the result. The small predicates on the operation type tell which rules apply to it.
 */
#include "server/modify_request.h"

#include <set>
#include <string_view>

#include "server/wire_reply.h"

namespace ck::server {
namespace {

using cloud::web::ServerError;

struct OperationName {
  std::string_view name;
  OperationType type;
};

constexpr OperationName kOperationNames[] = {
    {"create", OperationType::kCreate},
    {"update", OperationType::kUpdate},
    {"forceUpdate", OperationType::kForceUpdate},
    {"replace", OperationType::kReplace},
    {"forceReplace", OperationType::kForceReplace},
    {"delete", OperationType::kDelete},
    {"forceDelete", OperationType::kForceDelete},
};

// The match is exact and case-sensitive; a missing name, a value of another kind and an unknown
// name all give nothing.
std::optional<OperationType> operationType(const Value* name) {
  if (!name || !name->isString()) return std::nullopt;
  for (const OperationName& known : kOperationNames)
    if (known.name == name->asString()) return known.type;
  return std::nullopt;
}

// Types outside this list may still carry a recordType, which is then read and checked all the
// same.
bool needsRecordType(OperationType type) {
  return type == OperationType::kCreate || type == OperationType::kForceUpdate ||
         type == OperationType::kForceReplace;
}

// An optional string key: absent and null are nothing; false for another kind.
bool readOptionalText(const Map& map, const char* key, std::optional<std::string>& out) {
  const Value* value = map.find(key);
  if (!value || value->isNull()) return true;
  if (!value->isString()) return false;
  out = value->asString();
  return true;
}

// `requestKeys` are the desired keys of the whole request, used unless the operation names its
// own.
std::variant<ModifyOperation, ServerError> readOperation(const Value& entry,
                                                         const DesiredKeys& requestKeys) {
  if (!entry.isMap()) return badRequest("an operation is not an object");
  const Map& op = entry.asMap();
  ModifyOperation out;
  std::optional<OperationType> type = operationType(op.find("operationType"));
  if (!type) return badRequest("an operation has no known operationType");
  out.type = *type;
  const Value* record = op.find("record");
  if (!record || !record->isMap()) return badRequest("an operation has no record object");
  const Map& fields = record->asMap();
  const Value* name = fields.find("recordName");
  if (!name || !name->isString() || name->asString().empty())
    return badRequest("a record has no recordName");
  out.recordName = name->asString();
  // Absent or null passes here, but an empty string does not: it is present without naming a type.
  if (!readOptionalText(fields, "recordType", out.recordType) ||
      (out.recordType && out.recordType->empty()))
    return badRequest("a recordType is not a name");
  if (!out.recordType && needsRecordType(out.type))
    return badRequest("create, forceUpdate and forceReplace need a recordType");
  if (!readOptionalText(fields, "recordChangeTag", out.recordChangeTag))
    return badRequest("a recordChangeTag is not a string");
  // An absent or null "fields" leaves the pointer at its default, whereas an empty object sets it,
  // so the two stay distinguishable.
  if (const Value* values = fields.find("fields"); values && !values->isNull()) {
    if (!values->isMap()) return badRequest("a record's fields are not an object");
    out.fields = &values->asMap();
  }
  out.desiredKeys = requestKeys;
  // The operation's own list takes the place of the request's; the two are not merged.
  if (const Value* keys = op.find("desiredKeys")) {
    auto read = readDesiredKeys(keys);
    if (auto* error = std::get_if<ServerError>(&read)) return std::move(*error);
    out.desiredKeys = std::get<DesiredKeys>(std::move(read));
  }
  return out;
}

}  // namespace

bool isSave(OperationType type) {
  return type != OperationType::kDelete && type != OperationType::kForceDelete;
}

// The forced variants and create are left out. Reading does not insist on a tag for the types
// named here, so `recordChangeTag` can still be empty for them.
bool checksTag(OperationType type) {
  return type == OperationType::kUpdate || type == OperationType::kReplace ||
         type == OperationType::kDelete;
}

// Of the saves, update and forceUpdate are the ones that answer false.
bool replacesFields(OperationType type) {
  return type == OperationType::kCreate || type == OperationType::kReplace ||
         type == OperationType::kForceReplace;
}

std::variant<ModifyRequest, ServerError> readModifyRequest(const Map& body) {
  const Value* operations = body.find("operations");
  if (!operations || !operations->isList()) return badRequest("operations is not a list");
  // Tested before any entry is read, so an oversized list costs no parsing of its operations. An
  // empty list passes and gives a request without operations.
  if (operations->asList().size() > kMaxModifyOperations)
    return badRequest("a request may carry at most " + std::to_string(kMaxModifyOperations) +
                      " operations");
  ModifyRequest out;
  if (const Value* atomic = body.find("atomic"); atomic && !atomic->isNull()) {
    if (!atomic->isBool()) return badRequest("atomic is not a boolean");
    out.atomic = atomic->asBool();
  }
  // Read ahead of the loop because every operation starts from a copy of it.
  auto requestKeys = readDesiredKeys(body.find("desiredKeys"));
  if (auto* error = std::get_if<ServerError>(&requestKeys)) return std::move(*error);
  std::set<std::string> names;
  for (const Value& entry : operations->asList()) {
    auto op = readOperation(entry, std::get<DesiredKeys>(requestKeys));
    if (auto* error = std::get_if<ServerError>(&op)) return std::move(*error);
    ModifyOperation& read = std::get<ModifyOperation>(op);
    // A create and a delete of the same recordName count as duplicates too, since only the name is
    // compared. The set takes its own copy of the name, which has to happen before the operation
    // is moved into the list.
    if (!names.insert(read.recordName).second)
      return badRequest("a request may carry one operation per record");
    out.operations.push_back(std::move(read));
  }
  return out;
}

}  // namespace ck::server
