// Large buffers (note bodies of tens of megabytes) ask for transparent huge
// pages before they are first touched: otherwise every 4 KB page costs a
// fault, which on some virtual machines takes longer than copying the bytes.
#pragma once

#include <string>

namespace ck {

// Reserves `capacity` bytes in `buffer` (keeping its contents) and advises
// huge pages on the whole 2 MB blocks of the allocation.
void reserveWithHugePages(std::string& buffer, size_t capacity);

// Advises huge pages on the whole 2 MB blocks of [start, start + length) when
// the range is large enough to be worth it.
void adviseHugePages(void* start, size_t length);

}  // namespace ck
