// Large buffers (note bodies of tens of megabytes) ask for transparent huge
// pages before they are first touched: otherwise every 4 KB page costs a
// fault, which on some virtual machines takes longer than copying the bytes.
// And the pages of one that will not be read again can be given back early.
#pragma once

#include <string>

namespace ck {

// Reserves `capacity` bytes in `buffer` (keeping its contents) and advises
// huge pages on the whole 2 MB blocks of the allocation.
void reserveWithHugePages(std::string& buffer, size_t capacity);

// Advises huge pages on the whole 2 MB blocks of [start, start + length) when
// the range is large enough to be worth it.
void adviseHugePages(void* start, size_t length);

// The system's page size.
size_t pageSize();

// Gives the pages of [start, start + length), both page-aligned, back to the
// system; they read as zeros afterwards.
void releasePages(void* start, size_t length);

}  // namespace ck
