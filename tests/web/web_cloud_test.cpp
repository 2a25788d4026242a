// The web backend's cloud service against local-cloud-server: account
// status, zones, and records pushed and pulled back through the wire.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "cloud/web/auth_token_file.h"
#include "web_cloud_fixture.h"

namespace ck::cloud::web::testing {
namespace {

using AccountReply = std::pair<int64_t, std::optional<Error>>;

// Blocks until the callback has run, which is what keeps the captured reference to the local
// promise valid. A service that never answered would hang the test here.
AccountReply accountStatusOf(Container& container) {
  std::promise<AccountReply> reply;
  container.accountStatus([&](int64_t status, std::optional<Error> error) {
    reply.set_value({status, std::move(error)});
  });
  return reply.get_future().get();
}

std::string contentOf(const std::string& path) {
  // A file that cannot be opened yields an empty string rather than an error, so tests that need
  // the file to exist also check that the content is not empty.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Record note(const std::string& name, const std::string& title) {
  Record record("Note", RecordID{name, ZoneID{"Notes"}});
  record.set("title", title);
  return record;
}

// The pointer leads into the caller's vector and holds only as long as that vector is neither
// changed nor destroyed. It is null when no record has the name.
const Record* findRecord(const std::vector<Record>& records, const std::string& name) {
  for (const Record& record : records)
    if (record.recordID().recordName == name) return &record;
  return nullptr;
}

// `count` notes named `prefix` and a number.
std::vector<Record> notesNamed(const std::string& prefix, int count) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) records.push_back(note(prefix + std::to_string(i), "x"));
  return records;
}

class WebCloudTest : public WebCloudFixture {
 protected:
  // The server again, with tokens that stop working once their successor is out.
  void restartWithSingleUseTokens() {
    // Call this before the first service(): cloudOptions() reads the server's URL at the moment
    // the options are made, and a service that is already held is not rebuilt.
    stopServer();
    server::ServerOptions singleUse = options();
    singleUse.rotation = server::TokenRotation::kSingleUse;
    startServer(std::move(singleUse));
  }
};

