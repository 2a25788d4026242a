#include "base/json_parse.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "base/huge_pages.h"
#include "base/json_number.h"
#include "base/json_string.h"

namespace ck {
namespace {

using simdjson::error_code;
namespace ondemand = simdjson::ondemand;

// Above this many bytes the parser's buffers are released after the line, so
// that one huge request does not keep its memory for the life of the process,
// and the line's pages are let go as the parse passes them.
constexpr size_t kKeepCapacity = 4 << 20;
// A string at least this long in a line longer than this is decoded in place
// (see parseAroundLongText).
constexpr size_t kLongText = 4 << 20;
// Objects with more keys than this find repeated keys by sorting, once whole.
constexpr size_t kLinearKeyLimit = 16;
// As deep as a line may nest, the root object counting as one.
constexpr size_t kMaxDepth = 1024;

// Lets go of the pages of a long line that the parse has passed. The parser
// reads only forward, so what lies behind it is not read again; giving it
// back as values are built keeps a line of many small values from taking its
// own size again beside the copies made of it.
class PassedLine {
 public:
  explicit PassedLine(std::string& line)
      : begin_(line.data()), pages_(line.data()), active_(line.size() > kKeepCapacity) {}

  // Nothing before `at` is read again.
  void passed(const char* at) {
    // A page's worth behind the parse stays, for a parser that looks back a byte.
    if (active_ && at - begin_ > kKeptBehind) pages_.passed(at - kKeptBehind, kStep);
  }

 private:
  static constexpr size_t kStep = 1 << 20;
  static constexpr ptrdiff_t kKeptBehind = 4096;

  const char* begin_;
  PassedPages pages_;
  bool active_;
};

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view withoutTrailingSpace(std::string_view token) {
  while (!token.empty() && isJsonSpace(token.back())) token.remove_suffix(1);
  return token;
}

// The body of the string whose opening quote is just before `begin`, which
// the parser has seen closed before `limit`.
std::optional<std::string_view> stringBodyFrom(const char* begin, const char* limit) {
  std::string_view rest(begin, static_cast<size_t>(limit - begin));
  size_t end = jsonStringEnd(rest, 0);
  if (end == rest.size()) return std::nullopt;
  return rest.substr(0, end);
}

// The value of a string from its body. One with escapes is decoded where it
// lies, in the line's own buffer: the parser has passed those bytes for good.
std::optional<std::string> decodedString(std::string_view body) {
  std::string_view decoded = body;
  if (std::memchr(body.data(), '\\', body.size())) {
    char* out = const_cast<char*>(body.data());
    std::optional<size_t> length = decodeJsonString(body, out);
    if (!length) return std::nullopt;
    decoded = {out, *length};
  }
  if (decoded.size() < kKeepCapacity) return std::string(decoded);
  std::string copy;
  reserveWithHugePages(copy, decoded.size());
  copy.append(decoded);
  return copy;
}

// A repeated key keeps its first place and takes the last value.
void keepLastOfRepeatedKeys(Map& map) {
  const size_t size = map.size();
  Map::Entry* entries = &*map.begin();
  std::vector<uint32_t> byKey(size);
  std::iota(byKey.begin(), byKey.end(), 0);
  // Stable, so that each run of one key is in the order the line gave it.
  std::stable_sort(byKey.begin(), byKey.end(),
                   [&](uint32_t a, uint32_t b) { return entries[a].key < entries[b].key; });
  std::vector<bool> dropped(size);
  size_t drops = 0;
  for (size_t run = 0, next = 1; run < size; run = next++) {
    while (next < size && entries[byKey[next]].key == entries[byKey[run]].key) ++next;
    if (next - run == 1) continue;
    entries[byKey[run]].value = std::move(entries[byKey[next - 1]].value);
    for (size_t i = run + 1; i < next; ++i) dropped[byKey[i]] = true;
    drops += next - run - 1;
  }
  if (drops == 0) return;
  Map kept;
  kept.reserve(size - drops);
  for (size_t i = 0; i < size; ++i)
    if (!dropped[i]) kept.appendUnique(std::move(entries[i].key), std::move(entries[i].value));
  map = std::move(kept);
}

// Builds values as the parser walks the line, in the line's order.
class Converter {
 public:
  explicit Converter(std::string& line) : line_(line) {}

