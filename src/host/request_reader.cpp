#include "host/request_reader.h"

#include <memory>

#include "core/json_parse.h"
#include "host/line_trim.h"
#include "host/utf8_repair.h"

namespace ck {

std::optional<Map> readRequestLine(std::string& line, JsonObjectParser& parser,
                                   LineWriter& writer) {
  repairUtf8(line);
  trimSpaceSeparatorsAndTabs(line);
  if (line.empty()) return std::nullopt;
  std::optional<Map> message = parser.parseObject(line);
  if (!message) writer.emitLine(Map{{"ok", false}, {"error", "bad-json"}});
  return message;
}

void runRequestReader(const RequestReaderParts& parts) {
  JsonObjectParser parser;
  std::string line;
  while (parts.input->next(line)) {
    std::optional<Map> message = readRequestLine(line, parser, *parts.writer);
    // Large lines give their memory back before the next read.
    if (line.capacity() > (1 << 20)) std::string().swap(line);
    if (!message) continue;
    // Never waits for the main thread: a host that writes all its requests
    // before reading any reply would otherwise deadlock against a full pipe.
    auto shared = std::make_shared<Map>(std::move(*message));
    parts.mainLoop->post([handle = parts.handle, shared] { handle(std::move(*shared)); });
  }
  parts.endOfInput();
}

}  // namespace ck
