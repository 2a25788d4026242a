#include "core/error_codes.h"

#include <charconv>
#include <cmath>

#include "base/graphemes.h"

namespace ck {
namespace {

constexpr size_t kDetailCharacters = 600;

const char* cloudCodeWord(int64_t code) {
  switch (code) {
    case 1:
      return "internal-error";
    case 2:
      return "partial-failure";
    case 3:
      return "network-unavailable";
    case 4:
      return "network-failure";
    case 5:
      return "bad-container";
    case 6:
      return "service-unavailable";
    case 7:
      return "rate-limited";
    case 8:
      return "missing-entitlement";
    case 9:
      return "not-authenticated";
    case 10:
      return "permission-failure";
    case 11:
      return "record-not-found";
    case 14:
      return "server-record-changed";
    case 15:
      return "rejected-request";
    case 16:
      return "asset-error";
    case 17:
      return "asset-error";
    case 18:
      return "incompatible-version";
    case 19:
      return "constraint-violation";
    case 20:
      return "cancelled";
    case 21:
      return "change-token-expired";
    case 22:
      return "batch-request-failed";
    case 23:
      return "zone-busy";
    case 25:
      return "quota-exceeded";
    case 26:
      return "zone-not-found";
    case 27:
      return "limit-exceeded";
    case 28:
      return "user-deleted-zone";
    default:
      return nullptr;
  }
}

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
  if (const Value* retry = error.userInfo.find(cloud::kRetryAfterKey); retry && retry->isNumber())
    detail.set("retryAfterSeconds", retryAfterSeconds(*retry));
  std::string parts;
  for (const auto& entry : error.userInfo) {
    if (entry.key == cloud::kLocalizedDescriptionKey) continue;
    if (!parts.empty()) parts += "; ";
    parts += entry.key + "=" + renderUserInfoValue(entry.value);
  }
  if (!parts.empty()) detail.set("detail", firstGraphemes(parts, kDetailCharacters));
  return detail;
}

}  // namespace ck
