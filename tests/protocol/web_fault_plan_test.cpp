// Each key of the fault plan as a host on the web backend meets it: the plan
// is read by the built local-cloud-server, which answers as the service or a
// network would, and the helper's replies are what reaches the host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/backend_env.h"
#include "support/case_name.h"
#include "support/helper_process.h"
#include "support/json_line.h"
#include "transcript.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

// Runs one request per table row against a local server that follows a fault plan, and compares
// each line the helper answers with the row's list. The test first lets a hello and a push of two
// notes succeed, then writes the row's plan and sends its request, so only that request meets the
// fault. Each row gets its own server and helper. The constants and the two failure builders below
// supply the requests and replies that rows share.
struct FaultKeyCase {
  std::string name;
  // JSON text written to the server's fault plan as it stands, after the set-up has succeeded.
  std::string plan;
  std::string request;
  // The lines the request is answered with, in order; placeholders as in
  // transcripts.
  std::vector<std::string> replies;
  // The least time the answer may take.
  std::chrono::milliseconds atLeast{0};
};

// Before each row's plan: the zone and two notes, the first with its text
// as an attachment.
const char* const kHello = R"({"cmd":"hello","req":1})";
// The test requires both notes to be saved, since the pull rows expect n1 and n2 back, in that
// order.
const char* const kSetUp =
    R"({"cmd":"push","req":2,"notes":[{"name":"n1","fields":{"title":"one"},)"
    R"("contentAsset":"attached text"},{"name":"n2","fields":{"title":"two"}}]})";
const char* const kPull = R"({"cmd":"pull","req":3})";
// Pushes a name the set-up does not use, so the rows for modify do not touch n1 or n2.
const char* const kPush =
    R"({"cmd":"push","req":3,"notes":[{"name":"n3","fields":{"title":"3"}}]})";

// The text pushed as contentAsset comes back as the content field, together with an updatedAt that
// note two does not have.
const std::string kNoteOne =
    R"({"req":3,"kind":"note","name":"n1","fields":{"title":"one","content":"attached text",)"
    R"("updatedAt":"<time>"}})";
const std::string kNoteTwo = R"({"req":3,"kind":"note","name":"n2","fields":{"title":"two"}})";

// The summary of a pull that failed as a whole: count is 0 and no note line comes before it. more
// is spliced in before the closing brace, so it must start with a comma.
std::string failedPull(const std::string& error, const std::string& more = "") {
  return R"({"req":3,"ok":false,"count":0,"hasMore":false,"incremental":false,"error":")" + error +
         R"(","message":"<string>")" + more + "}";
}

// The error belongs to the push as a whole, so failed stays empty instead of naming n3.
std::string failedPush(const std::string& error) {
  return R"({"req":3,"ok":false,"error":")" + error +
         R"(","message":"<string>","failed":[],"malformed":0,"malformedItems":[]})";
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FaultKeyCase. A failing row is then printed by its name.
void PrintTo(const FaultKeyCase& c, std::ostream* os) { *os << c.name; }

class FaultPlanOverTheWire : public ::testing::TestWithParam<FaultKeyCase> {};

TEST_P(FaultPlanOverTheWire, ReachesTheHostAsTheServiceOrANetworkWouldGiveIt) {
  const FaultKeyCase& c = GetParam();
  BackendEnv cloud(Backend::kWeb);
  HelperProcess helper({}, cloud.env());
  helper.write(std::string(kHello) + "\n");
  Map ready = nextReply(helper, 60s);
  ASSERT_EQ(*ready.find("ok"), Value(true)) << text(ready);
  helper.write(std::string(kSetUp) + "\n");
  Map pushed = nextReply(helper, 60s);
  ASSERT_EQ(*pushed.find("saved"), Value(2)) << text(pushed);

  // Must follow the set-up: a rule for modify written earlier would already hit the push of the
  // two notes.
  cloud.writeFaultPlan(c.plan);
  auto start = std::chrono::steady_clock::now();
  helper.write(c.request + "\n");
  // Reads exactly as many lines as the row lists. A pull of two notes takes three: one per note,
  // then the summary.
  for (const std::string& expected : c.replies) {
    Map reply = nextReply(helper, 60s);
    // The expected side goes first because it holds the placeholders, such as <time>. A mismatch
    // does not end the test, so the remaining lines are still read and compared.
    if (auto m = mismatch(Value(obj(expected)), Value(reply)))
      ADD_FAILURE() << *m << "\nthe helper wrote " << text(reply);
  }
  // Checked after the last reply, so it covers the whole answer. Rows that leave atLeast at 0 pass
  // in any case.
  EXPECT_GE(std::chrono::steady_clock::now() - start, c.atLeast);
  std::string rest;
  // Collects whatever the helper wrote beyond the listed replies, so a surplus line fails the row
  // too.
  EXPECT_EQ(helper.finish(&rest), 0);
  EXPECT_EQ(rest, "") << "lines the table does not expect";
}

