#include "base/json_write.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "base/json_number.h"
#include "base/json_special_bytes.h"

namespace ck {
namespace {

// Checks that a message holds only what JSON can express, and counts the
// bytes its text takes before escapes, so that the text can be given its
// room at once instead of growing through a chain of copies.
class JsonCheck {
 public:
  bool writable(const Map& map) {
    bytes_ += 2 + map.size();  // braces and separators
    for (const auto& entry : map)
      if (!writableString(entry.key) || !writable(entry.value)) return false;
    return true;
  }

  bool writable(const Value& value) {
    return std::visit(
        [this](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Value::Null> || std::is_same_v<T, bool>) {
            bytes_ += 5;
            return true;
          } else if constexpr (std::is_same_v<T, int64_t>) {
            bytes_ += decimalDigits(v);
            return true;
          } else if constexpr (std::is_same_v<T, NumberText>) {
            bytes_ += v.text.size();
            return isJsonNumber(v.text);
          } else if constexpr (std::is_same_v<T, double>) {
            bytes_ += kDoubleBytes;
            return std::isfinite(v);
          } else if constexpr (std::is_same_v<T, std::string>) {
            return writableString(v);
          } else if constexpr (std::is_same_v<T, List>) {
            bytes_ += 2 + v.size();
            for (const auto& item : v)
              if (!writable(item)) return false;
            return true;
          } else if constexpr (std::is_same_v<T, Map>) {
            return writable(v);
          } else {
            return false;  // bytes, dates, platform objects
          }
        },
        value.storage());
  }

  // Unescaped length, with a margin for the escapes a text usually holds.
  size_t roomNeeded() const { return bytes_ + bytes_ / 8; }

 private:
  // The shortest round-trip form of a double takes at most this many bytes.
  static constexpr size_t kDoubleBytes = 24;

  static size_t decimalDigits(int64_t i) {
    char buf[24];
    return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, i).ptr - buf);
  }

  bool writableString(const std::string& s) {
    bytes_ += s.size() + 3;  // quotes and a separator
    return simdjson::validate_utf8(s.data(), s.size());
  }

  size_t bytes_ = 0;
};

// Writes already checked values into `out`. With a sink, the text is handed
// on in pieces: small parts are gathered in `out`, long unescaped runs of a
// string go to the sink straight from the value, so that a long text is never
// copied whole. Without one, `out` receives the whole text.
class Writer {
 public:
  Writer(std::string& out, const JsonSink* sink) : out_(out), sink_(sink) {}

  void write(const Value& value) {
    std::visit([this](const auto& v) { writeKind(v); }, value.storage());
  }
  void write(const Map& map) { writeMap(map); }
  void writeMap(const Map& map) {
    out_ += '{';
    bool first = true;
    for (const auto& entry : map) {
      if (stopped_) return;
      if (!first) out_ += ',';
      first = false;
      writeString(entry.key);
      out_ += ':';
      write(entry.value);
    }
    out_ += '}';
  }
  void writeString(std::string_view s) {
    out_ += '"';
    size_t runStart = 0;
    for (size_t i = nextJsonSpecialByte(s, 0); i < s.size() && !stopped_;
         i = nextJsonSpecialByte(s, i + 1)) {
      appendRun(s.substr(runStart, i - runStart));
      runStart = i + 1;
      appendEscape(static_cast<unsigned char>(s[i]));
    }
    appendRun(s.substr(runStart));
    out_ += '"';
  }
  template <class Number>
  void appendNumber(Number n) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
  }
  void endLine() {
    out_ += '\n';
    finish();
  }
  void finish() {
    if (!sink_ || out_.empty()) return;
    hand(out_);
    out_.clear();
  }

 private:
  // Gathered text is handed on once it reaches this size.
  static constexpr size_t kGather = 64 << 10;
  // Runs at least this long bypass the gathering buffer.
  static constexpr size_t kDirectRun = 16 << 10;

  void writeKind(const Value::Null&) { out_ += "null"; }
  void writeKind(bool b) { out_ += b ? "true" : "false"; }
  void writeKind(int64_t i) { appendNumber(i); }
  void writeKind(const NumberText& n) { out_ += n.text; }
  void writeKind(double d) { appendNumber(d); }  // shortest round-trip form
  void writeKind(const std::string& s) { writeString(s); }
  void writeKind(const List& list) {
    out_ += '[';
    for (size_t i = 0; i < list.size() && !stopped_; ++i) {
      if (i > 0) out_ += ',';
      write(list[i]);
    }
    out_ += ']';
  }
  void writeKind(const Map& map) { writeMap(map); }
  template <class T>
  void writeKind(const T&) {}  // ruled out by writable()

  void appendRun(std::string_view run) {
    if (sink_ && run.size() >= kDirectRun) {
      finish();
      hand(run);
      return;
    }
    out_.append(run);
    if (sink_ && out_.size() >= kGather) finish();
  }

  void appendEscape(unsigned char c) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        return;
      case '\\':
        out_ += "\\\\";
        return;
      case '\n':
        out_ += "\\n";
        return;
      case '\r':
        out_ += "\\r";
        return;
      case '\t':
        out_ += "\\t";
        return;
      case '\b':
        out_ += "\\b";
        return;
      case '\f':
        out_ += "\\f";
        return;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      }
    }
  }

  // Once the sink has refused a piece, the rest of the line is not handed on:
  // a line with a gap would read as a different, still well-formed message.
  void hand(std::string_view piece) {
    if (!stopped_ && !(*sink_)(piece)) stopped_ = true;
  }

  std::string& out_;
  const JsonSink* sink_;
  bool stopped_ = false;
};

// Appends the text of `whole` when JSON can express it.
template <class Whole>
bool writeChecked(std::string& out, const Whole& whole) {
  if (!JsonCheck().writable(whole)) return false;
  Writer(out, nullptr).write(whole);
  return true;
}

}  // namespace

bool writeJsonLine(const Map& message, const JsonSink& sink) {
  if (!JsonCheck().writable(message)) return false;
  std::string gathered;
  Writer writer(gathered, &sink);
  writer.writeMap(message);
  writer.endLine();
  return true;
}

std::optional<std::string> writeJson(const Map& message) {
  JsonCheck check;
  if (!check.writable(message)) return std::nullopt;
  std::string text;
  text.reserve(check.roomNeeded());
  Writer writer(text, nullptr);
  writer.writeMap(message);
  return text;
}

JsonTextWriter::JsonTextWriter(std::string& out) : out_(out) {}

void JsonTextWriter::beforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

void JsonTextWriter::rewind(const Mark& mark) {
  out_.resize(mark.size);
  needComma_ = mark.needComma;
  ok_ = mark.ok;
}

void JsonTextWriter::open(char bracket) {
  beforeValue();
  out_ += bracket;
  needComma_ = false;
}

void JsonTextWriter::close(char bracket) {
  out_ += bracket;
  needComma_ = true;
}

void JsonTextWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  needComma_ = false;
}

void JsonTextWriter::string(std::string_view text) {
  beforeValue();
  if (!simdjson::validate_utf8(text.data(), text.size())) ok_ = false;
  Writer(out_, nullptr).writeString(text);
}

void JsonTextWriter::integer(int64_t i) {
  beforeValue();
  Writer(out_, nullptr).appendNumber(i);
}

void JsonTextWriter::boolean(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonTextWriter::value(const Value& value) {
  beforeValue();
  if (!writeChecked(out_, value)) ok_ = false;
}

void JsonTextWriter::value(const Map& map) {
  beforeValue();
  if (!writeChecked(out_, map)) ok_ = false;
}

}  // namespace ck
