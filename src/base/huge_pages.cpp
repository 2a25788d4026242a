/*
 * Passes madvise hints about large buffers to the kernel and ignores the results, so a refusal
 * changes nothing for callers. Ranges are rounded inward, leaving memory that shares an edge page
 * or block alone.
 */
#include "base/huge_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ck {
namespace {

// Below this the advice is not worth a system call.
constexpr size_t kWorthAdvising = 4u << 20;

uintptr_t pageSize() {
  static const auto size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

uintptr_t pageBelow(uintptr_t address) { return address - address % pageSize(); }

}  // namespace

void adviseHugePages(void* start, size_t length) {
#ifdef MADV_HUGEPAGE
  if (length < kWorthAdvising) return;
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  auto from = reinterpret_cast<uintptr_t>(start);
  // Start rounds up, end down: 5 MB from address 1 MB gives 2 MB to 6 MB.
  uintptr_t begin = (from + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (from + length) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)length;
#endif
}

void reserveWithHugePages(std::string& buffer, size_t capacity) {
  if (capacity <= buffer.capacity()) return;
  std::string bigger;
  bigger.reserve(capacity);
  // Must precede the append, whose writes fault the pages in.
  adviseHugePages(bigger.data(), bigger.capacity());
  bigger.append(buffer);
  buffer.swap(bigger);
}

// Rounds up: with 4096-byte pages, 4100 gives 8192.
PassedPages::PassedPages(char* begin)
    : releasedTo_(pageBelow(reinterpret_cast<uintptr_t>(begin) + pageSize() - 1)) {}

void PassedPages::passed(const char* at, size_t step) {
  uintptr_t to = pageBelow(reinterpret_cast<uintptr_t>(at));
  // The first test also keeps the unsigned subtraction from wrapping while `at` is within the
  // first partial page.
  if (to <= releasedTo_ || to - releasedTo_ < step) return;
  ::madvise(reinterpret_cast<void*>(releasedTo_), to - releasedTo_, MADV_DONTNEED);
  releasedTo_ = to;
}

}  // namespace ck
