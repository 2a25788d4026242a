// Compact JSON text of a message, as one output line carries it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace ck {

// The compact JSON text of `message`, or nothing when it holds what JSON
// cannot express: a non-finite number, invalid UTF-8, or a kind that only the
// JSON-safe conversion knows how to drop (bytes, dates, platform objects).
std::optional<std::string> writeJson(const Map& message);

// Receives the text of a line in order, piece by piece; false asks for
// nothing more of this line (the output failed).
using JsonSink = std::function<bool(std::string_view)>;

// Hands the text of `message` and a closing line feed to `sink`; a small
// message arrives as one piece, a long one in pieces that point into its
// strings wherever no escape is needed; once the sink has said false it gets
// no further piece. Returns false, having handed over nothing, when writeJson
// would give nothing.
bool writeJsonLine(const Map& message, const JsonSink& sink);

// Appends compact JSON text to a string piece by piece, for data held in
// structures of its own rather than in a Map; places the separators. The
// caller opens and closes in order. Text that is not UTF-8, or a value that
// writeJson would refuse, makes ok() false: the text is then not to be used.
class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out);

  void openObject() { open('{'); }
  void closeObject() { close('}'); }
  void openList() { open('['); }
  void closeList() { close(']'); }
  void key(std::string_view name);
  void string(std::string_view text);
  void integer(int64_t i);
  void boolean(bool b);
  // A whole value, as writeJson writes it.
  void value(const Value& value);
  void value(const Map& map);

  // Where the text stands: what follows can be taken back with rewind(),
  // such as a part whose writing failed half way.
  struct Mark {
    size_t size;
    bool needComma;
    bool ok;
  };
  Mark mark() const { return {out_.size(), needComma_, ok_}; }
  void rewind(const Mark& mark);

  bool ok() const { return ok_; }

 private:
  void beforeValue();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  bool needComma_ = false;
  bool ok_ = true;
};

}  // namespace ck
