// The request reader: turns standard input into messages for the main thread.
#pragma once

#include <functional>

#include "base/log.h"
#include "base/value.h"
#include "host/job_loop.h"
#include "host/line_reader.h"
#include "host/line_writer.h"

namespace ck {

struct RequestReaderParts {
  LineReader* input;
  LineWriter* writer;  // answers lines that are not one JSON object, from the main loop
  JobLoop* mainLoop;
  std::function<void(Map)> handle;   // runs on the main loop
  std::function<void()> endOfInput;  // runs on the reader's thread
  // Told of each line answered "bad-json": that answer has no req to match.
  const Log* log = &silentLog();
};

// Reads until the end of input, then reports it.
void runRequestReader(const RequestReaderParts& parts);

// What one line is: a message to hand on; nothing (a blank line, dropped);
// or, with `badJson`, a line to answer with "bad-json".
struct ParsedLine {
  std::optional<Map> message;
  bool badJson = false;
};
ParsedLine parseRequestLine(std::string& line, class JsonObjectParser& parser);

// The answer to a line that is not one JSON object.
Map badJsonReply();

}  // namespace ck
