// The errors of the web services wire protocol: the server's error codes
// with their HTTP statuses, the service error each one becomes on the client,
// the way back for a server that must produce a given client error, and the
// error body both sides exchange.
//
// Readings of our own where the reference leaves a choice:
// - A known serverErrorCode decides the client code whatever the HTTP status;
//   per-record errors arrive inside HTTP 200 and still map by their code.
// - ATOMIC_ERROR is 22 (batchRequestFailed): it marks a record that was not
//   at fault in a failed atomic batch. The batch's own partial failure (2) is
//   made by the caller that collects the per-record errors.
// - Context that only the caller knows stays with the caller: BAD_REQUEST on
//   a request carrying a sync token (21) or too many or too large items (27),
//   ZONE_NOT_FOUND of a zone the user deleted (28), AUTHENTICATION_REQUIRED
//   as the account status "no account", EXISTS on a zone create (success).
// - An unknown serverErrorCode maps by its HTTP status class: 4xx is 15
//   (serverRejectedRequest), 5xx is 6 (serviceUnavailable), anything else 1
//   (internalError).
// - retryAfter is in seconds; a negative or non-numeric value is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/value.h"
#include "cloud/error.h"

namespace ck::cloud::web {

// One documented server error: its code string, HTTP status, and the service
// error code a client maps it to.
struct ServerErrorKind {
  std::string_view serverErrorCode;
  int httpStatus;
  int64_t cloudCode;

  bool operator==(const ServerErrorKind&) const = default;
};

// Every documented server error, one row each, in the reference's order.
std::span<const ServerErrorKind> serverErrorTable();

// One server error as the wire carries it.
struct ServerError {
  std::string uuid;
  std::string serverErrorCode;
  int httpStatus = 0;
  std::string reason;
  std::optional<double> retryAfter;  // seconds
  std::optional<std::string> redirectURL;

  bool operator==(const ServerError&) const = default;
};

// The service error a client reports for `error`: domain CKErrorDomain, the
// code of the table (INTERNAL_ERROR with a retry hint is 6), the reason as
// description, the retry hint under kRetryAfterKey and the uuid as serviceUUID.
Error cloudErrorOf(const ServerError& error);

// The server error a client maps back to `cloudCode`, for a server that must
// answer a planned fault. Exact for every code of the table: where two rows
// share a code the first is chosen (9 is AUTHENTICATION_FAILED, 14 CONFLICT),
// and 1 (INTERNAL_ERROR) holds only when the answer carries no retryAfter.
// Codes with no server error of their own get the nearest one; the client
// then reports another code unless it has the context noted:
//   21 changeTokenExpired, 27 limitExceeded -> BAD_REQUEST (the client knows
//      it sent a sync token / too many or too large items);
//   28 userDeletedZone -> ZONE_NOT_FOUND (the client knows the zone was
//      deleted);
//   23 zoneBusy -> TRY_AGAIN_LATER (6 on the client);
//   anything else, including the client-side and transport codes (2, 3, 4,
//   34, ...) -> INTERNAL_ERROR (1 on the client); those are made by raw
//   statuses or dropped connections, not by an error body.
ServerErrorKind serverErrorFor(int64_t cloudCode);
// Whether serverErrorFor(cloudCode) maps back to `cloudCode` without context.
bool hasExactServerError(int64_t cloudCode);

// The error body: uuid, serverErrorCode, reason, then retryAfter and
// redirectURL when present, in that order.
Map errorBody(const ServerError& error);
// The server error of a parsed error body answered with `httpStatus`, or
// nothing when the body has no serverErrorCode text. Missing or ill-typed
// uuid and reason read as empty; ill-typed optional keys as absent.
std::optional<ServerError> readErrorBody(const Map& body, int httpStatus);

}  // namespace ck::cloud::web
