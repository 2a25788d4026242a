/*
 * Turns an event into one line of text and passes it to a sink if its level is shown. Log::write
 * checks the level first, so a hidden line costs no formatting; logLine then joins time, level,
 * event and fields. Only field values are cut and quoted: the event and the keys go in exactly as
 * given.
 */
#include "base/log.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace ck {
namespace {

// Indexed by the numeric value of LogLevel, so the order here must match the enum.
constexpr std::array<const char*, 4> kLevelNames = {"error", "warn", "info", "debug"};

// Longer values are cut: a line is for reading, and a reason text or a name
// sent by a host could otherwise fill it.
constexpr size_t kMaxValueBytes = 400;

class DiscardingSink final : public LogSink {
 public:
  void writeLine(std::string_view) override {}
};

bool isBare(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value)
    if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '=') return false;
  return true;
}

// Cut before a UTF-8 continuation byte never splits a character.
std::string_view cutValue(std::string_view value) {
  if (value.size() <= kMaxValueBytes) return value;
  // The value is longer than the limit, so value[end] exists. With a three-byte character at bytes
  // 399 to 401, end steps back from 400 to 399 and the whole character is dropped.
  size_t end = kMaxValueBytes;
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  return value.substr(0, end);
}

void appendQuoted(std::string& line, std::string_view value) {
  line += '"';
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        line += "\\\"";
        break;
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      default:
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          line += escape;
        } else {
          line += static_cast<char>(c);
        }
    }
  }
  line += '"';
}

void appendValue(std::string& line, std::string_view value) {
  // Noted before the value is shortened, as its new length no longer tells.
  bool cut = value.size() > kMaxValueBytes;
  value = cutValue(value);
  if (isBare(value) && !cut) {
    line += value;
    return;
  }
  appendQuoted(line, value);
  // A cut value is always quoted, so the last byte is the closing quote and the dots land just
  // inside it.
  if (cut) line.insert(line.size() - 1, "...");
}

void appendTime(std::string& line, std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  auto millis = duration_cast<milliseconds>(at.time_since_epoch()).count();
  auto seconds = static_cast<time_t>(millis / 1000);
  // At -1500 ms the division gives -1 and the remainder is -500: seconds become -2 and the
  // milliseconds below 500.
  if (millis % 1000 < 0) --seconds;  // before 1970: floor, not truncate
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];  // room for any year the int fields can hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>((millis % 1000 + 1000) % 1000));
  line += text;
}

}  // namespace

const char* logLevelName(LogLevel level) { return kLevelNames[static_cast<size_t>(level)]; }

std::optional<LogLevel> logLevelNamed(std::string_view name) {
  for (size_t i = 0; i < kLevelNames.size(); ++i)
    if (name == kLevelNames[i]) return static_cast<LogLevel>(i);
  return std::nullopt;
}

void Log::write(LogLevel level, std::string_view event, std::span<const LogField> fields) const {
  if (!shows(level)) return;
  sink_.writeLine(logLine(std::chrono::system_clock::now(), level, event, fields));
}

const Log& silentLog() {
  // Never destroyed: threads still running as the process exits may use it.
  static DiscardingSink* const sink = new DiscardingSink;
  // Lines at kError still pass the level check and are formatted; the sink then drops them.
  static const Log* const log = new Log(LogLevel::kError, *sink);
  return *log;
}

std::string logLine(std::chrono::system_clock::time_point at, LogLevel level,
                    std::string_view event, std::span<const LogField> fields) {
  std::string line;
  appendTime(line, at);
  line += ' ';
  line += logLevelName(level);
  line += ' ';
  line += event;
  for (const LogField& field : fields) {
    if (field.value.empty()) continue;
    line += ' ';
    line += field.key;
    line += '=';
    appendValue(line, field.value);
  }
  return line;
}

std::string millisecondsSince(std::chrono::steady_clock::time_point since) {
  using namespace std::chrono;
  // The cast drops the fraction: 12.9 ms gives "12".
  return std::to_string(duration_cast<milliseconds>(steady_clock::now() - since).count());
}

}  // namespace ck
