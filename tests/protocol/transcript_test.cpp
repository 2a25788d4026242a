// The transcripts of tests/protocol/transcripts, replayed against the built
// helper on a local cloud of the test's own: every reply as written there,
// every request and reply within docs/protocol.schema.json, and
// docs/protocol.md showing each transcript as it is.
#include "protocol/transcript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>

#include "base/json_write.h"
#include "protocol/schema_subset.h"
#include "support/backend_env.h"
#include "support/file_contents.h"
#include "support/helper_process.h"
#include "support/json_line.h"

namespace ck::testing {
namespace {

using namespace std::chrono_literals;

const std::string kTranscripts = std::string(CK_SOURCE_DIR) + "/tests/protocol/transcripts";
const std::string kSchemaPath = std::string(CK_SOURCE_DIR) + "/docs/protocol.schema.json";
const std::string kReferencePath = std::string(CK_SOURCE_DIR) + "/docs/protocol.md";

// Read and parsed at the first call, then shared by all tests in the process.
const SchemaSubset& protocolSchema() {
  static const SchemaSubset schema(obj(contentsOf(kSchemaPath)));
  return schema;
}

// The helper of each device, started on first use and ended by "end".
class Devices {
 public:
  // Keeps references only, so the transcript and the cloud must outlive this object.
  Devices(const Transcript& transcript, const BackendEnv& cloud)
      : transcript_(transcript), cloud_(cloud) {}

  // Starts the helper if none is running for the device. Device "a" uses the cloud's environment
  // with an empty suffix, and "b" with "-b".
  HelperProcess& operator[](const std::string& device) {
    auto& helper = running_[device];
    if (!helper) {
      auto env = cloud_.env(device == "a" ? "" : "-" + device);
      // Applied after the cloud's own settings, so a transcript's value replaces one of the same
      // name.
      for (const auto& [name, value] : transcript_.env) env[name] = value;
      helper = std::make_unique<HelperProcess>(transcript_.args, env);
    }
    return *helper;
  }

  // Ends the device's helper; its exit status, and what it wrote meanwhile.
  int end(const std::string& device, std::string* rest) {
    // Goes through the operator above, so ending a device that has no helper running starts one
    // first and then ends it.
    int status = (*this)[device].finish(rest, 30s);
    // Dropping the entry makes the next step for this device start a fresh process.
    running_.erase(device);
    return status;
  }

  // Returns a copy of the names, because the caller ends helpers while looping over them and each
  // end erases from the map.
  std::vector<std::string> running() const {
    std::vector<std::string> names;
    for (const auto& entry : running_) names.push_back(entry.first);
    return names;
  }

 private:
  const Transcript& transcript_;
  const BackendEnv& cloud_;
  std::map<std::string, std::unique_ptr<HelperProcess>> running_;
};

// The device is part of the key because two devices may use the same req. The value goes through
// text(), so a req need not be a number.
std::string reqKey(const std::string& device, const Value& req) {
  return device + " " + text(Map{{"req", req}});
}

class TranscriptReplay : public ::testing::TestWithParam<std::string> {
 protected:
  // Checks a line the helper wrote against the schema of the command it answers.
  void checkSchema(const std::string& device, const Map& reply, size_t line) {
    // The general definition serves lines without a req and those whose req was not recorded by a
    // send.
    std::string definition = "output";
    if (const Value* req = reply.find("req")) {
      auto cmd = commands_.find(reqKey(device, *req));
      if (cmd != commands_.end()) definition = cmd->second;
    }
    if (auto failure = protocolSchema().check(Value(reply), definition))
      ADD_FAILURE() << "line " << line << ": " << text(reply) << "\n" << *failure;
  }

  // Checks the request, notes which definition its replies must meet, and only then writes it.
  void send(const TranscriptStep& step, HelperProcess& helper) {
    const Map& request = step.value.asMap();
    auto failure = protocolSchema().check(step.value, "request");
    // A step marked wrong must fail the schema, so the mark cannot linger on a request that has
    // become valid. The request is sent in either case, since the helper's answer to it is part of
    // the transcript.
    if (step.wrong) {
      EXPECT_TRUE(failure) << "line " << step.line << " is marked wrong but the schema takes it";
    } else if (failure) {
      ADD_FAILURE() << "line " << step.line << ": " << *failure;
    }
    const Value* cmd = request.find("cmd");
    const Value* req = request.find("req");
    if (req != nullptr) {
      // regex_match needs the whole string to fit, so "pull" leads to "pullOutput", while "Pull"
      // or "pulls" falls back to "output".
      bool known = cmd && cmd->isString() &&
                   std::regex_match(cmd->asString(), std::regex("hello|pull|push|reset"));
      // A req used again on the same device takes the definition of its latest request.
      commands_[reqKey(step.device, *req)] = known ? cmd->asString() + "Output" : "output";
    }
    helper.write(*writeJson(request) + "\n");
  }

