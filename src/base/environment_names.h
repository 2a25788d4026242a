// The environment variables the helper reads, each named here once.
#pragma once

namespace ck {

// Directory of the change-token files: at start-up and as a per-request fallback.
inline constexpr const char* kStateDirVariable = "CORVANTIS_ICLOUD_STATE_DIR";
// Protocol-only mode when exactly "1".
inline constexpr const char* kProtocolOnlyVariable = "CORVANTIS_ICLOUD_PROTOCOL_ONLY";
// Container fallback for every request that names none.
inline constexpr const char* kContainerVariable = "CORVANTIS_ICLOUD_CONTAINER";
// Directory of the local cloud's store.
inline constexpr const char* kLocalStoreVariable = "CORVANTIS_ICLOUD_LOCAL_STORE";
// Path of the local cloud's fault plan.
inline constexpr const char* kLocalFaultsVariable = "CORVANTIS_ICLOUD_LOCAL_FAULTS";

}  // namespace ck
