// What a host sees of a local cloud store it cannot trust or that holds a
// damaged record: error replies and events, never a dead helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "cloud/local/sqlite_connection.h"
#include "support/cloud_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

TEST(LocalStore, AStoreOthersCanWriteIsACloudErrorReply) {
  CloudEnv cloud;
  std::filesystem::create_directories(cloud.store);
  // The mode passed through mkdir is narrowed by the umask, so chmod sets 0777 exactly. It runs
  // before the helper starts, which therefore meets the directory already writable by others.
  ASSERT_EQ(::chmod(cloud.store.c_str(), 0777), 0);
  HelperProcess helper({}, cloud.env());
  helper.write("{\"cmd\":\"hello\",\"req\":1}\n");
  Map hello = nextReply(helper, 60s);
  EXPECT_EQ(hello.find("ok") ? *hello.find("ok") : Value(), Value(false)) << text(hello);
  EXPECT_EQ(hello.find("error") ? *hello.find("error") : Value(), Value("service-unavailable"))
      << text(hello);
  const Value* message = hello.find("message");
  ASSERT_TRUE(message && message->isString()) << text(hello);
  EXPECT_NE(message->asString().find(cloud.store), std::string::npos) << "names the directory";
  // Exit status 0 shows that the refusal ended one request and not the process.
  EXPECT_EQ(helper.finish(), 0);
}

TEST(LocalStore, ADamagedRecordIsAnErrorEventAndCanBeOverwritten) {
  CloudEnv cloud;
  HelperProcess pusher({}, cloud.env());
  pusher.write("{\"cmd\":\"hello\",\"req\":0}\n");
  Map hello = nextReply(pusher, 60s);
  ASSERT_EQ(hello.find("ok") ? *hello.find("ok") : Value(), Value(true)) << text(hello);
  // The record to be damaged sits between two good ones, so the pull shows whether a failure in
  // the middle costs its neighbours their events.
  pusher.write(R"({"cmd":"push","req":1,"notes":[{"name":"a","fields":{"title":"A"}},)"
               R"({"name":"broken","fields":{"title":"B"}},{"name":"c","fields":{"title":"C"}}]})"
               "\n");
  Map pushed = nextReply(pusher, 60s);
  ASSERT_EQ(pushed.find("saved") ? *pushed.find("saved") : Value(), Value(3)) << text(pushed);
  {
    // The block closes this second connection before the pull, while the helper keeps running on
    // the same store.
    cloud::local::Connection db(cloud.store + "/cloud.sqlite3");
    // SQLite never treats a TEXT value as equal to a BLOB, so without the cast the literal would
    // match no name stored as a blob.
    cloud::local::Statement damage =
        db.prepare("UPDATE records SET fields = X'09' WHERE name = CAST('broken' AS BLOB)");
    damage.run();
  }

  pusher.write("{\"cmd\":\"pull\",\"req\":2}\n");
  std::map<std::string, Map> events;
  // Record events carry a name and the closing summary does not, so the summary ends the loop and
  // is consumed by it.
  for (Map event = nextReply(pusher, 60s); event.find("name"); event = nextReply(pusher, 60s))
    events[event.find("name")->asString()] = event;
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(events["broken"], obj(R"({"req":2,"kind":"error","name":"broken",)"
                                  R"("error":"internal-error"})"))
      << text(events["broken"]);
  EXPECT_EQ(events["a"].find("kind") ? *events["a"].find("kind") : Value(), Value("note"));

  // The same process takes the push, and one saved record shows that unreadable old fields do not
  // block their replacement.
  pusher.write(R"({"cmd":"push","req":3,"notes":[{"name":"broken","fields":{"title":"new"}}]})"
               "\n");
  Map overwritten = nextReply(pusher, 60s);
  EXPECT_EQ(overwritten.find("saved") ? *overwritten.find("saved") : Value(), Value(1))
      << text(overwritten);
  EXPECT_EQ(pusher.finish(), 0);
}

}  // namespace
}  // namespace ck::testing
