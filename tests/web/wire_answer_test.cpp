// What an HTTP answer means when it is not a well-formed success or a
// documented error body: the status class decides, never a crash.
#include "cloud/web/wire_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace ck::cloud::web {
namespace {

// Builds HTTP answers in memory and passes them to readWireAnswer, so no server or connection
// takes part. The result is a variant holding either a Map, for a success, or an Error, and the
// tests check which one came back before unpacking it. They cover the status class as a fallback,
// a transport failure set on the answer, and the redirect address.
HttpAnswer answerOf(int status, std::string body) {
  HttpAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

TEST(WireAnswerTest, AnswersWithoutADescribedErrorMapByTheirStatusClass) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    int64_t code;
  };
  // A recognised code outranks the status class: 409 with CONFLICT gives kServerRecordChanged,
  // while 409 with the number 7 falls back to kServerRejectedRequest.
  const Case cases[] = {
      {"2xx not JSON", 200, "<html>hello</html>", kInternalError},
      {"2xx JSON list", 200, "[1, 2]", kInternalError},
      {"2xx empty", 200, "", kInternalError},
      {"2xx truncated JSON", 200, R"({"records": [)", kInternalError},
      {"4xx text", 404, "not here", kServerRejectedRequest},
      {"4xx JSON without a code", 400, R"({"reason": "bad"})", kServerRejectedRequest},
      {"4xx code not text", 409, R"({"serverErrorCode": 7})", kServerRejectedRequest},
      {"5xx text", 502, "Bad Gateway", kServiceUnavailable},
      {"5xx empty", 504, "", kServiceUnavailable},
      {"3xx", 302, "", kInternalError},
      {"unknown code at 4xx", 418, R"({"serverErrorCode": "TEAPOT"})", kServerRejectedRequest},
      {"documented code", 409, R"({"serverErrorCode": "CONFLICT", "reason": "stale"})",
       kServerRecordChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WireAnswer read = readWireAnswer(answerOf(c.status, c.body));
    // Must stop here on a mismatch, since std::get throws on the wrong alternative; the remaining
    // cases are then not run.
    ASSERT_TRUE(std::holds_alternative<Error>(read));
    const Error& error = std::get<Error>(read);
    EXPECT_EQ(error.domain, kErrorDomain);
    EXPECT_EQ(error.code, c.code);
    // The server's text is not echoed into the description.
    if (std::string(c.body).size() > 3) {
      // Empty bodies must skip this check, because searching for an empty string finds it at
      // position 0, never npos.
      EXPECT_EQ(error.localizedDescription.find(c.body), std::string::npos);
    }
  }
}

TEST(WireAnswerTest, ASuccessGivesItsObjectAndATransportFailureWinsOverTheStatus) {
  WireAnswer ok = readWireAnswer(answerOf(200, R"({"zones": []})"));
  ASSERT_TRUE(std::holds_alternative<Map>(ok));
  EXPECT_TRUE(std::get<Map>(ok).find("zones")->isList());

  // The closing brace is missing, so under status 200 the body alone would give kInternalError,
  // like the truncated case above; kNetworkFailure shows that the failure field decides.
  HttpAnswer cut = answerOf(200, R"({"zones": [])");
  cut.failure = makeCloudError(kNetworkFailure, "cut short");
  WireAnswer read = readWireAnswer(cut);
  ASSERT_TRUE(std::holds_alternative<Error>(read));
  EXPECT_EQ(std::get<Error>(read).code, kNetworkFailure);
}

TEST(WireAnswerTest, OnlyTheSignInAnswerLendsItsRedirectAsTheSignInAddress) {
  WireAnswer signIn = readWireAnswer(answerOf(
      421,
      R"({"serverErrorCode": "AUTHENTICATION_REQUIRED", "redirectURL": "https://sign.in/x"})"));
  ASSERT_TRUE(std::holds_alternative<Error>(signIn));
  const Error& required = std::get<Error>(signIn);
  EXPECT_EQ(required.code, kNotAuthenticated);
  // A missing key yields null, so the pointer is tested before its type.
  const Value* url = required.userInfo.find(kWebSignInURLKey);
  ASSERT_TRUE(url && url->isString());
  EXPECT_EQ(url->asString(), "https://sign.in/x");

  // This answer carries a redirectURL too, so the key's absence below shows that the error code
  // decides, not the field's presence.
  WireAnswer other = readWireAnswer(answerOf(
      404, R"({"serverErrorCode": "ZONE_NOT_FOUND", "redirectURL": "https://elsewhere/"})"));
  ASSERT_TRUE(std::holds_alternative<Error>(other));
  EXPECT_EQ(std::get<Error>(other).code, kZoneNotFound);
  EXPECT_FALSE(std::get<Error>(other).userInfo.contains(kWebSignInURLKey));
}

}  // namespace
}  // namespace ck::cloud::web
