// The service's limits that every backend enforces alike, and the error a
// request over one of them gets.
#pragma once

#include <cstddef>

#include "cloud/error.h"

namespace ck::cloud {

// Most records and deletions one modify may carry.
inline constexpr size_t kMaxItemsPerModify = 400;

// A modify of `count` items, more than kMaxItemsPerModify.
Error tooManyItems(size_t count);

}  // namespace ck::cloud
