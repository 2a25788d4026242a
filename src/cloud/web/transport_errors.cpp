/*
 * Sorts libcurl result codes into three client errors: service unreachable, exchange broken, or
 * transfer not possible at all. Two switches hold the first two groups, and any code in neither
 * falls through to the internal error. transportErrorOf combines the group with whether request
 * bytes already went out.
 */
#include "cloud/web/transport_errors.h"

#include <string>

namespace ck::cloud::web {
namespace {

bool isUnreachable(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return true;
    default:
      return false;
  }
}

bool isBrokenExchange(CURLcode code) {
  switch (code) {
    // libcurl reports a connect timeout with this code too, so one counts as a broken exchange
    // even though no connection was made.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

Error transportErrorOf(CURLcode code, bool requestSent) {
  // curl_easy_strerror names the kind of failure only; the error buffer's
  // text is not used, as it may name the host and, through a proxy, more.
  std::string kind = curl_easy_strerror(code);
  // This test must come before the plain unreachable one, which would otherwise catch the same
  // codes. CURLE_COULDNT_CONNECT gives kNetworkFailure when something was sent and
  // kNetworkUnavailable when not; for codes outside isUnreachable the flag changes nothing.
  if (isUnreachable(code) && requestSent)
    return makeCloudError(kNetworkFailure,
                          "The connection to the cloud service was lost after the request went "
                          "out: " +
                              kind);
  if (isUnreachable(code))
    return makeCloudError(kNetworkUnavailable, "The cloud service cannot be reached: " + kind);
  if (isBrokenExchange(code))
    return makeCloudError(kNetworkFailure, "The exchange with the cloud service failed: " + kind);
  return makeCloudError(kInternalError, "The transfer could not be made: " + kind);
}

}  // namespace ck::cloud::web
