#include "core/cloudkit_core.h"

namespace ck {

// TEMPORARY until the change-token store lands.
std::string CloudKitCore::tokenFileURL() const { return stateDir() + "/change-token-.bin"; }
void CloudKitCore::dropToken() const {}

}  // namespace ck
