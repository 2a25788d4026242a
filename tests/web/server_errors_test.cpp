// The server error table of the web services wire protocol: each documented
// error to the client's code and back, retry hints, unknown codes, and the
// error body written and read, malformed ones included.
#include "cloud/web/server_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_parse.h"
#include "base/json_write.h"

namespace ck::cloud::web {
namespace {

ServerError serverError(std::string code, int status, std::optional<double> retryAfter = {}) {
  ServerError e;
  e.uuid = "8C6F1E2A-0000-4000-8000-000000000001";
  e.serverErrorCode = std::move(code);
  e.httpStatus = status;
  e.reason = "why it failed";
  e.retryAfter = retryAfter;
  return e;
}

struct Row {
  const char* serverErrorCode;
  int httpStatus;
  int64_t cloudCode;
  // The server error the reverse mapping answers for cloudCode.
  const char* reverse;
};

// Typed from the reference, apart from the code under test.
const std::vector<Row> kDocumented = {
    {"ACCESS_DENIED", 403, 10, "ACCESS_DENIED"},
    {"ATOMIC_ERROR", 400, 22, "ATOMIC_ERROR"},
    {"AUTHENTICATION_FAILED", 401, 9, "AUTHENTICATION_FAILED"},
    {"AUTHENTICATION_REQUIRED", 421, 9, "AUTHENTICATION_FAILED"},
    {"BAD_REQUEST", 400, 12, "BAD_REQUEST"},
    {"CONFLICT", 409, 14, "CONFLICT"},
    {"EXISTS", 409, 14, "CONFLICT"},
    {"INTERNAL_ERROR", 500, 1, "INTERNAL_ERROR"},
    {"NOT_FOUND", 404, 11, "NOT_FOUND"},
    {"QUOTA_EXCEEDED", 413, 25, "QUOTA_EXCEEDED"},
    {"THROTTLED", 429, 7, "THROTTLED"},
    {"TRY_AGAIN_LATER", 503, 6, "TRY_AGAIN_LATER"},
    {"VALIDATING_REFERENCE_ERROR", 412, 31, "VALIDATING_REFERENCE_ERROR"},
    {"ZONE_NOT_FOUND", 404, 26, "ZONE_NOT_FOUND"},
};

int statusOf(std::string_view serverErrorCode) {
  for (const Row& row : kDocumented)
    if (row.serverErrorCode == serverErrorCode) return row.httpStatus;
  return 0;
}

TEST(ServerErrorTable, HoldsExactlyTheDocumentedErrorsWithTheirStatusAndCode) {
  std::vector<ServerErrorKind> expected;
  for (const Row& row : kDocumented)
    expected.push_back({row.serverErrorCode, row.httpStatus, row.cloudCode});
  auto table = serverErrorTable();
  EXPECT_EQ(std::vector<ServerErrorKind>(table.begin(), table.end()), expected);
}

TEST(ServerErrorTable, EveryRowMapsForwardAndBack) {
  for (const Row& row : kDocumented) {
    SCOPED_TRACE(row.serverErrorCode);
    Error e = cloudErrorOf(serverError(row.serverErrorCode, row.httpStatus));
    EXPECT_EQ(e.domain, "CKErrorDomain");
    EXPECT_EQ(e.code, row.cloudCode);
    EXPECT_EQ(e.localizedDescription, "why it failed");
    EXPECT_EQ(e.userInfo, (Map{{kLocalizedDescriptionKey, Value("why it failed")}}));
    // For the log, not for the host's detail.
    EXPECT_EQ(e.serviceUUID, "8C6F1E2A-0000-4000-8000-000000000001");

    ServerErrorKind back = serverErrorFor(row.cloudCode);
    EXPECT_EQ(back.serverErrorCode, row.reverse);
    EXPECT_EQ(back.httpStatus, statusOf(row.reverse));
    EXPECT_TRUE(hasExactServerError(row.cloudCode));
  }
}

TEST(ServerErrorTable, EveryCodeTheReverseCoversComesBackUnchanged) {
  std::vector<int64_t> exact;
  for (int64_t code = 0; code <= 40; ++code) {
    if (!hasExactServerError(code)) continue;
    exact.push_back(code);
    ServerErrorKind kind = serverErrorFor(code);
    EXPECT_EQ(cloudErrorOf(serverError(std::string(kind.serverErrorCode), kind.httpStatus)).code,
              code)
        << code;
  }
  EXPECT_EQ(exact, (std::vector<int64_t>{1, 6, 7, 9, 10, 11, 12, 14, 22, 25, 26, 31}));
}

TEST(ServerErrorTable, CodesWithoutAServerErrorGetTheNearestOne) {
  struct Case {
    int64_t cloudCode;
    const char* serverErrorCode;
    int64_t clientCodeWithoutContext;
  };
  const Case cases[] = {
      {kChangeTokenExpired, "BAD_REQUEST", kInvalidArguments},
      {kLimitExceeded, "BAD_REQUEST", kInvalidArguments},
      {kUserDeletedZone, "ZONE_NOT_FOUND", kZoneNotFound},
      {kZoneBusy, "TRY_AGAIN_LATER", kServiceUnavailable},
      {kPartialFailure, "INTERNAL_ERROR", kInternalError},
      {kNetworkUnavailable, "INTERNAL_ERROR", kInternalError},
      {kNetworkFailure, "INTERNAL_ERROR", kInternalError},
      {kBadContainer, "INTERNAL_ERROR", kInternalError},
      {34, "INTERNAL_ERROR", kInternalError},
      {0, "INTERNAL_ERROR", kInternalError},
      {-7, "INTERNAL_ERROR", kInternalError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cloudCode);
    EXPECT_FALSE(hasExactServerError(c.cloudCode));
    ServerErrorKind kind = serverErrorFor(c.cloudCode);
    EXPECT_EQ(kind.serverErrorCode, c.serverErrorCode);
    EXPECT_EQ(kind.httpStatus, statusOf(c.serverErrorCode));
    EXPECT_EQ(cloudErrorOf(serverError(std::string(kind.serverErrorCode), kind.httpStatus)).code,
              c.clientCodeWithoutContext);
  }
}

TEST(ServerErrorTable, TheRetryHintTravelsAndTurnsAnInternalErrorIntoServiceUnavailable) {
  struct Case {
    const char* serverErrorCode;
    std::optional<double> retryAfter;
    int64_t cloudCode;
    const Value* hint;
  };
  const Value thirty(int64_t{30}), twoAndAHalf(2.5), zero(int64_t{0});
  const Case cases[] = {
      {"INTERNAL_ERROR", 30, kServiceUnavailable, &thirty},
      {"INTERNAL_ERROR", std::nullopt, kInternalError, nullptr},
      {"THROTTLED", 2.5, kRequestRateLimited, &twoAndAHalf},
      {"TRY_AGAIN_LATER", 0, kServiceUnavailable, &zero},
      {"TRY_AGAIN_LATER", std::nullopt, kServiceUnavailable, nullptr},
      {"NOT_FOUND", 30, kUnknownItem, &thirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serverErrorCode);
    Error e =
        cloudErrorOf(serverError(c.serverErrorCode, statusOf(c.serverErrorCode), c.retryAfter));
    EXPECT_EQ(e.code, c.cloudCode);
    const Value* hint = e.userInfo.find(kRetryAfterKey);
    if (c.hint) {
      ASSERT_NE(hint, nullptr);
      EXPECT_EQ(*hint, *c.hint);
    } else {
      EXPECT_EQ(hint, nullptr);
    }
  }
}

TEST(ServerErrorTable, AnUnknownCodeMapsByItsStatusClass) {
  struct Case {
    const char* serverErrorCode;
    int httpStatus;
    int64_t cloudCode;
  };
  const Case cases[] = {
      {"UNIQUE_FIELD_ERROR", 400, kServerRejectedRequest},
      {"UNIQUE_FIELD_ERROR", 499, kServerRejectedRequest},
      {"", 404, kServerRejectedRequest},
      {"not_found", 404, kServerRejectedRequest},  // codes are case-sensitive
      {"SERVICE_UNAVAILABLE", 503, kServiceUnavailable},
      {"UNKNOWN_ERROR", 500, kServiceUnavailable},
      {"UNKNOWN_ERROR", 200, kInternalError},  // a per-record error inside a 200
      {"UNKNOWN_ERROR", 302, kInternalError},
      {"UNKNOWN_ERROR", 600, kInternalError},
      {"UNKNOWN_ERROR", 0, kInternalError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverErrorCode) + " " + std::to_string(c.httpStatus));
    Error e = cloudErrorOf(serverError(c.serverErrorCode, c.httpStatus));
    EXPECT_EQ(e.domain, kErrorDomain);
    EXPECT_EQ(e.code, c.cloudCode);
    EXPECT_EQ(e.localizedDescription, "why it failed");
  }
}

TEST(ServerErrorTable, AKnownCodeWinsOverItsStatus) {
  EXPECT_EQ(cloudErrorOf(serverError("CONFLICT", 200)).code, kServerRecordChanged);
  EXPECT_EQ(cloudErrorOf(serverError("ZONE_NOT_FOUND", 500)).code, kZoneNotFound);
}

std::vector<std::string> keysOf(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.key);
  return keys;
}

