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
Error transportErrorOf(CURLcode code);

}  // namespace ck::cloud::web
