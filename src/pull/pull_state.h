// What one pull remembers between its callbacks. The callbacks of one
// operation never overlap, so the state needs no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/file_system.h"
#include "base/value.h"
#include "cloud/record.h"
#include "core/request_log.h"

namespace ck {

struct PullState {
  // Fixed when the pull starts.
  OptValue req;
  RequestLog log;
  CloudCall fetch;  // set as the fetch starts
  bool incremental = false;
  // The token file of the container and zone the pull started on.
  std::string tokenPath;
  // What writes and removes it.
  FileSystem* files = nullptr;

  int64_t recordCount = 0;
  std::optional<cloud::ServerChangeToken> newToken;
  bool moreComing = false;
  bool zoneAnswered = false;
  // The detail object of a failed zone fetch, and the error it tells of.
  std::optional<Map> zoneFailure;
  std::optional<cloud::Error> zoneError;
  // A record that must come again: its attachment was unreadable, or it
  // failed for another reason than being gone.
  bool recordHeld = false;

  // The new token may be stored only after a complete, clean fetch.
  bool mayStoreToken() const {
    return !zoneFailure && !moreComing && !recordHeld && newToken.has_value();
  }
};

}  // namespace ck
