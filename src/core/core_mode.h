// Whether the core's commands reach the cloud or answer from the protocol
// alone, fixed for the life of the core.
#pragma once

namespace ck {

enum class CoreMode {
  kCloud,
  // Every command answers well-formed replies without touching the cloud.
  kProtocolOnly,
};

}  // namespace ck
