// Opens the sign-in address in the user's browser, where the desktop has a
// way to.
#pragma once

#include <string>

namespace ck {

// Starts `xdg-open url` from the PATH, with an argument vector and no shell,
// so that nothing in the address is ever interpreted; its output goes
// nowhere, so that it cannot mix with ours. False when it could not start
// (no xdg-open on this machine).
bool openInBrowser(const std::string& url);

}  // namespace ck
