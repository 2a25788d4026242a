/*
 * Builds log lines that carry the identity of one request. The constructor cuts and stores the two
 * identifying texts once; after that every line goes through writeWith, which puts them ahead of
 * the event's own fields. Methods that have fields to gather ask for the level first, so that a
 * hidden line costs no strings.
 */
#include "core/request_log.h"

#include "base/json_write.h"
#include "core/error_codes.h"

namespace ck {
namespace {

// A host may send a req or cmd of megabytes; every line and every copy of
// the request's log would carry it. Longer ones are cut, marked with "...".
constexpr size_t kMaxNameBytes = 64;

std::string shortened(std::string_view text) {
  if (text.size() <= kMaxNameBytes) return std::string(text);
  // text[end] is the first byte to be dropped, and it exists because the text is longer than 64
  // bytes here. While it is a continuation byte the cut moves back: with a three-byte character in
  // bytes 63 to 65, end goes from 64 to 63 and the whole character is left out.
  size_t end = kMaxNameBytes;
  // Never inside a UTF-8 sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

// A text req as it is, anything else as its JSON text.
std::string reqText(const OptValue& req) {
  // An empty result makes writeWith leave the field out, while "?" marks a req that was sent but
  // could not be written as JSON.
  if (!req) return "";
  if (req->isString()) return shortened(req->asString());
  std::string text;
  JsonTextWriter writer(text);
  writer.value(*req);
  return writer.ok() ? shortened(text) : "?";
}

}  // namespace

RequestLog::RequestLog(const Log& log, const OptValue& req, std::string_view command)
    : log_(&log), req_(reqText(req)), command_(shortened(command)) {}

void RequestLog::writeWith(LogLevel level, std::string_view event,
                           std::vector<LogField> fields) const {
  // Checked here as well because started() comes without a check of its own.
  if (!log_->shows(level)) return;
  std::vector<LogField> all;
  all.reserve(fields.size() + 2);
  if (!req_.empty()) all.push_back({"req", req_});
  if (!command_.empty()) all.push_back({"cmd", command_});
  for (LogField& field : fields) all.push_back(std::move(field));
  log_->write(level, event, all);
}

void RequestLog::write(LogLevel level, std::string_view event,
                       std::initializer_list<LogField> fields) const {
  if (log_->shows(level)) writeWith(level, event, std::vector<LogField>(fields));
}

void RequestLog::started() const { writeWith(LogLevel::kInfo, "start", {}); }

void RequestLog::ended(const Map& reply) const {
  const Value* ok = reply.find("ok");
  const Value* error = reply.find("error");
  // The level follows the error text alone: a reply with ok false but no error string is logged at
  // info.
  bool failed = error != nullptr && error->isString();
  LogLevel level = failed ? LogLevel::kWarn : LogLevel::kInfo;
  if (!log_->shows(level)) return;
  // Only a boolean true gives "true"; a missing ok or a number 1 is logged as "false".
  std::vector<LogField> fields{{"ms", millisecondsSince(arrived_)},
                               {"ok", ok && ok->isBool() && ok->asBool() ? "true" : "false"}};
  if (failed) fields.push_back({"error", error->asString()});
  writeWith(level, "end", std::move(fields));
}

void RequestLog::cloudCallEnded(const CloudCall& call, const std::optional<cloud::Error>& error,
                                std::initializer_list<LogField> fields) const {
  LogLevel level = error ? LogLevel::kWarn : LogLevel::kInfo;
  if (!log_->shows(level)) return;
  std::vector<LogField> all{{"call", std::string(call.name)},
                            {"ms", millisecondsSince(call.started)},
                            {"outcome", error ? errorCode(*error) : "ok"}};
  if (error && !error->serviceUUID.empty()) all.push_back({"uuid", error->serviceUUID});
  all.insert(all.end(), fields.begin(), fields.end());
  writeWith(level, "cloud", std::move(all));
}

}  // namespace ck
