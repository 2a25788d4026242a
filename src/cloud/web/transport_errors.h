// The service errors a failed transfer becomes. The texts name what went
// wrong in general terms and never a URL, whose query may carry tokens.
#pragma once

#include <curl/curl.h>

#include "cloud/error.h"

namespace ck::cloud::web {

// Could not resolve the host or the proxy, or could not connect: 3
// (networkUnavailable). A timeout, a reset, a TLS failure, an answer cut
// short or garbled: 4 (networkFailure). Anything else (a malformed URL, out
// of memory, an option the library lacks): 1 (internalError).
// `requestSent`: some of the request went out during this transfer. The
// library sends a request again, once, when a reused connection turns out to
// be closed; if that second connection then fails, the first send may still
// have reached the service, so the failure is 4, never 3.
Error transportErrorOf(CURLcode code, bool requestSent);

}  // namespace ck::cloud::web