// The rows show which failures stay with one record. A code on n2 gives an error line and count 1,
// while a missing asset on n1 gives an error line but still count 2; both pulls end with ok true.
// Codes 3 and 4 without a record fail the whole request: a pull reports network-failure, but a
// push reports ckerror-34, because the modify may have been applied before its answer was lost.
INSTANTIATE_TEST_SUITE_P(
    , FaultPlanOverTheWire,
    ::testing::ValuesIn(std::vector<FaultKeyCase>{
        {"accountStatus no account",
         R"({"accountStatus":3})",
         kHello,
         {R"({"req":1,"ok":false,"account":"noAccount","zoneReady":false,"helperVersion":"<string>",)"
          R"("backend":"web","signInURL":"<string>"})"}},
        {"code with message and retryAfter",
         R"({"rules":[{"op":"modify","code":7,"retryAfter":30,"message":"Slow down"}]})",
         kPush,
         {R"({"req":3,"ok":false,"error":"rate-limited","message":"Slow down",)"
          R"("retryAfterSeconds":30,"detail":"<any>","failed":[],"malformed":0,"malformedItems":[]})"}},
        {"code with record, domain and userInfo",
         R"({"rules":[{"op":"fetchChanges","record":"n2","code":11,"domain":"Elsewhere",)"
         R"("userInfo":{"hint":"x"}}]})",
         kPull,
         {kNoteOne, R"({"req":3,"kind":"error","name":"n2","error":"record-not-found"})",
          R"({"req":3,"ok":true,"count":1,"hasMore":false,"incremental":false})"}},
        {"code 3 on a pull: closed before any answer",
         R"({"rules":[{"op":"fetchChanges","code":3}]})",
         kPull,
         {failedPull("network-failure")}},
        {"code 3 on a push: the modify's answer is lost",
         R"({"rules":[{"op":"modify","code":3}]})",
         kPush,
         {failedPush("ckerror-34")}},
        {"code 4 on a pull: the answer cut off",
         R"({"rules":[{"op":"fetchChanges","code":4}]})",
         kPull,
         {failedPull("network-failure")}},
        {"code 4 on a push: the modify's answer is lost",
         R"({"rules":[{"op":"modify","code":4}]})",
         kPush,
         {failedPush("ckerror-34")}},
        {"moreComing: pages of one record, followed to the end",
         R"({"rules":[{"op":"fetchChanges","moreComing":true}]})",
         kPull,
         {kNoteOne, kNoteTwo,
          R"({"req":3,"ok":true,"count":2,"hasMore":false,"incremental":false})"}},
        {"assetFile missing: the download answers 404",
         R"({"rules":[{"op":"fetchChanges","record":"n1","assetFile":"missing"}]})",
         kPull,
         {R"({"req":3,"kind":"error","name":"n1","error":"asset-unreadable"})", kNoteTwo,
          R"({"req":3,"ok":true,"count":2,"hasMore":false,"incremental":false})"}},
        {"delayMs",
         R"({"rules":[{"op":"fetchChanges","delayMs":1500}]})",
         kPull,
         {kNoteOne, kNoteTwo,
          R"({"req":3,"ok":true,"count":2,"hasMore":false,"incremental":false})"},
         1500ms},
        {"httpStatus",
         R"({"rules":[{"op":"fetchChanges","httpStatus":502}]})",
         kPull,
         {failedPull("service-unavailable")}},
        {"drop",
         R"({"rules":[{"op":"fetchChanges","drop":true}]})",
         kPull,
         {failedPull("network-failure")}},
    }),
    CaseName());

}  // namespace
}  // namespace ck::testing
