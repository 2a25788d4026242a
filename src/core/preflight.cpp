#include "core/preflight.h"

#include "core/identity_messages.h"
#include "core/reply_envelope.h"

namespace ck {

std::optional<IdentityRefusal> identityRefusal(Platform& platform) {
  BundleIdentity bundle = platform.bundleIdentity();
  if (bundle.id.empty() || !bundle.insideApp)
    return IdentityRefusal{"no-bundle-identity", noBundleIdentityMessage(bundle)};
  SigningState signing = platform.signingHasICloudService();
  if (!signing.readable || signing.hasICloud) return std::nullopt;
  return IdentityRefusal{"missing-entitlement", missingEntitlementMessage(bundle.id, signing)};
}

bool sentIdentityRefusal(CommandContext& context, const OptValue& req, const RequestLog& log) {
  auto refusal = identityRefusal(context.platform());
  if (!refusal) return false;
  Map r = failureReply(req, std::move(refusal->error));
  r.set("message", std::move(refusal->message));
  context.conclude(log, std::move(r));
  return true;
}

}  // namespace ck
