// What one push keeps between starting its batch and answering: shared by
// the operation's callbacks, which the service runs one at a time with the
// final one last, so it needs no lock.
#pragma once

#include <cstdint>

#include "base/value.h"
#include "core/request_log.h"
#include "push/spill_list.h"

namespace ck {

struct PushState {
  PushState(OptValue request, RequestLog requestLog, SpillRegistry& registry)
      : req(std::move(request)), log(std::move(requestLog)), spills(registry) {}

  OptValue req;
  RequestLog log;
  CloudCall modify;  // set as the batch starts
  SpillList spills;
  List malformedItems;  // one entry per refused item, in request order
  int64_t recordsSent = 0;
  int64_t deletionsSent = 0;
  List failed;
};

}  // namespace ck
