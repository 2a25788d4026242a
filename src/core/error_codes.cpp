/*
 * Translates cloud errors into what replies carry: a short code, and a map with that code, the
 * message, a retry hint and readable detail. errorDetail ties the pieces together: it takes the
 * code from errorCode, lifts the retry hint out of the user info and renders the entries through
 * renderUserInfoValue, which recurses into lists and maps. The functions share no state.
 */
#include "core/error_codes.h"

#include <charconv>
#include <cmath>

#include "base/graphemes.h"

namespace ck {
namespace {

// Counted in graphemes, not bytes, so the text can be longer than 600 bytes.
constexpr size_t kDetailCharacters = 600;

// The word the host sees for a cloud code; nothing for the codes that take
// the numeric form (invalid arguments, results truncated, bad database and
// every code the table does not name).
const char* cloudCodeWord(int64_t code) {
  // The two asset file codes share one word, so the host cannot tell them apart; a null result
  // sends errorCode to its numeric form.
  switch (code) {
    case cloud::kInternalError:
      return "internal-error";
    case cloud::kPartialFailure:
      return "partial-failure";
    case cloud::kNetworkUnavailable:
      return "network-unavailable";
    case cloud::kNetworkFailure:
      return "network-failure";
    case cloud::kBadContainer:
      return "bad-container";
    case cloud::kServiceUnavailable:
      return "service-unavailable";
    case cloud::kRequestRateLimited:
      return "rate-limited";
    case cloud::kMissingEntitlement:
      return "missing-entitlement";
    case cloud::kNotAuthenticated:
      return "not-authenticated";
    case cloud::kPermissionFailure:
      return "permission-failure";
    case cloud::kUnknownItem:
      return "record-not-found";
    case cloud::kServerRecordChanged:
      return "server-record-changed";
    case cloud::kServerRejectedRequest:
      return "rejected-request";
    case cloud::kAssetFileNotFound:
      return "asset-error";
    case cloud::kAssetFileModified:
      return "asset-error";
    case cloud::kIncompatibleVersion:
      return "incompatible-version";
    case cloud::kConstraintViolation:
      return "constraint-violation";
    case cloud::kOperationCancelled:
      return "cancelled";
    case cloud::kChangeTokenExpired:
      return "change-token-expired";
    case cloud::kBatchRequestFailed:
      return "batch-request-failed";
    case cloud::kZoneBusy:
      return "zone-busy";
    case cloud::kQuotaExceeded:
      return "quota-exceeded";
    case cloud::kZoneNotFound:
      return "zone-not-found";
    case cloud::kLimitExceeded:
      return "limit-exceeded";
    case cloud::kUserDeletedZone:
      return "user-deleted-zone";
    default:
      return nullptr;
  }
}

// Shortest text that reads back as the same double: 0.5 gives "0.5", 3.0 gives "3". The longest
// such text is 24 characters, so the buffer suffices and the result's error field is not checked.
std::string numberText(double d) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// A hint beyond the double range stays the number it was, rather than an
// infinity that no reply could carry.
Value retryAfterSeconds(const Value& hint) {
  double seconds = hint.numberAsDouble();
  return std::isfinite(seconds) ? Value(seconds) : hint;
}

}  // namespace

std::string errorCode(const cloud::Error& error) {
  // The domain is tested first because the table's numbers mean something only within the cloud's
  // own domain.
  if (error.domain != cloud::kErrorDomain) return "non-cloudkit-" + std::to_string(error.code);
  if (const char* word = cloudCodeWord(error.code)) return word;
  return "ckerror-" + std::to_string(error.code);
}

std::string renderUserInfoValue(const Value& value) {
  if (value.isString()) return value.asString();
  if (value.isInt()) return std::to_string(value.asInt());
  if (value.isDouble()) return numberText(value.asDouble());
  if (value.isNumberText()) return value.asNumberText();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  if (value.isNull()) return "null";
  if (value.isOther()) return value.asOther().description;
  // Only the size goes out, never the content: three bytes read "3 bytes".
  if (value.isBytes()) return std::to_string(value.asBytes().data.size()) + " bytes";
  if (value.isDate()) return numberText(value.asDate().secondsSince1970);
  if (value.isList()) {
    std::string out = "(";
    for (size_t i = 0; i < value.asList().size(); ++i) {
      if (i > 0) out += ", ";
      out += renderUserInfoValue(value.asList()[i]);
    }
    return out + ")";
  }
  // Whatever passed every test above is taken for a map, so a new kind of Value needs its own test
  // before this point. A map of a=1 and b=true reads "{a = 1, b = true}", an empty one "{}".
  std::string out = "{";
  bool first = true;
  for (const auto& entry : value.asMap()) {
    if (!first) out += ", ";
    first = false;
    out += entry.key + " = " + renderUserInfoValue(entry.value);
  }
  return out + "}";
}

Map errorDetail(const cloud::Error& error) {
  Map detail;
  detail.set("error", errorCode(error));
  detail.set("message", error.localizedDescription);
  // A hint that is not a number gets no key of its own, but still shows in the detail text, as a
  // numeric one does too.
  if (const Value* retry = error.userInfo.find(cloud::kRetryAfterKey); retry && retry->isNumber())
    detail.set("retryAfterSeconds", retryAfterSeconds(*retry));
  std::string parts;
  for (const auto& entry : error.userInfo) {
    if (entry.key == cloud::kLocalizedDescriptionKey) continue;
    if (!parts.empty()) parts += "; ";
    parts += entry.key + "=" + renderUserInfoValue(entry.value);
  }
  // The cut falls on the joined text, such as "a=1; b=(x, y)", so late entries may vanish whole.
  // Without entries the key is left out.
  if (!parts.empty()) detail.set("detail", firstGraphemes(parts, kDetailCharacters));
  return detail;
}

}  // namespace ck