TEST_F(WebCloudTest, AccountStatusTellsASignedInUserFromOneWhoMustSignIn) {
  struct Case {
    const char* name;
    std::optional<std::string> startingToken;
    int64_t status;
    bool signInURL;
  };
  const Case cases[] = {
      {"signed in", std::string(kUserToken), kAvailable, false},
      {"no token", std::nullopt, kNoAccount, true},
      {"a token the service does not know", std::string("stale"), kNoAccount, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty state directory and a new service. Otherwise the token kept by the
    // signed-in case would still be there for the next two, which expect no account.
    // cloudOptions() creates the directory again.
    std::filesystem::remove_all(stateDir_);
    service_.reset();
    service(cloudOptions(c.startingToken));
    AccountReply reply = accountStatusOf(container());
    // The message after << is evaluated only when the check fails, that is, when there is an error
    // to dereference. The same holds for the other checks here that print an optional error.
    EXPECT_FALSE(reply.second) << reply.second->localizedDescription;
    EXPECT_EQ(reply.first, c.status);
    std::optional<std::string> url = container().signInURL();
    EXPECT_EQ(url.has_value(), c.signInURL);
    if (url) {
      // rfind() with position 0 can match only at the very start, so this asks whether the sign-in
      // URL begins with the server's address.
      EXPECT_EQ(url->rfind(server_->baseURL(), 0), 0u) << *url;
    }
  }
}

// A token reaches the file only once the service has taken it; the starting
// token is tried when the kept one is refused. Steps in order, on one state
// directory, each with a fresh service.
TEST_F(WebCloudTest, OnlyATokenTheServiceTookIsKept) {
  const std::string path = stateDir_ + "/" + authTokenFileName(container_, "development");
  struct Step {
    const char* name;
    const char* fileBefore;  // written first, unless null
    std::optional<std::string> startingToken;
    int64_t status;
    const char* fileAfter;  // null: no file; "*": a token other than a refused one
  };
  // The order matters, as each step inherits the file of the one before. The second step leaves a
  // working token behind, which is why the third is available although it starts from garbage. The
  // last two show that a refused token already in the file is left there unchanged, newline
  // included, when nothing better turns up.
  const Step steps[] = {
      {"a refused start", nullptr, std::string("garbage"), kNoAccount, nullptr},
      {"then the right one", nullptr, std::string(kUserToken), kAvailable, "*"},
      {"a refused start beside a good kept one", nullptr, std::string("garbage"), kAvailable, "*"},
      {"a refused kept one and a good start", "stale\n", std::string(kUserToken), kAvailable, "*"},
      {"a refused kept one alone", "stale\n", std::nullopt, kNoAccount, "stale\n"},
      {"both refused", "stale\n", std::string("garbage"), kNoAccount, "stale\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    service_.reset();
    if (step.fileBefore) {
      std::filesystem::create_directories(stateDir_);
      // The stream is a temporary that closes at the end of this statement, so the bytes are in
      // the file before the service below is made.
      std::ofstream(path) << step.fileBefore;
    }
    service(cloudOptions(step.startingToken));
    AccountReply reply = accountStatusOf(container());
    EXPECT_FALSE(reply.second);
    EXPECT_EQ(reply.first, step.status);
    if (!step.fileAfter) {
      EXPECT_FALSE(std::filesystem::exists(path));
    } else if (std::string(step.fileAfter) == "*") {
      // The exact token is not known to the test, so it checks that there is one and that it
      // contains neither of the refused texts.
      std::string kept = contentOf(path);
      EXPECT_FALSE(kept.empty());
      EXPECT_EQ(kept.find("garbage"), std::string::npos);
      EXPECT_EQ(kept.find("stale"), std::string::npos);
    } else {
      EXPECT_EQ(contentOf(path), step.fileAfter);
    }
  }
}

TEST_F(WebCloudTest, TheStartingTokenReachesTheFileAndEachRotationReplacesIt) {
  // With single-use tokens a client that kept sending its starting token would be refused after
  // the first call, so three available answers in a row show that each new token was picked up.
  restartWithSingleUseTokens();
  service();
  // Single-use tokens: each call works only with the token the last one handed out.
  for (int call = 0; call < 3; ++call) {
    AccountReply reply = accountStatusOf(container());
    EXPECT_FALSE(reply.second);
    EXPECT_EQ(reply.first, kAvailable) << "call " << call;
  }
  std::string path = stateDir_ + "/" + authTokenFileName(container_, "development");
  std::string kept = contentOf(path);
  EXPECT_FALSE(kept.empty());
  // The file holds the token and a newline. Finding the starting token here would mean that a
  // used-up token had been kept.
  EXPECT_NE(kept, std::string(kUserToken) + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask leaves only the permission bits of the mode: the owner may read and write, and nobody
  // else may do anything.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(WebCloudTest, WithoutAnApiTokenEveryCallFailsClearlyAndNothingIsSent) {
  WebCloudOptions options = cloudOptions();
  // Only the API token is taken away; the user token stays, so the failures below come from the
  // missing API token alone.
  options.settings.apiToken.clear();
  service(std::move(options));
  AccountReply reply = accountStatusOf(container());
  ASSERT_TRUE(reply.second);
  EXPECT_EQ(reply.second->code, kMissingEntitlement);
  ZoneOutcome zone = awaitSaveZone(database(), this->zone());
  ASSERT_FALSE(zone.ok());
  EXPECT_EQ(zone.failure->code, kMissingEntitlement);
  ModifyEvents pushed = modify({note("a", "x")});
  ASSERT_TRUE(pushed.final);
  EXPECT_EQ(pushed.final->code, kMissingEntitlement);
  // The operation fails as a whole: the record gets no callback of its own, only the final one
  // comes.
  EXPECT_EQ(pushed.order, std::vector<std::string>{"final"});
  // Nothing reached the server: the zone does not exist there.
  service_.reset();
  // With the complete options again, this service can ask the server what it holds. A zone that
  // had been saved by the calls above would now be found.
  service();
  FetchEvents fetched = fetch();
  // The alternative is checked first because std::get throws when the result holds the other one.
  ASSERT_TRUE(fetched.zone && std::holds_alternative<Error>(*fetched.zone));
  EXPECT_EQ(std::get<Error>(*fetched.zone).code, kZoneNotFound);
}

TEST_F(WebCloudTest, AZoneSavesTwiceAndDeletes) {
  saveZone();
  ModifyEvents pushed = modify({note("a", "kept")});
  ASSERT_FALSE(pushed.final);
  saveZone();  // the existing zone and its record stay
  EXPECT_EQ(fetch().records.size(), 1u);
  ZoneOutcome deleted = awaitDeleteZone(database(), zone());
  ASSERT_TRUE(deleted.ok()) << deleted.failure->localizedDescription;
  FetchEvents after = fetch();
  ASSERT_TRUE(after.zone && std::holds_alternative<Error>(*after.zone));
  EXPECT_EQ(std::get<Error>(*after.zone).code, kZoneNotFound);
  ASSERT_TRUE(after.final);
  // The cause, a missing zone, is reported to the zone callback, while the final callback says
  // only that part of the operation failed.
  EXPECT_EQ(after.final->code, kPartialFailure);
}

TEST_F(WebCloudTest, NotesPushedComeBackExactlyWithTheirAssetBytes) {
  saveZone();
  std::string assetPath = dir_.file("attachment.bin");
  std::string assetBytes(1 << 20, '\0');
  // The product alone would repeat every 256 bytes; the i / 251 term shifts the pattern as it
  // goes. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1, so a block that is repeated,
  // dropped or swapped shows up in the comparison.
  for (size_t i = 0; i < assetBytes.size(); ++i)
    assetBytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  std::ofstream(assetPath, std::ios::binary) << assetBytes;

  Record full("Note", RecordID{"full", zone()});
  full.set("title", std::string("Grüße \"quoted\"\n"));
  // This is -(2^53 + 1), which a double cannot hold. A value that passed through one anywhere on
  // the way would come back as -9007199254740992.
  full.set("count", int64_t{-9007199254740993});
  // 0.1 has no exact binary form, so the text on the wire must carry enough digits to give the
  // same double back.
  full.set("ratio", 0.1);
  full.set("when", Date{1700000000.125});
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end. The nine bytes are the three escapes, a space and the word.
  full.set("raw", Bytes{std::string("\0\xff\x01 bytes", 9)});
  full.set("file", AssetUpload{assetPath});
  Record small = note("small", "second");
  small.set("gone", std::string("soon"));
  ModifyEvents pushed = modify({full, small});
  ASSERT_FALSE(pushed.final) << pushed.final->localizedDescription;
  ASSERT_EQ(pushed.saved.size(), 2u);
  EXPECT_TRUE(pushed.saved[0].modificationDate);

  // A field cleared on the record is cleared on the server.
  Record cleared("Note", RecordID{"small", zone()});
  cleared.clear("gone");
  ASSERT_FALSE(modify({cleared}).final);

  std::string downloadedPath;
  FetchEvents fetched = fetch(std::nullopt, [&](const Record& record) {
    const FieldValue* file = record.get("file");
    // The small record has no file, so the callback leaves it alone.
    if (!file) return;
    const auto& download = std::get<AssetDownload>(*file);
    // In this lambda ASSERT leaves only the lambda. The test itself goes on, which is why the path
    // is checked again after the fetch.
    ASSERT_TRUE(download.localCopy);
    downloadedPath = *download.localCopy;
    EXPECT_EQ(contentOf(downloadedPath), assetBytes);
    struct stat info {};
    ASSERT_EQ(::stat(downloadedPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(downloadedPath.rfind(temporaryDir_ + "/", 0), 0u);
  });
  ASSERT_FALSE(fetched.final) << fetched.final->localizedDescription;
  ASSERT_EQ(fetched.records.size(), 2u);
  const Record* back = findRecord(fetched.records, "full");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recordType(), "Note");
  // The file is left out because it goes up as an AssetUpload and comes back as an AssetDownload;
  // its bytes were compared in the callback.
  for (const char* key : {"title", "count", "ratio", "when", "raw"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(back->get(key));
    EXPECT_EQ(*back->get(key), *full.get(key));
  }
  EXPECT_TRUE(back->modificationDate);
  // Without this check the next one could pass for nothing: an empty path does not exist either.
  EXPECT_FALSE(downloadedPath.empty());
  EXPECT_FALSE(std::filesystem::exists(downloadedPath));  // removed after the callback
  const Record* second = findRecord(fetched.records, "small");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get("gone"), nullptr);
  ASSERT_TRUE(fetched.zone && std::holds_alternative<ZoneFetchSuccess>(*fetched.zone));
  EXPECT_FALSE(std::get<ZoneFetchSuccess>(*fetched.zone).serverChangeToken.bytes.empty());
}

TEST_F(WebCloudTest, AnIncrementalFetchAfterADeleteGivesTheTombstone) {
  saveZone();
  ASSERT_FALSE(modify({note("a", "1"), note("b", "2")}).final);
  FetchEvents first = fetch();
  ASSERT_TRUE(first.zone && std::holds_alternative<ZoneFetchSuccess>(*first.zone));
  // This token marks the state before the deletion. A fetch from it reports what changed since, so
  // the unchanged b must not appear again below.
  ServerChangeToken token = std::get<ZoneFetchSuccess>(*first.zone).serverChangeToken;

  ModifyEvents removed = modify({}, {RecordID{"a", zone()}});
  ASSERT_FALSE(removed.final);
  EXPECT_EQ(removed.order, (std::vector<std::string>{"deleted:a", "final"}));
  FetchEvents next = fetch(token);
  ASSERT_FALSE(next.final);
  EXPECT_EQ(next.deleted, std::vector<std::string>{"a"});
  EXPECT_TRUE(next.records.empty());
}

TEST_F(WebCloudTest, AFullFetchReadsEveryPage) {
  saveZone();
  // Three pushes, because one operation takes at most 400 items. The names run on across them,
  // from n0 to n449 (2 * 150 + 149); a repeated name would overwrite a record and spoil the count.
  for (int batch = 0; batch < 3; ++batch) {
    std::vector<Record> records;
    for (int i = 0; i < 150; ++i)
      records.push_back(note("n" + std::to_string(batch * 150 + i), "page test"));
    ModifyEvents pushed = modify(std::move(records));
    ASSERT_FALSE(pushed.final) << pushed.final->localizedDescription;
    ASSERT_EQ(pushed.saved.size(), 150u);
  }
  FetchEvents fetched = fetch();
  ASSERT_FALSE(fetched.final);
  EXPECT_EQ(fetched.records.size(), 450u);
  EXPECT_EQ(fetched.order.back(), "final");
}

// Requests overlap only where the token allows: with tokens that stop
// working once their successor is out, pushes of two requests (the second
// with a file to upload first, from an upload or a local copy, or without)
// and a fetch of several pages all go through.
TEST_F(WebCloudTest, SingleUseTokensCarryPushesOfSeveralRequestsAndAPagedFetch) {
  restartWithSingleUseTokens();
  saveZone();
  std::string assetPath = dir_.file("late.bin");
  std::ofstream(assetPath, std::ios::binary) << "bytes of the last note";
  struct Case {
    const char* prefix;
    std::optional<FieldValue> lastFile;
  };
  const Case cases[] = {
      {"none", std::nullopt},
      {"upload", FieldValue(AssetUpload{assetPath})},
      {"copy", FieldValue(AssetDownload{assetPath})},  // a fetched file saved again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::vector<Record> records = notesNamed(c.prefix, 250);
    // The file sits on the last of 250 records so that it falls into the second request, whose
    // upload has to happen while the token is passed from one request to the next.
    if (c.lastFile) records.back().set("file", *c.lastFile);
    ModifyEvents pushed = modify(std::move(records));
    ASSERT_FALSE(pushed.final) << pushed.final->localizedDescription;
    EXPECT_EQ(pushed.saved.size(), 250u);
  }
  FetchEvents fetched = fetch();
  ASSERT_FALSE(fetched.final) << fetched.final->localizedDescription;
  // Three cases of 250 records, kept apart by their prefixes.
  EXPECT_EQ(fetched.records.size(), 750u);
}

// A pull and pushes run at the same time, by one helper or by two on one
// state directory, share one token: with tokens that stop working once their
// successor is out, their requests take turns and none is refused.
TEST_F(WebCloudTest, SingleUseTokensCarryAPullAndPushesAtOnce) {
  restartWithSingleUseTokens();
  saveZone();
  for (int batch = 0; batch < 3; ++batch) {  // pages enough for the pull to take a while
    ModifyEvents seeded = modify(notesNamed("seed" + std::to_string(batch) + "-", 400));
    ASSERT_FALSE(seeded.final) << seeded.final->localizedDescription;
  }
  for (bool anotherHelper : {false, true}) {
    SCOPED_TRACE(anotherHelper ? "the pull by another helper" : "one helper");
    std::unique_ptr<CloudService> other =
        anotherHelper ? makeWebCloudService(cloudOptions()) : nullptr;
    // The database is looked up here, on the test's own thread, so the pulling thread never
    // touches service_.
    Database& puller =
        other ? *other->containerWithIdentifier(container_)->privateCloudDatabase() : database();
    FetchEvents fetched;
    // Nothing between here and join() may leave the scope early, because destroying a std::thread
    // that is still joinable ends the program. fetched belongs to that thread until the join.
    std::thread pull([&] { fetched = fetchFrom(puller); });
    std::vector<ModifyEvents> pushes;
    for (int push = 0; push < 4; ++push)
      pushes.push_back(modify(notesNamed("late" + std::to_string(push) + "-", 250)));
    pull.join();
    EXPECT_FALSE(fetched.final) << fetched.final->localizedDescription;
    // Only the 3 * 400 seeded records are certain to be there when the pull starts. How many of
    // the pushed ones it also sees depends on timing, so this is a lower bound.
    EXPECT_GE(fetched.records.size(), 1200u);
    for (const ModifyEvents& pushed : pushes) {
      EXPECT_FALSE(pushed.final) << pushed.final->localizedDescription;
      EXPECT_EQ(pushed.saved.size(), 250u);
    }
  }
}

TEST_F(WebCloudTest, ATokenTheServiceRefusesIsChangeTokenExpired) {
  saveZone();
  FetchEvents fetched = fetch(ServerChangeToken{"not-a-token-of-this-zone"});
  ASSERT_TRUE(fetched.zone && std::holds_alternative<Error>(*fetched.zone));
  EXPECT_EQ(std::get<Error>(*fetched.zone).code, kChangeTokenExpired);
  // The refusal is told through the zone callback, and no record is reported before it.
  EXPECT_EQ(fetched.order, (std::vector<std::string>{"zone", "final"}));
}

TEST_F(WebCloudTest, APerRecordFaultFailsThatRecordAlone) {
  saveZone();
  writeFaults(R"({"rules": [{"op": "modify", "record": "b", "code": 14}]})");
  ModifyEvents pushed = modify({note("a", "1"), note("b", "2"), note("c", "3")}, {});
  expectOnlyItemFailed(pushed.final, pushed.itemErrors, "b", kServerRecordChanged);
  // Repeated because the ASSERT inside the helper above does not stop this test, and the next line
  // dereferences the error.
  ASSERT_TRUE(pushed.final);
  const Value* partial = pushed.final->userInfo.find(kPartialErrorsKey);
  ASSERT_TRUE(partial && partial->isMap());
  EXPECT_TRUE(partial->asMap().contains("b"));
  EXPECT_EQ(partial->asMap().size(), 1u);
  EXPECT_EQ(pushed.saved.size(), 2u);

  writeFaults(R"({"rules": [{"op": "fetchChanges", "record": "c", "code": 11}]})");
  FetchEvents fetched = fetch();
  expectOnlyItemFailed(fetched.final, fetched.recordErrors, "c", kUnknownItem);
  // The first push left a and c on the server; c is made to fail here, so a alone arrives.
  EXPECT_EQ(fetched.records.size(), 1u);
}

TEST_F(WebCloudTest, AFieldWithNoWireFormFailsThatRecordAlone) {
  saveZone();
  struct Unsendable {
    const char* name;
    FieldValue value;
  };
  // JSON has no way to write an infinite number. Each bad record is placed between two good ones,
  // which shows that it stops neither the record before it nor the one after it.
  const Unsendable cases[] = {
      {"not-finite", std::numeric_limits<double>::infinity()},
      {"beyond-timestamps", Date{1e17}},
      {"kept-by-name", OtherField{"a reference"}},
  };
  for (const auto& c : cases) {
    Record bad = note(c.name, "never sent");
    bad.set("odd", c.value);
    ModifyEvents pushed = modify({note("before", "1"), bad, note("after", "2")});
    expectOnlyItemFailed(pushed.final, pushed.itemErrors, c.name, kInvalidArguments);
    EXPECT_EQ(pushed.saved.size(), 2u) << c.name;
  }
  FetchEvents fetched = fetch();
  // The three rounds save the same two names, each overwriting the last, so two records remain and
  // none of the bad ones.
  EXPECT_EQ(fetched.records.size(), 2u);
}

TEST_F(WebCloudTest, MoreThanFourHundredItemsFailAsAWhole) {
  saveZone();
  std::vector<Record> saves;
  // 300 saves and 101 deletions make 401 items. Neither list is over the limit alone, so the two
  // have to be counted together.
  for (int i = 0; i < 300; ++i) saves.push_back(note("s" + std::to_string(i), "x"));
  std::vector<RecordID> deletions;
  for (int i = 0; i < 101; ++i) deletions.push_back(RecordID{"d" + std::to_string(i), zone()});
  ModifyEvents pushed = modify(std::move(saves), std::move(deletions));
  ASSERT_TRUE(pushed.final);
  EXPECT_EQ(pushed.final->code, kLimitExceeded);
  EXPECT_EQ(pushed.order, std::vector<std::string>{"final"});
  EXPECT_TRUE(fetch().records.empty());
}

TEST_F(WebCloudTest, CallbacksComeInOrderOneAtATime) {
  saveZone();
  // Over two requests: 250 saves, then deletions of records that are not there.
  std::vector<Record> saves;
  for (int i = 0; i < 250; ++i) saves.push_back(note("r" + std::to_string(i), "x"));
  std::vector<RecordID> deletions{RecordID{"r0", zone()}, RecordID{"absent", zone()}};
  ModifyEvents pushed = modify(saves, deletions);
  EXPECT_FALSE(pushed.overlapped);
  // 250 saves, two deletions and the final callback make 253.
  ASSERT_EQ(pushed.order.size(), 253u);
  for (size_t i = 0; i < 250; ++i) EXPECT_EQ(pushed.order[i], "saved:r" + std::to_string(i));
  EXPECT_EQ(pushed.order[250], "deleted:r0");
  // The record that is not there still gets its callback, in its place. This test checks the
  // order, not whether that deletion counts as an error.
  EXPECT_EQ(pushed.order[251], "deleted:absent");
  EXPECT_EQ(pushed.order.back(), "final");

  FetchEvents fetched = fetch();
  EXPECT_FALSE(fetched.overlapped);
  // 249 live records, and the deletion of r0 made after the first page.
  ASSERT_EQ(fetched.order.size(), 252u);
  // Both "changed:r1" and "deleted:r0" contain ":r", so the deletion may stand anywhere among the
  // records, as long as all 250 come before the zone's result.
  for (size_t i = 0; i < 250; ++i) EXPECT_NE(fetched.order[i].find(":r"), std::string::npos) << i;
  EXPECT_EQ(fetched.deleted, std::vector<std::string>{"r0"});
  EXPECT_EQ(fetched.order[250], "zone");
  EXPECT_EQ(fetched.order[251], "final");
}

}  // namespace
}  // namespace ck::cloud::web::testing
