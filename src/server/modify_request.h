// A records/modify request body, checked for shape before anything runs:
// any malformed part fails the whole request with BAD_REQUEST.
//
// Readings chosen: `atomic` is a boolean (absent or null: true).
// recordType is required where a record may be created without one stored
// (create, forceUpdate, forceReplace) and otherwise keeps the stored type
// when absent. A missing recordChangeTag is a tag that matches no record.
// An operation's own `desiredKeys`, when present, replaces the request's.
// `numbersAsStrings` is ignored: numbers always travel as numbers.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/value.h"
#include "cloud/web/server_errors.h"
#include "server/wire_record.h"

namespace ck::server {

// Most operations one records/modify request may carry.
inline constexpr size_t kMaxModifyOperations = 200;

enum class OperationType {
  kCreate,
  kUpdate,
  kForceUpdate,
  kReplace,
  kForceReplace,
  kDelete,
  kForceDelete
};

struct ModifyOperation {
  OperationType type = OperationType::kCreate;
  std::string recordName;
  std::optional<std::string> recordType;
  std::optional<std::string> recordChangeTag;
  // Inside the request body, which outlives the operation; nothing when
  // the record has no fields.
  const Map* fields = nullptr;
  DesiredKeys desiredKeys;
};

struct ModifyRequest {
  std::vector<ModifyOperation> operations;
  bool atomic = true;
};

std::variant<ModifyRequest, cloud::web::ServerError> readModifyRequest(const Map& body);

// Whether the operation saves the record (rather than deleting it).
bool isSave(OperationType type);
// Whether the operation checks the record's change tag.
bool checksTag(OperationType type);
// Whether the operation clears the fields it does not name.
bool replacesFields(OperationType type);

}  // namespace ck::server
