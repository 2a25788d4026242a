// Parsing one request line into a message.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/value.h"

namespace ck {

// Spare capacity past the end of a text that lets it be parsed where it lies;
// a text without it is moved to a larger buffer first.
inline constexpr size_t kJsonParsePadding = 64;

// Keeps the parser's buffers between lines; one per reading thread.
class JsonObjectParser {
 public:
  JsonObjectParser();
  ~JsonObjectParser();
  JsonObjectParser(const JsonObjectParser&) = delete;
  JsonObjectParser& operator=(const JsonObjectParser&) = delete;

  // The object that `text` holds, or nothing when it is not exactly one JSON
  // object (bad syntax, another top-level kind, trailing text, too deep).
  // Consumes `text`: its escapes are decoded where they lie and the pages of
  // a long one given back as the parse passes them, and a long string of the
  // object may take its buffer over, leaving `text` empty.
  std::optional<Map> parseObject(std::string& text);

 private:
  std::optional<std::optional<Map>> parseAroundLongText(std::string& text);
  std::optional<Map> parseWhole(std::string& text);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ck
