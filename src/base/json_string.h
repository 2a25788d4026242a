// The strings of JSON text, found and decoded without a parser: for a line
// whose bulk is one long text, which is then decoded where it lies.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ck {

// The bytes between the quotes of one JSON string, as offsets into the text.
struct JsonStringSpan {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
};

// Where the string whose body starts at `begin` in `text` is closed: the index
// of its closing quote, read as JSON reads strings (a backslash escapes the
// next byte); text.size() when it is not closed.
size_t jsonStringEnd(std::string_view text, size_t begin);

// The longest string of `text`, read as JSON reads strings (a quote opens
// one, a backslash escapes the next byte, a quote closes it). Nothing when
// the text has no string or ends inside one. Says nothing of the rest of the
// text: a parser must still judge it.
std::optional<JsonStringSpan> longestJsonString(std::string_view text);

// Decodes the body of a JSON string (between its quotes) into `out`, which
// holds at least `body.size()` bytes or is `body.data()` itself or earlier in
// the same buffer: decoding only ever shortens. Nothing when the body is not
// valid JSON: a raw control character, an unknown escape, bad hex digits, or
// half of a surrogate pair. The caller checks UTF-8.
std::optional<size_t> decodeJsonString(std::string_view body, char* out);

}  // namespace ck
