// Large buffers (note bodies of tens of megabytes) ask for transparent huge
// pages before they are first touched: otherwise every 4 KB page costs a
// fault, which on some virtual machines takes longer than copying the bytes.
// And the pages of one that will not be read again can be given back early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ck {

// Reserves `capacity` bytes in `buffer` (keeping its contents) and advises
// huge pages on the whole 2 MB blocks of the allocation.
void reserveWithHugePages(std::string& buffer, size_t capacity);

// Advises huge pages on the whole 2 MB blocks of [start, start + length) when
// the range is large enough to be worth it.
void adviseHugePages(void* start, size_t length);

// Gives back the whole pages of a buffer that its reader has passed and will
// not read again; they read as zeros afterwards. The buffer stays allocated.
class PassedPages {
 public:
  explicit PassedPages(char* begin);

  // Nothing before `at` is read again. Pages go back once at least `step`
  // bytes of them have gathered, so that a reader moving a little at a time
  // does not make a system call for each move.
  void passed(const char* at, size_t step);

 private:
  uintptr_t releasedTo_;  // the pages before this have gone back
};

}  // namespace ck
