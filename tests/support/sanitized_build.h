// Whether this build runs under a sanitizer. Their shadow memory and
// quarantines grow a process's resident size with every allocation, so a
// bound on a child's memory is checked in plain builds only.
#pragma once

namespace ck::testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace ck::testing