  error_code readObject(ondemand::object object, size_t depth, Map& out) {
    if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
    for (auto member : object) {
      ondemand::field field;
      if (error_code error = std::move(member).get(field)) return error;
      std::string_view valueToken = field.value().raw_json_token();
      std::optional<std::string_view> keyBody =
          stringBodyFrom(field.key().raw(), valueToken.data());
      std::optional<std::string> key = keyBody ? decodedString(*keyBody) : std::nullopt;
      if (!key) return simdjson::STRING_ERROR;
      Value value;
      if (error_code error = readValue(field.value(), depth, value)) return error;
      if (out.size() < kLinearKeyLimit) {
        out.set(std::move(*key), std::move(value));
      } else {
        out.appendUnique(std::move(*key), std::move(value));
      }
    }
    if (out.size() > kLinearKeyLimit) keepLastOfRepeatedKeys(out);
    return simdjson::SUCCESS;
  }

 private:
  error_code readArray(ondemand::array array, size_t depth, List& out) {
    if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
    for (auto element : array) {
      ondemand::value item;
      if (error_code error = std::move(element).get(item)) return error;
      out.emplace_back();
      if (error_code error = readValue(item, depth, out.back())) return error;
    }
    return simdjson::SUCCESS;
  }

  // `depth` is that of the object or array holding `value`.
  error_code readValue(ondemand::value value, size_t depth, Value& out) {
    std::string_view token = value.raw_json_token();
    line_.passed(token.data());
    ondemand::json_type type;
    if (error_code error = value.type().get(type)) return error;
    switch (type) {
      case ondemand::json_type::object: {
        ondemand::object object;
        if (error_code error = value.get_object().get(object)) return error;
        out = Value(Map());
        return readObject(object, depth + 1, out.asMap());
      }
      case ondemand::json_type::array: {
        ondemand::array array;
        if (error_code error = value.get_array().get(array)) return error;
        out = Value(List());
        return readArray(array, depth + 1, out.asList());
      }
      case ondemand::json_type::string:
        return readString(value, withoutTrailingSpace(token), out);
      case ondemand::json_type::number:
        return readNumber(withoutTrailingSpace(token), out);
      case ondemand::json_type::boolean: {
        bool flag = false;
        error_code error = value.get_bool().get(flag);
        out = Value(flag);
        return error;
      }
      case ondemand::json_type::null: {
        bool isNull = false;
        if (error_code error = value.is_null().get(isNull)) return error;
        return isNull ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
      }
    }
    return simdjson::INCORRECT_TYPE;
  }

  error_code readString(ondemand::value value, std::string_view token, Value& out) {
    ondemand::raw_json_string raw;
    if (error_code error = value.get_raw_json_string().get(raw)) return error;
    if (token.size() < 2 || token.back() != '"') return simdjson::STRING_ERROR;
    std::optional<std::string> text = decodedString(token.substr(1, token.size() - 2));
    if (!text) return simdjson::STRING_ERROR;
    out = Value(std::move(*text));
    return simdjson::SUCCESS;
  }

  // Numbers are read from their text here: the parser's own number readers
  // lose doubles of more than nineteen digits. One too large for the kinds a
  // value holds is valid JSON all the same, and comes back as its text.
  static error_code readNumber(std::string_view token, Value& out) {
    if (!isJsonNumber(token)) return simdjson::NUMBER_ERROR;
    const char* end = token.data() + token.size();
    if (isWholeNumber(token)) {
      int64_t whole = 0;
      if (std::from_chars(token.data(), end, whole).ec == std::errc()) {
        out = Value(whole);
      } else {
        out = Value(NumberText{std::string(token)});  // beyond the signed range
      }
      return simdjson::SUCCESS;
    }
    double number = 0;
    if (std::from_chars(token.data(), end, number).ec == std::errc::result_out_of_range) {
      if (isWideNumber(token)) {
        out = Value(NumberText{std::string(token)});
        return simdjson::SUCCESS;
      }
      number = token.front() == '-' ? -0.0 : 0.0;  // too small
    }
    out = Value(number);
    return simdjson::SUCCESS;
  }

  PassedLine line_;
};

// Stands in for a long text while the rest of its line is parsed. Any text
// may hold it too; then the line is parsed whole instead.
constexpr std::string_view kLongTextMarker = "\x7f\x7f-long-text-\x7f\x7f";

// The value that is the marker, or nullptr when the marker is not exactly one
// string value (a key holds it, a repeated key dropped it, or a text has it).
class MarkerFinder {
 public:
  Value* find(Map& map) {
    visit(map);
    return count_ == 1 && !inKey_ ? found_ : nullptr;
  }