  // Reads as many lines as the step lists and uses up one entry for each, so two equal replies
  // need two entries.
  void expectInAnyOrder(const TranscriptStep& step, HelperProcess& helper) {
    List expected = step.value.asList();
    for (size_t n = expected.size(); n > 0; --n) {
      Map reply = nextReply(helper, 60s);
      checkSchema(step.device, reply, step.line);
      // Takes the first entry that fits. Where an exact entry and one with placeholders could both
      // match a reply, list the exact one first, or the loose one may be used up too early.
      auto match = std::find_if(expected.begin(), expected.end(),
                                [&](const Value& e) { return !mismatch(e, Value(reply)); });
      if (match == expected.end()) {
        ADD_FAILURE() << "line " << step.line << ": unexpected " << text(reply);
        // Stops at the first reply that fits nothing; lines not yet read are left to the following
        // steps.
        return;
      }
      expected.erase(match);
    }
  }

  // Maps a device and req to the schema definition for its replies. GoogleTest builds a new
  // fixture for each test, so nothing carries over between transcripts.
  std::map<std::string, std::string> commands_;
};

TEST_P(TranscriptReplay, HelperAnswersAsWritten) {
  const Transcript transcript =
      parseTranscript(contentsOf(kTranscripts + "/" + GetParam() + ".jsonl"));
  BackendEnv cloud(Backend::kLocal);
  // Declared after the transcript and the cloud, and so destroyed before them, while its
  // references still hold.
  Devices devices(transcript, cloud);
  using Kind = TranscriptStep::Kind;
  for (const TranscriptStep& step : transcript.steps) {
    SCOPED_TRACE("line " + std::to_string(step.line));
    switch (step.kind) {
      case Kind::kSend:
        send(step, devices[step.device]);
        break;
      case Kind::kSendText:
        devices[step.device].write(step.value.asString() + "\n");
        break;
      case Kind::kExpect: {
        Map reply = nextReply(devices[step.device], 60s);
        // Checked apart from the comparison below: a placeholder such as "<any>" would accept a
        // value the schema does not allow.
        checkSchema(step.device, reply, step.line);
        if (auto m = mismatch(step.value, Value(reply)))
          ADD_FAILURE() << *m << "\nthe helper wrote " << text(reply);
        break;
      }
      case Kind::kAnyOrder:
        expectInAnyOrder(step, devices[step.device]);
        break;
      case Kind::kFaults:
        // A null plan takes the file away. remove() does not mind a file that is not there, so a
        // transcript may clear faults it never set.
        if (step.value.isNull()) {
          std::filesystem::remove(cloud.faultPlanPath());
        } else {
          cloud.writeFaultPlan(*writeJson(step.value.asMap()));
        }
        break;
      case Kind::kEnd: {
        std::string rest;
        EXPECT_EQ(devices.end(step.device, &rest), step.value.asMap().find("status")->asInt());
        // The output left at the end is compared too, so a reply no step asked for fails here
        // instead of going unnoticed.
        EXPECT_EQ(rest, "") << "lines the transcript does not expect";
        break;
      }
    }
    // A fatal failure inside a called function returns from that function alone, so the loop has
    // to look for it. Failures from EXPECT and ADD_FAILURE are not fatal, and the replay goes on
    // after them.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Helpers the transcript did not end itself must still exit with 0 and have nothing more to say.
  for (const std::string& device : devices.running()) {
    std::string rest;
    EXPECT_EQ(devices.end(device, &rest), 0);
    EXPECT_EQ(rest, "") << "device " << device << " wrote lines the transcript does not expect";
  }
}

// The directory is listed when GoogleTest registers the tests, so a new transcript file becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(, TranscriptReplay, ::testing::ValuesIn(transcriptNames(kTranscripts)),
                         [](const ::testing::TestParamInfo<std::string>& row) {
                           // Test names may hold only letters, digits and underscores, so
                           // "two-devices" would become "two_devices". Names must stay distinct
                           // after this change.
                           return std::regex_replace(row.param, std::regex("[^A-Za-z0-9]"), "_");
                         });

// docs/protocol.md shows each transcript, under "<!-- transcript: NAME -->",
// in a jsonl block that holds the file's text exactly.
TEST(TranscriptReference, ShowsEveryTranscriptAsItIs) {
  const std::string reference = contentsOf(kReferencePath);
  const std::string marker = "<!-- transcript: ", open = " -->\n```jsonl\n", close = "```";
  std::map<std::string, std::string> shown;
  for (size_t at = reference.find(marker); at != std::string::npos;
       at = reference.find(marker, at + 1)) {
    size_t nameStart = at + marker.size();
    size_t nameEnd = reference.find(open, nameStart);
    // Searching on from a failed find would add to npos and wrap around, so the failure is passed
    // along to the assertion below.
    size_t end =
        nameEnd == std::string::npos ? nameEnd : reference.find(close, nameEnd + open.size());
    ASSERT_NE(end, std::string::npos) << "an unfinished transcript block at byte " << at;
    // The text kept runs from just after the opening fence line to just before the closing fence,
    // so it includes the last line feed, as the file does.
    shown[reference.substr(nameStart, nameEnd - nameStart)] =
        reference.substr(nameEnd + open.size(), end - nameEnd - open.size());
  }
  for (const std::string& name : transcriptNames(kTranscripts)) {
    auto found = shown.find(name);
    if (found == shown.end()) {
      ADD_FAILURE() << "docs/protocol.md does not show the transcript " << name;
      continue;
    }
    EXPECT_EQ(found->second, contentsOf(kTranscripts + "/" + name + ".jsonl"))
        << "docs/protocol.md shows " << name << " otherwise than its file";
    // Each transcript found is taken out, which leaves in the map just the blocks that have no
    // file.
    shown.erase(found);
  }
  for (const auto& entry : shown)
    ADD_FAILURE() << "docs/protocol.md shows a transcript with no file: " << entry.first;
}

// The schema turns away the mistakes hosts make, and takes what the helper
// writes. Each row: a definition, a message, whether it belongs there.
struct SchemaCase {
  const char* definition;
  const char* json;
  bool valid;
};

TEST(ProtocolSchema, TellsRightFromWrong) {
  const SchemaCase cases[] = {
      {"request", R"({"cmd":"push","req":1,"notes":[{"name":"a","fields":{"t":"x","n":2}}]})",
       true},
      {"request", R"({"cmd":"push","note":[{"name":"a","fields":{}}]})", false},
      {"request", R"({"cmd":"push","notes":{"name":"a","fields":{}}})", false},
      {"request", R"({"cmd":"push","notes":[{"name":"a","fields":{}},1]})", false},
      {"request", R"({"cmd":"push","notes":[{"name":"","fields":{}}]})", false},
      {"request", R"({"cmd":"push","notes":[{"name":"a"}]})", false},
      {"request", R"({"cmd":"push","docs":[{"name":"a","fields":{},"contentAsset":"x"}]})", false},
      {"request", R"({"cmd":"push","delete":["a",2]})", false},
      {"request", R"({"cmd":"reset","confirm":1})", true},
      {"request", R"({"cmd":"reset"})", false},
      {"request", R"({"cmd":"pull","dropToken":"yes"})", false},
      {"request", R"({"cmd":"Hello"})", false},
      {"helloOutput", R"({"req":1,"ok":true,"account":"available","zoneReady":true,
                          "container":"c","zone":"z"})",
       true},
      {"helloOutput", R"({"req":1,"ok":true,"account":"available","zoneReady":true,
                          "container":"c","zone":"z","extra":1})",
       false},
      {"helloOutput", R"({"ok":false,"account":"noAccount","zoneReady":false,"signInURL":"u"})",
       true},
      {"pullOutput", R"({"req":1,"ok":true,"count":2.5,"hasMore":false,"incremental":true})",
       false},
      {"pullOutput", R"({"req":1,"ok":false,"count":0,"hasMore":false,"incremental":true,
                         "error":"change-token-expired","message":"m","retryAfterSeconds":1.5})",
       true},
      {"pullOutput", R"({"req":1,"kind":"note","name":"n","fields":{"a":[1]}})", false},
      {"pushOutput", R"({"req":1,"ok":false,"error":"ckerror-12","message":"m","failed":[],
                         "malformed":0})",
       true},
      {"pushOutput", R"({"req":1,"ok":false,"error":"Rate Limited","message":"m","failed":[],
                         "malformed":0})",
       false},
      {"pushOutput", R"({"req":1,"ok":false,"saved":0,"deleted":1,"failed":[{"name":"n",
                         "reason":"internal-error","op":"save"}],"malformed":0})",
       false},
      {"resetOutput", R"({"req":1,"ok":false,"error":"confirm-required"})", true},
      {"output", R"({"ok":false,"error":"bad-json"})", true},
      {"output", R"({"req":3,"ok":false,"error":"bad-json"})", false},
  };
  // The check returns a failure or nothing, so !failure means the message was accepted. A row
  // fails when the schema is too strict as well as when it is too lax.
  for (const SchemaCase& c : cases) {
    auto failure = protocolSchema().check(Value(obj(c.json)), c.definition);
    EXPECT_EQ(!failure, c.valid) << c.definition << " " << c.json << "\n" << failure.value_or("");
  }
}

// The value is a string, so "type" alone would accept it; the failure has to come from "format".
// Were unknown keywords skipped, a rule added to the schema with one of them would seem to be
// enforced and check nothing.
TEST(ProtocolSchema, RefusesKeywordsOutsideTheSubset) {
  SchemaSubset schema(obj(R"({"$defs":{"x":{"type":"string","format":"date-time"}}})"));
  EXPECT_TRUE(schema.check(Value("2026-01-01"), "x"));
}

}  // namespace
}  // namespace ck::testing
