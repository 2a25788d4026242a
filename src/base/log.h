// The helper's log: one line per event on standard error, for support
// cases. A line is the time (UTC, ISO 8601 with milliseconds), the level,
// the event's name and its fields as key=value, e.g.
//   2027-01-05T04:15:05.123Z info cloud req=7 cmd=pull call=fetchZoneChanges ms=12 outcome=ok
// A field with an empty value is left out. A value is written bare when it
// is plain printable ASCII, else in double quotes with JSON's escapes, so
// that no value can end a line early or pass for another field. Callers never put secrets, note
// text or field values in a line: that rule is theirs, the log cannot tell.
#pragma once

#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ck {

// In order of detail: a level shows its own lines and those above it.
enum class LogLevel { kError, kWarn, kInfo, kDebug };

// "error", "warn", "info", "debug".
const char* logLevelName(LogLevel level);
// The level of one of those names, exactly; nothing for any other text.
std::optional<LogLevel> logLevelNamed(std::string_view name);

struct LogField {
  std::string_view key;
  std::string value;
};

// Where finished lines go; writeLine is called from any thread.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One line, without its line feed.
  virtual void writeLine(std::string_view line) = 0;
};

// A level and a sink; made once at start-up and never changed, so any thread
// may write through it.
class Log {
 public:
  Log(LogLevel level, LogSink& sink) : level_(level), sink_(sink) {}

  bool shows(LogLevel level) const { return level <= level_; }
  LogLevel level() const { return level_; }

  // Writes the line when `level` is shown.
  void write(LogLevel level, std::string_view event, std::span<const LogField> fields) const;
  void write(LogLevel level, std::string_view event,
             std::initializer_list<LogField> fields = {}) const {
    write(level, event, std::span<const LogField>(fields.begin(), fields.size()));
  }

 private:
  const LogLevel level_;
  LogSink& sink_;
};

// A log whose lines go nowhere: what a part is handed when no one listens.
const Log& silentLog();

// The line as Log::write makes it, at the time `at`.
std::string logLine(std::chrono::system_clock::time_point at, LogLevel level,
                    std::string_view event, std::span<const LogField> fields);

// Milliseconds from `since` to now, on the steady clock: a call's duration.
std::string millisecondsSince(std::chrono::steady_clock::time_point since);

}  // namespace ck
