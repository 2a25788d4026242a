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
// How much the helper logs on standard error: "error", "warn", "info" or "debug".
inline constexpr const char* kLogVariable = "CORVANTIS_ICLOUD_LOG";
// Which cloud backend to use: "local" or "web".
inline constexpr const char* kBackendVariable = "CORVANTIS_ICLOUD_BACKEND";
// Base URL of the web services API.
inline constexpr const char* kWebURLVariable = "CORVANTIS_ICLOUD_WEB_URL";
// The container environment of the web backend: "production" or "development".
inline constexpr const char* kWebEnvironmentVariable = "CORVANTIS_ICLOUD_WEB_ENVIRONMENT";
// The web services API token, in place of the build's.
inline constexpr const char* kWebAPITokenVariable = "CORVANTIS_ICLOUD_WEB_API_TOKEN";
// Loopback port on which the web backend's sign-in waits for its callback.
inline constexpr const char* kWebSignInPortVariable = "CORVANTIS_ICLOUD_WEB_SIGNIN_PORT";
// A web auth token to start from when the state directory holds none.
inline constexpr const char* kWebAuthTokenVariable = "CORVANTIS_ICLOUD_WEB_AUTH_TOKEN";
// A JSON file of the container's record types and each field's wire type.
inline constexpr const char* kWebSchemaVariable = "CORVANTIS_ICLOUD_WEB_SCHEMA";
// How many attachment transfers the web backend runs at once.
inline constexpr const char* kWebTransfersVariable = "CORVANTIS_ICLOUD_WEB_TRANSFERS";

}  // namespace ck
