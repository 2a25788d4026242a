#include "base/json_parse.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <string_view>
#include <unordered_map>

#include "base/huge_pages.h"
#include "base/json_number.h"
#include "base/json_string.h"

namespace ck {
namespace {

// Above this many bytes the parser's buffers are released after the line, so
// that one huge request does not keep its memory for the life of the process.
constexpr size_t kKeepCapacity = 4 << 20;
// A string at least this long in a line longer than this is decoded in place
// (see parseAroundLongText).
constexpr size_t kLongText = 4 << 20;
// Objects with more keys than this find duplicates through a hash index.
constexpr size_t kLinearKeyLimit = 16;

// Builds values from the parsed document. The input line is not needed once
// it is parsed, and its buffer is at least as large as any string in it, so
// the first long string takes that buffer over instead of fresh memory; a
// long line whose first string is short is freed instead.
class Converter {
 public:
  explicit Converter(std::string& line) : donor_(&line) {}

  Map toMap(simdjson::dom::object object) {
    Map map;
    map.reserve(object.size());
    if (object.size() <= kLinearKeyLimit) {
      for (auto field : object) map.set(std::string(field.key), toValue(field.value));
      return map;
    }
    // A repeated key keeps its first place and takes the last value.
    std::unordered_map<std::string_view, size_t> index;
    std::vector<std::pair<std::string_view, simdjson::dom::element>> fields;
    for (auto field : object) {
      auto [it, inserted] = index.emplace(field.key, fields.size());
      if (inserted) {
        fields.emplace_back(field.key, field.value);
      } else {
        fields[it->second].second = field.value;
      }
    }
    for (auto& [key, value] : fields) map.appendUnique(std::string(key), toValue(value));
    return map;
  }

 private:
  // Strings shorter than this are copied; the line's buffer is kept for a long one.
  static constexpr size_t kDonateFrom = 1 << 20;

  Value toValue(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::OBJECT:
        return Value(toMap(element.get_object().value_unsafe()));
      case element_type::ARRAY: {
        auto array = element.get_array().value_unsafe();
        List list;
        list.reserve(array.size());
        for (auto item : array) list.push_back(toValue(item));
        return Value(std::move(list));
      }
      case element_type::STRING:
        return Value(toString(element.get_string().value_unsafe()));
      case element_type::INT64:
        return Value(element.get_int64().value_unsafe());
      case element_type::UINT64:
        return Value(NumberText{std::to_string(element.get_uint64().value_unsafe())});
      case element_type::DOUBLE:
        return Value(element.get_double().value_unsafe());
      case element_type::BOOL:
        return Value(element.get_bool().value_unsafe());
      case element_type::NULL_VALUE:
        return Value();
    }
    return Value();
  }

  std::string toString(std::string_view text) {
    if (text.size() >= kDonateFrom && donor_ && donor_->capacity() >= text.size()) {
      std::string taken = std::move(*donor_);
      donor_ = nullptr;
      taken.assign(text);
      return taken;
    }
    // A long line that no long string has taken is let go before copies of
    // its strings pile up beside it and the parser's own.
    if (donor_ && donor_->capacity() > kKeepCapacity) {
      std::string().swap(*donor_);
      donor_ = nullptr;
    }
    std::string copy;
    reserveWithHugePages(copy, text.size());
    copy.append(text);
    return copy;
  }

  std::string* donor_;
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

// Decoding a long text by hand beats the parser's copy while escapes are
// rare; the parser's vector code is faster on text thick with them (a host
// that escapes every non-ASCII character, say). Judged by a sample from the
// middle of the line, which a long text dominates.
bool escapesAreSparse(std::string_view line) {
  constexpr size_t kSample = 64 << 10;
  constexpr size_t kBytesPerEscape = 128;
  std::string_view sample = line.substr(line.size() / 2, kSample);
  auto escapes = static_cast<size_t>(std::count(sample.begin(), sample.end(), '\\'));
  return escapes * kBytesPerEscape <= sample.size();
}

// Puts the wide numbers back where quoteWideNumbers left markers. False when a
// marker stands as a key: there the line held a number, which JSON refuses.
class WideNumberRestorer {
 public:
  WideNumberRestorer(std::string_view marker, std::vector<std::string>& numbers)
      : marker_(marker), numbers_(numbers) {}

