// When no worker can be started for hello's zone save or for a reset, the
// request still ends in one failure reply, and the zone is left alone.
#include <gtest/gtest.h>

#include "build_config.h"
#include "support/core_harness.h"
#include "support/refusing_thread_starter.h"

namespace ck {
namespace {

using testing::CoreHarness;
using testing::RefusingThreadStarter;

TEST(TaskRefusal, HelloAndResetAnswerWithAnErrorAndTouchNoZone) {
  struct Case {
    const char* label;
    Map request;
    Map ownKeys;  // the command's keys over the error detail
  };
  const Case cases[] = {
      {"hello", Map{{"cmd", "hello"}, {"req", 1}},
       Map{{"req", 1},
           {"ok", false},
           {"account", "available"},
           {"helperVersion", CK_VERSION},
           {"backend", "local"},
           {"zoneReady", false}}},
      {"reset", Map{{"cmd", "reset"}, {"req", 2}, {"confirm", true}},
       Map{{"req", 2}, {"ok", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RefusingThreadStarter none(0);
    CoreHarness h(CoreMode::kCloud, "iCloud.test.container", none);
    h.core->handle(c.request);
    auto lines = h.sink.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    Map want{{"error", "service-unavailable"},
             {"message", "No thread could be started for the work: thread limit reached: " +
                             std::system_error(EAGAIN, std::generic_category()).code().message()},
             {"retryAfterSeconds", 1.0},
             {"detail", "CKRetryAfter=1"}};
    for (const auto& [key, value] : c.ownKeys) want.set(key, value);
    EXPECT_EQ(lines[0], want);
    EXPECT_EQ(h.sink.settle().size(), 1u);
    auto log = h.cloud.log();
    EXPECT_TRUE(log.zonesSaved.empty());
    EXPECT_TRUE(log.zonesDeleted.empty());
  }
}

}  // namespace
}  // namespace ck
