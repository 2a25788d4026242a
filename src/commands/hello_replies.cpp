#include "commands/hello_replies.h"

#include "cloud/cloud_service.h"
#include "core/cloudkit_core.h"
#include "core/error_codes.h"

namespace ck {
namespace {

// The envelope goes over the detail object, so the detail's keys come first.
Map failureOver(const cloud::Error& error, const OptValue& req) {
  Map r = errorDetail(error);
  if (req) r.set("req", *req);
  r.set("ok", false);
  return r;
}

}  // namespace

std::string accountText(int64_t status) {
  switch (status) {
    case cloud::kCouldNotDetermine:
      return "notDetermined";
    case cloud::kAvailable:
      return "available";
    case cloud::kRestricted:
      return "restricted";
    case cloud::kNoAccount:
      return "noAccount";
    case cloud::kTemporarilyUnavailable:
      return "temporarilyUnavailable";
    default:
      return "unknown";
  }
}

Map accountErrorReply(const OptValue& req, const cloud::Error& error) {
  Map r = failureOver(error, req);
  r.set("account", "unavailableWithError");
  return r;
}

Map accountUnusableReply(const OptValue& req, const std::string& account) {
  Map r = replyFor(req);
  r.set("ok", false);
  r.set("account", account);
  r.set("zoneReady", false);
  return r;
}

Map zoneReadyReply(const OptValue& req, const std::string& account, const std::string& container,
                   const std::string& zone) {
  Map r = replyFor(req);
  r.set("ok", true);
  r.set("account", account);
  r.set("zoneReady", true);
  r.set("container", container);
  r.set("zone", zone);
  return r;
}

Map zoneSaveFailedReply(const OptValue& req, const std::string& account,
                        const cloud::Error& error) {
  Map r = failureOver(error, req);
  r.set("account", account);
  r.set("zoneReady", false);
  return r;
}

}  // namespace ck
