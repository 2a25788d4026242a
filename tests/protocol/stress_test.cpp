// Many requests in flight at once on one helper: overlapping pulls and pushes
// on several containers and zones, with overrides changing between them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/backend_env.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

struct Pair {
  std::string container, zone;
};

std::string request(const Pair& p, const std::string& cmd, int req, const std::string& rest = "") {
  return "{\"cmd\":\"" + cmd + "\",\"container\":\"" + p.container + "\",\"zone\":\"" + p.zone +
         "\",\"req\":" + std::to_string(req) + rest + "}\n";
}

std::string pushOf(const Pair& p, int req) {
  std::string notes;
  for (int i = 0; i < 5; ++i) {
    if (i) notes += ",";
    std::string name = "n" + std::to_string(req) + "-" + std::to_string(i);
    notes += "{\"name\":\"" + name + "\",\"fields\":{\"title\":\"" + name + "\"}" +
             (i % 2 ? ",\"contentAsset\":\"" + std::string(3000, 'a' + i) + "\"" : "") + "}";
  }
  return request(p, "push", req, ",\"notes\":[" + notes + "]");
}

// Reads until every request in `expected` has its one concluding reply.
std::map<int, Map> collectConclusions(HelperProcess& helper, const std::set<int>& expected) {
  std::map<int, Map> concluded;
  while (concluded.size() < expected.size()) {
    auto line = helper.readLine(std::chrono::seconds(60));
    if (!line) {
      ADD_FAILURE() << "only " << concluded.size() << " of " << expected.size() << " concluded";
      break;
    }
    auto message = parseLine(*line);
    if (!message) {
      ADD_FAILURE() << "not one whole JSON object: " << line->substr(0, 200);
      continue;
    }
    const Value* req = message->find("req");
    if (!req || !req->isInt() || !expected.count(static_cast<int>(req->asInt()))) {
      ADD_FAILURE() << "line without a known req: " << *line;
      continue;
    }
    if (!message->contains("ok")) continue;  // a streamed event
    int id = static_cast<int>(req->asInt());
    EXPECT_FALSE(concluded.count(id)) << "second conclusion for req " << id;
    concluded[id] = *message;
  }
  return concluded;
}

class Stress : public ::testing::TestWithParam<Backend> {};

TEST_P(Stress, EveryRequestConcludesOnceAndTokensStayWithTheirPair) {
  BackendEnv cloud(GetParam());
  HelperProcess helper({}, cloud.env());
  const std::vector<Pair> pairs = {
      {"iCloud.one", "A"}, {"iCloud.one", "B"}, {"iCloud.two", "A"}, {"iCloud.two", "B"}};

  // One hello at a time: a hello saves the zone that is current when its save runs.
  int req = 0;
  for (const auto& p : pairs) {
    helper.write(request(p, "hello", ++req));
    for (auto& [id, reply] : collectConclusions(helper, {req}))
      EXPECT_EQ(*reply.find("ok"), Value(true)) << text(reply);
  }

  // Everything at once: pushes and pulls interleaved across all four pairs.
  std::string burst;
  std::set<int> burstReqs;
  std::map<int, std::string> kinds;
  for (int round = 0; round < 10; ++round) {
    for (const auto& p : pairs) {
      burst += pushOf(p, ++req);
      kinds[req] = "push";
      burstReqs.insert(req);
      burst += request(p, "pull", ++req);
      kinds[req] = "pull";
      burstReqs.insert(req);
    }
  }
  helper.write(burst);
  for (auto& [id, reply] : collectConclusions(helper, burstReqs)) {
    EXPECT_EQ(*reply.find("ok"), Value(true)) << kinds[id] << " " << text(reply);
    if (kinds[id] == "push") {
      EXPECT_EQ(*reply.find("saved"), Value(5)) << id;
    }
  }

  // A pull on each pair now starts from that pair's own token: a token of
  // another zone would be refused as expired.
  std::string check;
  std::set<int> checkReqs;
  for (const auto& p : pairs) {
    check += request(p, "pull", ++req);
    checkReqs.insert(req);
  }
  helper.write(check);
  for (auto& [id, reply] : collectConclusions(helper, checkReqs)) {
    EXPECT_EQ(*reply.find("ok"), Value(true)) << id;
    EXPECT_EQ(*reply.find("incremental"), Value(true)) << id;
  }
  // Nothing more: a second conclusion arriving after the last first one shows here.
  std::string rest;
  EXPECT_EQ(helper.finish(&rest), 0);
  EXPECT_EQ(rest, "");
}

INSTANTIATE_TEST_SUITE_P(, Stress, kBothBackends, BackendRowName());

}  // namespace
}  // namespace ck::testing
