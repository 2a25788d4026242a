// AssetTransfers behind a real HTTP server on loopback, with a clock the
// test moves, for the upload and download tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/json_parse.h"
#include "server/asset_transfers.h"
#include "server_fixture.h"
#include "support/temp_dir.h"

namespace ck::server::asset_test {

class AssetServer : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  // Starts the server; a test that needs other limits passes them first.
  void start(AssetTransferLimits limits = {}) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    transfers_ = std::make_unique<AssetTransfers>(uploadDirectory(), assetDirectory(), base_,
                                                  clock_, limits);
    transfers_->addRoutes(server_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
    transfers_.reset();
  }

  // Inside a directory yet to be made, so that making it is tested too.
  std::string uploadDirectory() const { return dir_.file("state/uploads"); }
  std::string assetDirectory() const { return dir_.path(); }
  httplib::Client client() const { return httplib::Client("127.0.0.1", port_); }
  // The path of one of the server's absolute URLs.
  std::string pathOf(const std::string& url) const {
    EXPECT_EQ(url.rfind(base_, 0), 0u) << url;
    return url.substr(base_.size());
  }

  // The upload URL paths of a request for `count` tokens of `container`'s zone.
  std::vector<std::string> uploadPaths(size_t count, const std::string& container = "C",
                                       const std::string& zoneName = "Notes") {
    List tokens(count, Value(Map{{"fieldName", "attachment"}}));
    WireReply reply = transfers_->requestUploads(
        container, Map{{"zoneID", Map{{"zoneName", zoneName}}}, {"tokens", tokens}});
    std::vector<std::string> paths;
    if (!std::holds_alternative<Map>(reply)) {
      ADD_FAILURE() << "the upload request was refused";
      return paths;
    }
    for (const Value& token : std::get<Map>(reply).find("tokens")->asList())
      paths.push_back(pathOf(token.asMap().find("url")->asString()));
    return paths;
  }

  static std::optional<Map> jsonOf(const httplib::Result& result) {
    if (!result) return std::nullopt;
    std::string body = result->body;
    JsonObjectParser parser;
    return parser.parseObject(body);
  }
  // The serverErrorCode of an error answer; "" when it has none.
  static std::string errorCodeOf(const httplib::Result& result) {
    auto body = jsonOf(result);
    const Value* code = body ? body->find("serverErrorCode") : nullptr;
    return code && code->isString() ? code->asString() : "";
  }

  ck::testing::TempDir dir_;
  ck::server::testing::ManualClock clock_;
  httplib::Server server_;
  std::unique_ptr<AssetTransfers> transfers_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;
};

}  // namespace ck::server::asset_test