  bool restore(Map& map) {
    for (auto& entry : map)
      if (isMarker(entry.key) || !restore(entry.value)) return false;
    return true;
  }

 private:
  bool restore(Value& value) {
    if (value.isMap()) return restore(value.asMap());
    if (value.isList()) {
      for (auto& item : value.asList())
        if (!restore(item)) return false;
      return true;
    }
    if (!value.isString() || !isMarker(value.asString())) return true;
    std::string_view digits = std::string_view(value.asString()).substr(marker_.size());
    size_t index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc() || end != digits.data() + digits.size() || index >= numbers_.size())
      return false;
    value = Value(NumberText{std::move(numbers_[index])});
    return true;
  }

  bool isMarker(std::string_view text) const { return text.starts_with(marker_); }

  std::string_view marker_;
  std::vector<std::string>& numbers_;
};

// A marker no request can hold by chance: random for each parser.
std::string makeWideNumberMarker() {
  std::random_device random;
  std::string marker = "\x7f-wide-number-";
  for (int i = 0; i < 4; ++i) marker += std::to_string(random()) + "-";
  return marker;
}

}  // namespace

struct JsonObjectParser::Impl {
  simdjson::dom::parser parser;
  simdjson::dom::document document;
  // Made on first need: wide numbers are rare, and each parser of a request
  // would otherwise read the system's random source.
  std::string wideNumberMarker;

  const std::string& marker() {
    if (wideNumberMarker.empty()) wideNumberMarker = makeWideNumberMarker();
    return wideNumberMarker;
  }

  // The document's string buffer takes a copy of every string of the line;
  // for a long line it is sized here, so that it can be given huge pages.
  bool prepareFor(size_t size) {
    if (document.capacity() >= size) return true;
    if (document.allocate(size) != simdjson::SUCCESS) return false;
    adviseHugePages(document.string_buf.get(), size);
    return true;
  }

  void release() {
    document = simdjson::dom::document();
    parser = simdjson::dom::parser();
  }

  static_assert(kJsonParsePadding >= simdjson::SIMDJSON_PADDING);

  // `error` tells why nothing came back, for the caller to act on.
  std::optional<Map> parse(std::string& text, simdjson::error_code& error) {
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING)
      text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    const size_t size = text.size();
    const bool longLine = size > kKeepCapacity;
    std::optional<Map> result;
    simdjson::dom::element root;
    if (!longLine || prepareFor(size)) {
      error = parser.parse_into_document(document, text.data(), size, false).get(root);
      if (!error && root.type() == simdjson::dom::element_type::OBJECT)
        result = Converter(text).toMap(root.get_object().value_unsafe());
    }
    if (longLine) release();
    return result;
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
// whole, that text would be copied into the parser's buffer, fresh memory as
// large as the note. Instead the rest of the line is parsed with a marker in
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

std::optional<Map> JsonObjectParser::parseWhole(std::string& text) {
  simdjson::error_code error = simdjson::SUCCESS;
  std::optional<Map> result = impl_->parse(text, error);
  if (!result && error == simdjson::NUMBER_ERROR) result = parseWithWideNumbers(text);
  return result;
}

// Numbers too large for the parser are valid JSON all the same: each is set
// aside as its text, a string marker is parsed in its place, and the text
// comes back as the value. Rare, so the line is copied once for it.
std::optional<Map> JsonObjectParser::parseWithWideNumbers(const std::string& text) {
  const std::string& marker = impl_->marker();
  QuotedNumbers quoted = quoteWideNumbers(text, marker);
  if (quoted.numbers.empty()) return std::nullopt;
  simdjson::error_code ignored = simdjson::SUCCESS;
  std::optional<Map> result = impl_->parse(quoted.line, ignored);
  if (result && !WideNumberRestorer(marker, quoted.numbers).restore(*result)) return std::nullopt;
  return result;
}

}  // namespace ck
