// The callback URL the sign-in page sends the browser to: which URLs the
// server accepts, and where the percent-encoded token goes in them.
#include "server/sign_in_callback.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace ck::server {
namespace {

// The name labels the case in the test output, and the URL is a std::string so that it can hold a
// NUL byte.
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
  std::string expected;
};

class TokenInCallback : public ::testing::TestWithParam<TokenCase> {};

// The fixed token holds the three Base64 characters that need escaping, so "ab+/c=" must come out
// as ab%2B%2Fc%3D in every row.
TEST_P(TokenInCallback, GoesIntoTheQueryBeforeAnyFragment) {
  EXPECT_EQ(callbackWithToken(GetParam().callback, "ab+/c="), GetParam().expected);
}

// The separator depends on what comes before the fragment: "?" if there is no query, "&" after a
// query with content, and nothing if it already ends in "?" or "&". The token must stand before
// the "#", since a browser does not send the fragment to the server. A "?" after the "#" does not
// count as a query.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenInCallback,
    ::testing::ValuesIn(std::vector<TokenCase>{
        {"no query", "http://h/cb", "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D"},
        {"a query", "http://h/cb?state=1", "http://h/cb?state=1&ckWebAuthToken=ab%2B%2Fc%3D"},
        {"empty query", "http://h/cb?", "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D"},
        {"query ending in ampersand", "http://h/cb?a=1&",
         "http://h/cb?a=1&ckWebAuthToken=ab%2B%2Fc%3D"},
        {"fragment", "http://h/cb#done", "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D#done"},
        {"question mark in the fragment", "http://h/cb#a?b",
         "http://h/cb?ckWebAuthToken=ab%2B%2Fc%3D#a?b"},
    }),
    ck::testing::CaseName());

// Read back the way a query parser reads it ("+" as a space), every
// Base64 character comes back as it was.
TEST(TokenInCallback, RoundTripsThroughAQueryDecoder) {
  const std::string prefix = "http://h/cb?ckWebAuthToken=";
  // The first token is made up of nothing but characters that need escaping, and the second runs
  // through the whole Base64 alphabet and its padding.
  for (std::string token :
       {"++//==", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="}) {
    std::string url = callbackWithToken("http://h/cb", token);
    // The substr below would throw on a URL shorter than the prefix, so a mismatch ends the test
    // here.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    std::string encoded = url.substr(prefix.size());
    // Checked on its own because a decoder may let a bare "/" or "=" pass, and the round trip
    // alone would not notice it.
    EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
    EXPECT_EQ(httplib::detail::decode_url(encoded, true), token);
  }
}

}  // namespace
}  // namespace ck::server
