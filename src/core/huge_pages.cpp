/*
 * Moves a string into a larger allocation, advising huge pages for big ones before the copy first
 * touches the new memory.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace ck {
namespace {

// Below this the advice is not worth a system call.
constexpr size_t kWorthAdvising = 4u << 20;

}  // namespace

void reserveWithHugePages(std::string& buffer, size_t capacity) {
  if (capacity <= buffer.capacity()) return;
  std::string bigger;
  bigger.reserve(capacity);
#ifdef MADV_HUGEPAGE
  if (capacity >= kWorthAdvising) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    auto start = reinterpret_cast<uintptr_t>(bigger.data());
    // Rounded inward to whole 2 MiB pages: a buffer spanning 3 to 7 MiB is advised from 4 to 6.
    uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = (start + bigger.capacity()) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  bigger.append(buffer);
  buffer.swap(bigger);
}

}  // namespace ck
