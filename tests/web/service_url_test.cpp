// Which service URLs the web backend talks to: https anywhere, plain http
// only to this machine, nothing whose host a reader could mistake.
#include "cloud/web/service_url.h"

#include <gtest/gtest.h>

namespace ck::cloud::web {
namespace {

TEST(ServiceURLTest, PlainHttpOnlyToLoopbackAndNothingWithAHiddenHost) {
  struct Case {
    const char* url;
    bool usable;
  };
  const Case cases[] = {
      {"https://api.example.com", true},
      {"https://api.example.com/", true},
      {"HTTPS://api.example.com:443/path?x=1", true},
      {"https://[2001:db8::1]:8443", true},
      {"http://127.0.0.1:8472", true},
      {"http://127.255.3.4/database", true},
      {"http://localhost:80", true},
      {"http://LocalHost", true},
      {"http://[::1]:8472/", true},
      {"http://api.example.com", false},
      {"http://10.0.0.1:8472", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.256", false},
      {"http://127.1", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com", false},
      {"http://[::2]", false},
      {"http://127.0.0.1@evil.example.com", false},
      {"https://user:pass@api.example.com", false},
      {"http://127.0.0.1:port", false},
      {"http://127.0.0.1:80:80", false},
      {"http://127.0.0.1\\@evil.example.com", false},
      {"http://[::1", false},
      {"http://", false},
      {"https://", false},
      {"https:///path", false},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8472", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isUsableServiceURL(c.url), c.usable) << c.url;
}

}  // namespace
}  // namespace ck::cloud::web
