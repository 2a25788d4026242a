#include "core/cloudkit_core.h"

namespace ck {

// TEMPORARY until the identity preflight lands.
bool CloudKitCore::noIdentityReply(const OptValue&) { return false; }

}  // namespace ck
