// What `hello` answers in cloud mode: the account text of a status and the
// four replies (status failed, account unusable, zone ready, zone save failed).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/value.h"
#include "cloud/error.h"

namespace ck {

// Adds what every `hello` reply tells of the helper itself: `helperVersion`
// and `backend` ("local", "web" or "protocolOnly").
Map withHelperFacts(Map reply, const std::string& backend);

// "available", "noAccount", ...; "unknown" for a status outside 0 to 4.
std::string accountText(int64_t status);

// The status request failed; no `zoneReady`.
Map accountErrorReply(OptValue req, const cloud::Error& error);
// A status other than available; `ok` false without an error code. A
// `signInURL` when the container named where the user can sign in.
Map accountUnusableReply(OptValue req, const std::string& account,
                         const std::optional<std::string>& signInURL);
// Available and the zone saved.
Map zoneReadyReply(OptValue req, const std::string& account, const std::string& container,
                   const std::string& zone);
// Available but the zone save failed.
Map zoneSaveFailedReply(OptValue req, const std::string& account, const cloud::Error& error);

}  // namespace ck
