// The callback URL the sign-in page sends the browser to: which URLs the
// server accepts, and where the token goes in them, unencoded or encoded.
#include "server/sign_in_callback.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace ck::server {
namespace {

// Runs tables of URLs through isUsableCallbackURL, which accepts or refuses a callback, and
// callbackWithToken, which puts a token into one. Each table feeds one TEST_P body, and a row's
// name becomes the name of its test. The tables pin the exact text that comes out; the last test
// decodes that text again, which ties each form to the reader it is meant for.
struct UsableCase {
  std::string name;
  std::string url;
  bool usable;
};

class CallbackURL : public ::testing::TestWithParam<UsableCase> {};

TEST_P(CallbackURL, IsUsableOnlyWhenHttpWithAHostAndPrintableASCII) {
  EXPECT_EQ(isUsableCallbackURL(GetParam().url), GetParam().usable) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackURL,
                         ::testing::ValuesIn(std::vector<UsableCase>{
                             {"loopback with port", "http://127.0.0.1:8080/signed-in", true},
                             {"https with query", "https://notes.example/cb?state=1", true},
                             {"scheme in capitals", "HTTP://localhost/", true},
                             {"host only", "http://localhost", true},
                             {"empty", "", false},
                             {"other scheme", "ftp://localhost/cb", false},
                             {"script", "javascript:alert(1)", false},
                             {"file", "file:///etc/passwd", false},
                             {"no host", "http://", false},
                             {"path without host", "http:///cb", false},
                             {"scheme relative", "//localhost/cb", false},
                             {"space", "http://localhost/a b", false},
                             {"line break", "http://localhost/\r\nSet-Cookie: a=b", false},
                             {"non ASCII", "http://h\xc3\xb4te/", false},
                             {"NUL", std::string("http://localhost/\0x", 19), false},
                         }),
                         ck::testing::CaseName());

struct TokenCase {
  std::string name;
  std::string callback;
  CallbackTokenForm form;
  std::string expected;
};

class TokenInCallback : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenInCallback, GoesIntoTheQueryBeforeAnyFragment) {
  // The token holds the three Base64 characters that percent-encoding changes: "+" becomes %2B,
  // "/" becomes %2F and "=" becomes %3D.
  EXPECT_EQ(callbackWithToken(GetParam().callback, "ab+/c=", GetParam().form), GetParam().expected);
}

constexpr auto kUnencoded = CallbackTokenForm::kUnencoded;
constexpr auto kEncoded = CallbackTokenForm::kPercentEncoded;

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenInCallback,
    ::testing::ValuesIn(std::vector<TokenCase>{
        {"no query", "http://h/cb", kUnencoded, "http://h/cb?ckWebAuthToken=ab+/c="},
        {"a query", "http://h/cb?state=1", kUnencoded, "http://h/cb?state=1&ckWebAuthToken=ab+/c="},
        {"empty query", "http://h/cb?", kUnencoded, "http://h/cb?ckWebAuthToken=ab+/c="},
        {"query ending in ampersand", "http://h/cb?a=1&", kUnencoded,
         "http://h/cb?a=1&ckWebAuthToken=ab+/c="},
        {"fragment", "http://h/cb#done", kUnencoded, "http://h/cb?ckWebAuthToken=ab+/c=#done"},
        {"question mark in the fragment", "http://h/cb#a?b", kUnencoded,
         "http://h/cb?ckWebAuthToken=ab+/c=#a?b"},
        {"encoded, no query", "http://h/cb", kEncoded, "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D"},
        {"encoded, a query", "http://h/cb?state=1", kEncoded,
         "http://h/cb?state=1&ckWebAuthToken=ab%2B%2Fc%3D"},
        {"encoded, fragment", "http://h/cb#a?b", kEncoded,
         "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D#a?b"},
    }),
    ck::testing::CaseName());

// Every Base64 character comes back as it was when read the way each form
// is meant to be read: the unencoded one decoding only %XX, the encoded one
// by a query parser that also reads "+" as a space.
TEST(TokenInCallback, RoundTripsThroughTheDecoderOfItsForm) {
  const std::string prefix = "http://h/cb?ckWebAuthToken=";
  // The first token is made only of the characters that encoding touches; the second is the whole
  // alphabet with padding.
  for (std::string token :
       {"++//==", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="}) {
    SCOPED_TRACE(token);
    std::string unencoded = callbackWithToken("http://h/cb", token, kUnencoded);
    // Must hold before the substr() calls below, which cut the token off by the prefix's length.
    ASSERT_EQ(unencoded.rfind(prefix, 0), 0u) << unencoded;
    EXPECT_EQ(unencoded.substr(prefix.size()), token);
    // With false, decode_url leaves "+" alone; with true, as used for the encoded form, it turns
    // "+" into a space.
    EXPECT_EQ(httplib::detail::decode_url(unencoded.substr(prefix.size()), false), token);

    std::string encoded = callbackWithToken("http://h/cb", token, kEncoded);
    ASSERT_EQ(encoded.rfind(prefix, 0), 0u) << encoded;
    std::string value = encoded.substr(prefix.size());
    // A "+" left bare here would come back as a space from the decoding below.
    EXPECT_EQ(value.find_first_of("+/="), std::string::npos) << value;
    EXPECT_EQ(httplib::detail::decode_url(value, true), token);
  }
}

}  // namespace
}  // namespace ck::server
