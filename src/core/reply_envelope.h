// The envelope every answer to a request shares: the request's `req` echoed
// first when it had one, and for a failure `ok` false with an `error` code.
// Commands build their replies on these and add their own keys after.
#pragma once

#include <string>

#include "base/value.h"
#include "cloud/error.h"

namespace ck {

// The start of an answer: `req` when the request had one.
Map replyFor(OptValue req);

// A failure with one of the helper's own codes ("unknown-cmd", "confirm-required"):
// `req`, `ok` false, `error`.
Map failureReply(OptValue req, std::string code);

// A failure from an error value: the detail object's keys first, then `req`
// and `ok` false, so that the command's own keys go over them.
Map failureReply(OptValue req, const cloud::Error& error);

}  // namespace ck
