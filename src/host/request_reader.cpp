#include "host/request_reader.h"

#include <memory>

#include "base/json_parse.h"
#include "core/reply_envelope.h"
#include "host/line_trim.h"
#include "host/surrogate_repair.h"
#include "host/utf8_repair.h"

namespace ck {

// A line that is no request has no `req` to echo.
Map badJsonReply() { return failureReply(std::nullopt, "bad-json"); }

ParsedLine parseRequestLine(std::string& line, JsonObjectParser& parser) {
  repairUtf8(line);
  repairLoneSurrogateEscapes(line);
  trimSpaceSeparatorsAndTabs(line);
  if (line.empty()) return {};
  ParsedLine parsed;
  parsed.message = parser.parseObject(line);
  parsed.badJson = !parsed.message;
  return parsed;
}

void runRequestReader(const RequestReaderParts& parts) {
  JsonObjectParser parser;
  std::string line;
  while (parts.input->next(line)) {
    const size_t bytes = line.size();
    ParsedLine parsed = parseRequestLine(line, parser);
    // Large lines give their memory back before the next read.
    if (line.capacity() > (1 << 20)) std::string().swap(line);
    if (parsed.badJson) {
      // The size only: the line may hold note text.
      parts.log->write(LogLevel::kWarn, "bad-json", {{"bytes", std::to_string(bytes)}});
      // Answered from the main loop, in line order with the replies that
      // handling gives at once: written here, a host that does not read
      // would stop the reader before it ever saw the end of input.
      parts.mainLoop->post([writer = parts.writer] { writer->emitLine(badJsonReply()); });
    }
    if (!parsed.message) continue;
    // Never waits for the main thread: a host that writes all its requests
    // before reading any reply would otherwise deadlock against a full pipe.
    auto shared = std::make_shared<Map>(std::move(*parsed.message));
    parts.mainLoop->post([handle = parts.handle, shared] { handle(std::move(*shared)); });
  }
  parts.endOfInput();
}

}  // namespace ck