TEST(ErrorBody, IsWrittenInKeyOrderAndReadBackWithAndWithoutOptionalKeys) {
  ServerError plain = serverError("NOT_FOUND", 404);
  ServerError full = serverError("AUTHENTICATION_REQUIRED", 421, 120);
  full.redirectURL = "http://127.0.0.1:8472/sign-in?x=1";
  ServerError fractional = serverError("THROTTLED", 429, 1.5);
  struct Case {
    const ServerError* error;
    std::vector<std::string> keys;
    const char* json;
  };
  const Case cases[] = {
      {&plain,
       {"uuid", "serverErrorCode", "reason"},
       R"({"uuid":"8C6F1E2A-0000-4000-8000-000000000001","serverErrorCode":"NOT_FOUND",)"
       R"("reason":"why it failed"})"},
      {&full,
       {"uuid", "serverErrorCode", "reason", "retryAfter", "redirectURL"},
       R"({"uuid":"8C6F1E2A-0000-4000-8000-000000000001","serverErrorCode":)"
       R"("AUTHENTICATION_REQUIRED","reason":"why it failed","retryAfter":120,)"
       R"("redirectURL":"http://127.0.0.1:8472/sign-in?x=1"})"},
      {&fractional,
       {"uuid", "serverErrorCode", "reason", "retryAfter"},
       R"({"uuid":"8C6F1E2A-0000-4000-8000-000000000001","serverErrorCode":"THROTTLED",)"
       R"("reason":"why it failed","retryAfter":1.5})"},
  };
  JsonObjectParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error->serverErrorCode);
    Map body = errorBody(*c.error);
    EXPECT_EQ(keysOf(body), c.keys);
    std::optional<std::string> text = writeJson(body);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.json);
    std::optional<Map> parsed = parser.parseObject(*text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(readErrorBody(*parsed, c.error->httpStatus), *c.error);
  }
}

