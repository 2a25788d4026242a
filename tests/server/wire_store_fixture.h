// A WireStore over a fresh local cloud store with one zone, fakes of the
// asset transfers, and shorthand for requests and their answers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "base/base64.h"
#include "base/sha256.h"
#include "cloud/local/local_backend.h"
#include "cloud/local/sqlite_connection.h"
#include "cloud/local/zone_table.h"
#include "server/wire_store.h"
#include "support/json_line.h"
#include "support/temp_dir.h"
#include "wire_reply_body.h"

namespace ck::server::testing {

// Uploads the test announces, each for one container and zone.
class FakeReceipts : public AssetReceipts {
 public:
  struct Upload {
    std::string container;
    std::string zoneName;
    UploadedAsset asset;
  };
  std::optional<UploadedAsset> find(const std::string& receipt, const std::string& container,
                                    const std::string& zoneName) const override {
    auto it = uploads.find(receipt);
    if (it == uploads.end() || it->second.container != container || it->second.zoneName != zoneName)
      return std::nullopt;
    return it->second.asset;
  }
  void release(const std::string& receipt, const std::string&, const std::string&) override {
    released.push_back(receipt);
  }
  std::map<std::string, Upload> uploads;
  std::vector<std::string> released;
};

class FakeLinks : public DownloadLinks {
 public:
  std::string downloadURL(const std::string& copyName) const override {
    return "http://127.0.0.1:1/download/" + copyName + "/${f}";
  }
  std::string missingDownloadURL() const override { return downloadURL("missing"); }
};

class WireStoreTest : public ::testing::Test {
 protected:
  static constexpr const char* kContainer = "iCloud.test.wire";
  static constexpr const char* kUser = "_user1";

  WireStoreTest() { createZone("Notes"); }

  void createZone(const std::string& name) {
    auto db = backend.store().connect();
    cloud::local::Transaction tx(*db, cloud::local::Transaction::Kind::kWrite);
    cloud::local::createZone(*db, kContainer, cloud::ZoneID{name});
    tx.commit();
  }

  WireReply modifyReply(const Map& body, const cloud::local::FaultPlan& plan = {}) {
    return store.recordsModify(kContainer, body, plan);
  }
  WireReply lookupReply(const Map& body, const cloud::local::FaultPlan& plan = {}) {
    return store.recordsLookup(kContainer, body, plan);
  }
  // The answer's records; an empty list (and a test failure) for a
  // whole-request error.
  static List recordsOf(const WireReply& reply) {
    if (const auto* error = std::get_if<cloud::web::ServerError>(&reply)) {
      ADD_FAILURE() << "whole-request error: " << error->reason;
      return {};
    }
    std::optional<Map> answer = answeredBody(reply);
    if (!answer) {
      ADD_FAILURE() << "the answer is not one JSON object";
      return {};
    }
    const Value* records = answer->find("records");
    if (!records || !records->isList()) {
      ADD_FAILURE() << "no records list in " << ck::testing::text(*answer);
      return {};
    }
    return records->asList();
  }
  List modify(const Map& body) { return recordsOf(modifyReply(body)); }
  List modify(const std::string& json) { return modify(ck::testing::obj(json)); }

  // The lookup entry of `name` in zone Notes.
  Map lookup(const std::string& name) {
    List records = recordsOf(lookupReply(
        Map{{"records", List{Map{{"recordName", name}}}}, {"zoneID", Map{{"zoneName", "Notes"}}}}));
    return records.size() == 1 && records[0].isMap() ? records[0].asMap() : Map{};
  }

  // Every row of the store that a request could change, as text.
  std::string storeSnapshot() {
    auto db = backend.store().connect();
    std::string out;
    auto zones = db->prepare("SELECT name, change_seq FROM zones ORDER BY id");
    while (zones.step())
      out += std::string(zones.columnBlob(0)) + ":" + std::to_string(zones.columnInt(1)) + ";";
    auto records = db->prepare(
        "SELECT name, type, change_seq, deleted, hex(fields) FROM records ORDER BY name");
    while (records.step())
      out += std::string(records.columnBlob(0)) + "," + std::string(records.columnBlob(1)) + "," +
             std::to_string(records.columnInt(2)) + "," + std::to_string(records.columnInt(3)) +
             "," + std::string(records.columnBlob(4)) + ";";
    return out;
  }

  // A fault plan file holding `json`, loaded.
  cloud::local::FaultPlan faults(const std::string& json) {
    std::string path = dir.file("faults.json");
    std::ofstream(path) << json;
    return cloud::local::FaultPlan::load(path);
  }

  ck::testing::TempDir dir;
  cloud::local::LocalBackend backend{cloud::local::LocalCloudOptions{dir.file("store"), {}}};
  FakeReceipts receipts;
  FakeLinks links;
  WireStore store{backend, receipts, links, kUser};
};

// The error code of one answer entry, "" for a record or tombstone.
inline std::string errorCode(const Value& entry) {
  if (!entry.isMap()) return "not an object";
  const Value* code = entry.asMap().find("serverErrorCode");
  return code && code->isString() ? code->asString() : "";
}

// The error codes of an answer's entries, in order.
inline std::vector<std::string> errorCodes(const List& records) {
  std::vector<std::string> codes;
  for (const Value& entry : records) codes.push_back(errorCode(entry));
  return codes;
}

// An asset's wire checksum, worked out here from the digest's hex form.
inline std::string wireChecksumOf(const std::string& bytes) {
  std::string hex = *sha256Hex(bytes);
  std::string digest;
  for (size_t i = 0; i < hex.size(); i += 2)
    digest += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return base64Encode(digest);
}

// Text of a value (for comparing fields exactly).
inline std::string jsonOf(const Value& value) { return ck::testing::text(Map{{"v", value}}); }

inline const Value& key(const Map& map, const std::string& name) {
  static const Value kMissing;
  const Value* value = map.find(name);
  return value ? *value : kMissing;
}

}  // namespace ck::server::testing
