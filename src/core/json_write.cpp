/*
 * Serializes a message by walking its values depth first and appending to a single output string.
 * Each kind of value has its writeKind overload; false from any of them travels straight up, and
 * writeJson then drops the partial text. Strings are checked as UTF-8 first, then copied in runs
 * between the bytes that need escaping.
 */
#include "core/json_write.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/huge_pages.h"

namespace ck {
namespace {

// Position of the first byte at or after `from` that JSON must escape (a
// control character, a quote or a backslash), or s.size(). Looks at eight
// bytes at a time: long note texts rarely need any escape.
size_t nextEscape(const std::string& s, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto hasZeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  size_t i = from;
  // A borrow can mark bytes above a real hit by mistake, but a word without a hit never gives a
  // mark. So the result is only compared with zero, and the byte loop below finds the exact place,
  // as it does for the last seven or fewer bytes.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    // Subtracting 0x20 sets the high bit for bytes below it (0x1f becomes 0xff); masking with
    // ~word keeps UTF-8 bytes from 0x80 up from counting.
    uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
    if (control | hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\'))) break;
  }
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return i;
}

// Good for one message: take() moves the text out, and after a failed write out_ holds an
// unfinished piece.
class Writer {
 public:
  bool write(const Value& value) {
    return std::visit([this](const auto& v) { return writeKind(v); }, value.storage());
  }
  bool writeMap(const Map& map) {
    out_ += '{';
    bool first = true;
    for (const auto& entry : map) {
      if (!first) out_ += ',';
      first = false;
      if (!writeString(entry.key)) return false;
      out_ += ':';
      if (!write(entry.value)) return false;
    }
    out_ += '}';
    return true;
  }
  std::string take() { return std::move(out_); }

 private:
  bool writeKind(const Value::Null&) {
    out_ += "null";
    return true;
  }
  bool writeKind(bool b) {
    out_ += b ? "true" : "false";
    return true;
  }
  bool writeKind(int64_t i) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, i);
    out_.append(buf, r.ptr);
    return true;
  }
  bool writeKind(double d) {
    // to_chars would write "inf" or "nan", which JSON has no form for.
    if (!std::isfinite(d)) return false;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest round-trip form
    out_.append(buf, r.ptr);
    return true;
  }
  bool writeKind(const std::string& s) { return writeString(s); }
  bool writeKind(const List& list) {
    out_ += '[';
    for (size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out_ += ',';
      if (!write(list[i])) return false;
    }
    out_ += ']';
    return true;
  }
  bool writeKind(const Map& map) { return writeMap(map); }
  // Chosen only when no overload above matches exactly, so a kind newly added to Value compiles
  // without one and makes the whole message fail.
  template <class T>
  bool writeKind(const T&) {
    return false;  // bytes, dates, platform objects
  }

  bool writeString(const std::string& s) {
    if (!simdjson::validate_utf8(s.data(), s.size())) return false;
    // Slack for escapes and the members that follow, so that a long text
    // is not copied again as the line grows.
    if (out_.capacity() < out_.size() + s.size() + 2)
      out_.reserve(out_.size() + s.size() + s.size() / 16 + 4096);
    out_ += '"';
    // Start of the bytes not yet copied. For a"b the quote is found at 1: "a" is appended,
    // runStart becomes 2, the escape follows, and the append after the loop brings "b".
    size_t runStart = 0;
    for (size_t i = nextEscape(s, 0); i < s.size(); i = nextEscape(s, i + 1)) {
      out_.append(s, runStart, i - runStart);
      runStart = i + 1;
      appendEscape(static_cast<unsigned char>(s[i]));
    }
    out_.append(s, runStart, std::string::npos);
    out_ += '"';
    return true;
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

  std::string out_;
};

}  // namespace

std::optional<std::string> writeJson(const Map& message) {
  Writer writer;
  if (!writer.writeMap(message)) return std::nullopt;
  return writer.take();
}

}  // namespace ck
