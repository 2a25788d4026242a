// One request's part of the log: every line it writes names the request's
// `req` and command, and its cloud calls and its end each get one line with
// their duration and outcome. Copied into the callbacks that finish the
// request; the log it writes to outlives them all.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/value.h"
#include "cloud/error.h"

namespace ck {

// When a cloud call started and what it is called in the log.
struct CloudCall {
  std::string_view name;  // "fetchZoneChanges", "saveZone", ...
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

class RequestLog {
 public:
  // Writes nowhere.
  RequestLog() : RequestLog(silentLog(), std::nullopt, "") {}
  // `command` is the request's `cmd` as sent; empty when it holds no text.
  // Both are cut after 64 bytes.
  RequestLog(const Log& log, const OptValue& req, std::string_view command);

  bool shows(LogLevel level) const { return log_->shows(level); }

  // A line with `req` and `cmd` ahead of `fields`.
  void write(LogLevel level, std::string_view event, std::initializer_list<LogField> fields) const;
  // The request arrived (info).
  void started() const;
  // The end, from the concluding reply: its `ok` and `error` and the time
  // since the request arrived; warn when it carries an error, else info.
  void ended(const Map& reply) const;
  // A cloud call's end: "ok" or the error's code and the service's uuid for
  // it; info, or warn when it failed. `fields` follow, such as counts.
  void cloudCallEnded(const CloudCall& call, const std::optional<cloud::Error>& error,
                      std::initializer_list<LogField> fields = {}) const;

 private:
  void writeWith(LogLevel level, std::string_view event, std::vector<LogField> fields) const;

  const Log* log_;
  std::string req_;  // empty when the request had none
  std::string command_;
  std::chrono::steady_clock::time_point arrived_ = std::chrono::steady_clock::now();
};

}  // namespace ck