 private:
  void visit(Map& map) {
    for (auto& entry : map) {
      if (entry.key == kLongTextMarker) inKey_ = true;
      visit(entry.value);
    }
  }
  void visit(Value& value) {
    if (value.isString() && value.asString() == kLongTextMarker) {
      ++count_;
      found_ = &value;
    } else if (value.isMap()) {
      visit(value.asMap());
    } else if (value.isList()) {
      for (auto& item : value.asList()) visit(item);
    }
  }

  Value* found_ = nullptr;
  size_t count_ = 0;
  bool inKey_ = false;
};

// Finding a long text by hand and decoding it where it lies pays while its
// escapes are rare; on text thick with them the search costs as much again as
// the decoding, and the line is parsed whole instead. Judged by a sample from
// the middle of the line, which a long text dominates.
bool escapesAreSparse(std::string_view line) {
  constexpr size_t kSample = 64 << 10;
  constexpr size_t kBytesPerEscape = 128;
  std::string_view sample = line.substr(line.size() / 2, kSample);
  auto escapes = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\\'));
  return escapes * kBytesPerEscape <= sample.size();
}

}  // namespace

struct JsonObjectParser::Impl {
  ondemand::parser parser;

  static_assert(kJsonParsePadding >= simdjson::SIMDJSON_PADDING);

  std::optional<Map> parse(std::string& text) {
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING)
      text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    std::optional<Map> result = convert(text);
    if (text.size() > kKeepCapacity) parser = ondemand::parser();
    return result;
  }

  std::optional<Map> convert(std::string& text) {
    ondemand::document document;
    ondemand::object root;
    if (parser.iterate(text.data(), text.size(), text.capacity()).get(document) ||
        document.get_object().get(root))
      return std::nullopt;
    Map map;
    if (Converter(text).readObject(root, 1, map)) return std::nullopt;
    // Anything after the object is a second value, which a line may not hold.
    const char* trailing = nullptr;
    if (document.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return map;
  }
};

JsonObjectParser::JsonObjectParser() : impl_(std::make_unique<Impl>()) {}
JsonObjectParser::~JsonObjectParser() = default;

std::optional<Map> JsonObjectParser::parseObject(std::string& text) {
  if (text.size() > kLongText && escapesAreSparse(text)) {
    if (auto parsed = parseAroundLongText(text)) return std::move(*parsed);
  }
  return parseWhole(text);
}

// A line of tens of megabytes is nearly always one long note text. Parsed
// whole, that text would be copied out of the line into fresh memory as large
// as the note. Instead the rest of the line is parsed with a marker in
// the text's place, and the text is checked and decoded where it lies, to the
// front of the line's own buffer, which then becomes the string.
// Nothing when this does not apply; then the line is parsed whole.
std::optional<std::optional<Map>> JsonObjectParser::parseAroundLongText(std::string& text) {
  std::optional<JsonStringSpan> span = longestJsonString(text);
  if (!span || span->size() < kLongText) return std::nullopt;
  std::string_view before(text.data(), span->begin),
      after(text.data() + span->end, text.size() - span->end);
  if (before.find(kLongTextMarker) != std::string_view::npos ||
      after.find(kLongTextMarker) != std::string_view::npos)
    return std::nullopt;
  std::string rest;
  rest.reserve(before.size() + kLongTextMarker.size() + after.size());
  rest.append(before).append(kLongTextMarker).append(after);
  std::optional<Map> map = parseWhole(rest);
  if (!map) return std::optional<Map>();  // the line is not one object, whatever the text holds
  Value* slot = MarkerFinder().find(*map);
  if (!slot) return std::nullopt;
  std::string_view body(text.data() + span->begin, span->size());
  if (!simdjson::validate_utf8(body.data(), body.size())) return std::optional<Map>();
  std::optional<size_t> length = decodeJsonString(body, text.data());
  if (!length) return std::optional<Map>();
  text.resize(*length);
  *slot = Value(std::move(text));
  return map;
}

std::optional<Map> JsonObjectParser::parseWhole(std::string& text) { return impl_->parse(text); }

}  // namespace ck
