// Which base URLs the web backend may talk to: any https:// URL, and plain
// http:// only to this machine, where no one on the network can read the
// tokens in the query.
#pragma once

#include <string_view>

namespace ck::cloud::web {

// True for an https:// URL with a host, or an http:// URL whose host is
// loopback: localhost, 127.0.0.0/8 in dotted-quad form, or [::1]. A URL
// with user info ("user@host") is refused whatever its scheme: it hides the
// real host from a quick read and the service takes no credentials there.
bool isUsableServiceURL(std::string_view url);

}  // namespace ck::cloud::web