TEST(ErrorBody, MissingOrIllTypedKeysAreReadAsAbsentNeverTrusted) {
  struct Case {
    const char* json;
    bool readable;
    const char* reason;
    std::optional<double> retryAfter;
    std::optional<std::string> redirectURL;
  };
  const Case cases[] = {
      {R"({})", false, "", {}, {}},
      {R"({"reason":"no code"})", false, "", {}, {}},
      {R"({"serverErrorCode":5,"reason":"code not text"})", false, "", {}, {}},
      {R"({"serverErrorCode":null})", false, "", {}, {}},
      {R"({"serverErrorCode":["NOT_FOUND"]})", false, "", {}, {}},
      {R"({"serverErrorCode":"NOT_FOUND"})", true, "", {}, {}},
      {R"({"serverErrorCode":"NOT_FOUND","uuid":7,"reason":{"a":1}})", true, "", {}, {}},
      {R"({"serverErrorCode":"THROTTLED","retryAfter":"10","redirectURL":3})", true, "", {}, {}},
      {R"({"serverErrorCode":"THROTTLED","retryAfter":-1})", true, "", {}, {}},
      {R"({"serverErrorCode":"THROTTLED","retryAfter":1e999})", true, "", {}, {}},
      {R"({"serverErrorCode":"THROTTLED","retryAfter":null,"redirectURL":null})", true, "", {}, {}},
      {R"({"serverErrorCode":"THROTTLED","retryAfter":12,"reason":"r","extra":true})",
       true,
       "r",
       12,
       {}},
      {R"({"serverErrorCode":"X","redirectURL":"https://a.example/"})",
       true,
       "",
       {},
       "https://a.example/"},
  };
  JsonObjectParser parser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string text = c.json;
    std::optional<Map> body = parser.parseObject(text);
    ASSERT_TRUE(body);
    std::optional<ServerError> read = readErrorBody(*body, 418);
    ASSERT_EQ(read.has_value(), c.readable);
    if (!read) continue;
    EXPECT_EQ(read->uuid, "");
    EXPECT_EQ(read->httpStatus, 418);
    EXPECT_EQ(read->reason, c.reason);
    EXPECT_EQ(read->retryAfter, c.retryAfter);
    EXPECT_EQ(read->redirectURL, c.redirectURL);
  }
}

}  // namespace
}  // namespace ck::cloud::web
