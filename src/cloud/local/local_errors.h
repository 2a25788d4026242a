// The errors the local cloud reports, with the service's codes.
#pragma once

#include <cstddef>
#include <string>

#include "cloud/error.h"
#include "cloud/local/store_failure.h"

namespace ck::cloud::local {

Error zoneNotFound();
Error recordNotFound();
Error changeTokenExpired();
Error recordTooLarge(size_t bytes, size_t limit);
Error atomicBatchFailed();
// The service's error for a failure of the store: of the store itself
// (cannot open, busy past the timeout, I/O), or of one record's upload or
// stored fields.
Error cloudError(const StoreFailure& failure);
// The same for the exception being handled, whatever its type; call only
// inside a catch block.
Error cloudErrorOfCaughtFailure();

}  // namespace ck::cloud::local
