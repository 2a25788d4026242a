/*
 * Translates between the wire's server errors and the client's error codes, with one table serving
 * both directions. A client passes a parsed body through readErrorBody and then cloudErrorOf; a
 * server picks a row with serverErrorFor and writes the body with errorBody. A server code outside
 * the table maps by HTTP status class, and a client code outside it goes through kNearest and then
 * kFallback.
 */
#include "cloud/web/server_errors.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ck::cloud::web {
namespace {

// Row order matters: rowOfCloudCode returns the first match, so moving EXISTS above CONFLICT would
// change what serverErrorFor answers for kServerRecordChanged.
constexpr ServerErrorKind kTable[] = {
    {"ACCESS_DENIED", 403, kPermissionFailure},
    {"ATOMIC_ERROR", 400, kBatchRequestFailed},
    {"AUTHENTICATION_FAILED", 401, kNotAuthenticated},
    {"AUTHENTICATION_REQUIRED", 421, kNotAuthenticated},
    {"BAD_REQUEST", 400, kInvalidArguments},
    {"CONFLICT", 409, kServerRecordChanged},
    {"EXISTS", 409, kServerRecordChanged},
    {"INTERNAL_ERROR", 500, kInternalError},
    {"NOT_FOUND", 404, kUnknownItem},
    {"QUOTA_EXCEEDED", 413, kQuotaExceeded},
    {"THROTTLED", 429, kRequestRateLimited},
    {"TRY_AGAIN_LATER", 503, kServiceUnavailable},
    {"VALIDATING_REFERENCE_ERROR", 412, kReferenceViolation},
    {"ZONE_NOT_FOUND", 404, kZoneNotFound},
};

// Codes with no server error of their own, and the nearest one a server
// answers instead.
constexpr std::pair<int64_t, std::string_view> kNearest[] = {
    {kChangeTokenExpired, "BAD_REQUEST"},
    {kLimitExceeded, "BAD_REQUEST"},
    {kUserDeletedZone, "ZONE_NOT_FOUND"},
    {kZoneBusy, "TRY_AGAIN_LATER"},
};
// This and each name in kNearest must have a row in kTable, because serverErrorFor dereferences
// the lookup without a null check.
constexpr std::string_view kFallback = "INTERNAL_ERROR";

const ServerErrorKind* rowOfServerCode(std::string_view serverErrorCode) {
  auto it = std::find_if(std::begin(kTable), std::end(kTable), [&](const ServerErrorKind& row) {
    return row.serverErrorCode == serverErrorCode;
  });
  return it == std::end(kTable) ? nullptr : it;
}

const ServerErrorKind* rowOfCloudCode(int64_t cloudCode) {
  auto it = std::find_if(std::begin(kTable), std::end(kTable),
                         [&](const ServerErrorKind& row) { return row.cloudCode == cloudCode; });
  return it == std::end(kTable) ? nullptr : it;
}

// Used for codes the table does not know: 404 gives kServerRejectedRequest, 503 gives
// kServiceUnavailable, and an unknown code inside a 200 answer gives kInternalError.
int64_t codeOfStatusClass(int httpStatus) {
  if (httpStatus >= 400 && httpStatus < 500) return kServerRejectedRequest;
  if (httpStatus >= 500 && httpStatus < 600) return kServiceUnavailable;
  return kInternalError;
}

int64_t cloudCodeOf(const ServerError& error) {
  const ServerErrorKind* row = rowOfServerCode(error.serverErrorCode);
  if (!row) return codeOfStatusClass(error.httpStatus);
  // An internal error the server expects to clear is worth a retry.
  if (row->cloudCode == kInternalError && error.retryAfter) return kServiceUnavailable;
  return row->cloudCode;
}

// Whole seconds stay integers on the wire and in the user info.
Value secondsValue(double seconds) {
  double whole = 0;
  // 30.0 becomes the integer 30, while 1.5 stays a double. The bound lies just under 2^53, up to
  // which a double holds every integer exactly, and keeps the cast within int64_t. It also stops
  // infinity, whose fractional part modf reports as 0.
  if (std::modf(seconds, &whole) == 0 && std::abs(whole) < 9.0e15)
    return Value(static_cast<int64_t>(whole));
  return Value(seconds);
}

std::string textOr(const Map& body, const std::string& key, std::string fallback) {
  const Value* v = body.find(key);
  return v && v->isString() ? v->asString() : std::move(fallback);
}

std::optional<double> retryAfterOf(const Map& body) {
  const Value* v = body.find("retryAfter");
  if (!v || !v->isNumber()) return std::nullopt;
  double seconds = v->numberAsDouble();
  // Zero is kept and differs from no hint: cloudCodeOf tests for presence, so INTERNAL_ERROR with
  // a retryAfter of 0 still becomes kServiceUnavailable.
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  return seconds;
}

}  // namespace

std::span<const ServerErrorKind> serverErrorTable() { return kTable; }

Error cloudErrorOf(const ServerError& error) {
  Error e = makeCloudError(cloudCodeOf(error), error.reason);
  if (error.retryAfter) e.userInfo.set(kRetryAfterKey, secondsValue(*error.retryAfter));
  e.serviceUUID = error.uuid;
  return e;
}

ServerErrorKind serverErrorFor(int64_t cloudCode) {
  if (const ServerErrorKind* row = rowOfCloudCode(cloudCode)) return *row;
  // The row returned on this path carries its own cloudCode, not the one asked for: kZoneBusy has
  // no row, so it gets TRY_AGAIN_LATER with 503 and kServiceUnavailable.
  auto nearest = std::find_if(std::begin(kNearest), std::end(kNearest),
                              [&](const auto& entry) { return entry.first == cloudCode; });
  return *rowOfServerCode(nearest == std::end(kNearest) ? kFallback : nearest->second);
}

bool hasExactServerError(int64_t cloudCode) { return rowOfCloudCode(cloudCode) != nullptr; }

// The HTTP status is not part of the body, which is why readErrorBody takes it as an argument.
Map errorBody(const ServerError& error) {
  Map body;
  body.appendUnique("uuid", Value(error.uuid));
  body.appendUnique("serverErrorCode", Value(error.serverErrorCode));
  body.appendUnique("reason", Value(error.reason));
  if (error.retryAfter) body.appendUnique("retryAfter", secondsValue(*error.retryAfter));
  if (error.redirectURL) body.appendUnique("redirectURL", Value(*error.redirectURL));
  return body;
}

std::optional<ServerError> readErrorBody(const Map& body, int httpStatus) {
  const Value* code = body.find("serverErrorCode");
  // Only the type of the code is checked here. A code the table does not know is still accepted,
  // and cloudCodeOf later maps it by httpStatus.
  if (!code || !code->isString()) return std::nullopt;
  ServerError error;
  error.uuid = textOr(body, "uuid", "");
  error.serverErrorCode = code->asString();
  error.httpStatus = httpStatus;
  error.reason = textOr(body, "reason", "");
  error.retryAfter = retryAfterOf(body);
  if (const Value* url = body.find("redirectURL"); url && url->isString())
    error.redirectURL = url->asString();
  return error;
}

}  // namespace ck::cloud::web
