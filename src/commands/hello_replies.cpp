#include "commands/hello_replies.h"

#include "build_config.h"
#include "cloud/cloud_service.h"
#include "core/reply_envelope.h"

namespace ck {

Map withHelperFacts(Map reply, const std::string& backend) {
  reply.set("helperVersion", CK_VERSION);
  reply.set("backend", backend);
  return reply;
}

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

Map accountErrorReply(OptValue req, const cloud::Error& error) {
  Map r = failureReply(std::move(req), error);
  // Fixed text, as no status arrived that accountText could translate.
  r.set("account", "unavailableWithError");
  return r;
}

Map accountUnusableReply(OptValue req, const std::string& account,
                         const std::optional<std::string>& signInURL) {
  Map r = replyFor(std::move(req));
  r.set("ok", false);
  r.set("account", account);
  // Set even though no zone save was tried: a reply with a known status always says whether the
  // zone is ready.
  r.set("zoneReady", false);
  // The key is left out, not set to null, when there is no address.
  if (signInURL) r.set("signInURL", *signInURL);
  return r;
}

Map zoneReadyReply(OptValue req, const std::string& account, const std::string& container,
                   const std::string& zone) {
  Map r = replyFor(std::move(req));
  r.set("ok", true);
  r.set("account", account);
  r.set("zoneReady", true);
  r.set("container", container);
  r.set("zone", zone);
  return r;
}

Map zoneSaveFailedReply(OptValue req, const std::string& account, const cloud::Error& error) {
  Map r = failureReply(std::move(req), error);
  r.set("account", account);
  r.set("zoneReady", false);
  return r;
}

}  // namespace ck
