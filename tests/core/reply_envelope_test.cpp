// The envelope's key order, as the bytes on the wire show it: `req` leads an
// answer, and a failure from an error value puts the detail keys first. The
// command tests compare messages without regard to order, so it is pinned here.
#include "core/reply_envelope.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json_write.h"

namespace ck {
namespace {

TEST(ReplyEnvelope, KeyOrderOnTheWire) {
  const cloud::Error gone = cloud::makeCloudError(cloud::kZoneNotFound, "Gone.");
  struct Case {
    const char* what;
    Map reply;
    const char* expected;
  };
  const Case cases[] = {
      {"no req", replyFor(std::nullopt), "{}"},
      {"null req is echoed", replyFor(Value()), R"({"req":null})"},
      {"own code", failureReply(Value(7), "unknown-cmd"),
       R"({"req":7,"ok":false,"error":"unknown-cmd"})"},
      {"own code without req", failureReply(std::nullopt, "bad-json"),
       R"({"ok":false,"error":"bad-json"})"},
      {"error value", failureReply(Value("a"), gone),
       R"({"error":"zone-not-found","message":"Gone.","req":"a","ok":false})"},
      {"error value without req", failureReply(std::nullopt, gone),
       R"({"error":"zone-not-found","message":"Gone.","ok":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(writeJson(c.reply), std::optional<std::string>(c.expected));
  }
}

}  // namespace
}  // namespace ck
