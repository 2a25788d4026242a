// The dynamic value that requests, replies and record fields are made of.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ck {

class Value;

// Raw bytes; JSON carries them as Base64 text.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// A point in time, seconds since 1970-01-01T00:00:00Z.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

// A platform object that JSON cannot carry (a reference, an asset handle, a
// nested error). `description` is its readable text form.
struct Other {
  std::string description;
  bool operator==(const Other&) const = default;
};

// A number that neither a signed 64-bit integer nor a double holds exactly as
// a request wrote it: a whole number outside the signed 64-bit range, or one
// beyond the double range. Kept as its JSON text, so that it goes back out
// digit for digit.
struct NumberText {
  std::string text;
  bool operator==(const NumberText&) const = default;
};

using List = std::vector<Value>;

// String-keyed map that keeps insertion order; each key at most once.
class Map {
 public:
  struct Entry;

  Map() = default;
  Map(std::initializer_list<Entry> entries);

  // Sets `key`, replacing an existing entry in place.
  void set(std::string key, Value value);
  bool erase(const std::string& key);
  const Value* find(const std::string& key) const;
  Value* find(const std::string& key);
  bool contains(const std::string& key) const { return find(key) != nullptr; }

  size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const;
  std::vector<Entry>::const_iterator end() const;
  std::vector<Entry>::iterator begin();
  std::vector<Entry>::iterator end();
  void reserve(size_t n);
  // Appends without looking for an existing key; the caller knows it is new.
  void appendUnique(std::string key, Value value);

  bool operator==(const Map& other) const;

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  struct Null {
    bool operator==(const Null&) const = default;
  };
  using Storage = std::variant<Null, bool, int64_t, NumberText, double, std::string, Bytes, Date,
                               List, Map, Other>;

  Value() = default;  // null
  Value(std::nullptr_t);
  Value(Null);
  Value(bool b);
  Value(int i);
  Value(int64_t i);
  Value(NumberText n);
  Value(double d);
  Value(const char* s);
  Value(std::string s);
  Value(Bytes b);
  Value(Date d);
  Value(List l);
  Value(Map m);
  Value(Other o);

  bool isNull() const { return is<Null>(); }
  bool isBool() const { return is<bool>(); }
  bool isInt() const { return is<int64_t>(); }
  bool isDouble() const { return is<double>(); }
  bool isNumberText() const { return is<NumberText>(); }
  bool isNumber() const { return isInt() || isDouble() || isNumberText(); }
  bool isString() const { return is<std::string>(); }
  bool isBytes() const { return is<Bytes>(); }
  bool isDate() const { return is<Date>(); }
  bool isList() const { return is<List>(); }
  bool isMap() const { return is<Map>(); }
  bool isOther() const { return is<Other>(); }

  bool asBool() const { return std::get<bool>(v_); }
  int64_t asInt() const { return std::get<int64_t>(v_); }
  double asDouble() const { return std::get<double>(v_); }
  const std::string& asNumberText() const { return std::get<NumberText>(v_).text; }
  // Any number as a double (infinite beyond its range); only valid when isNumber().
  double numberAsDouble() const;
  const std::string& asString() const { return std::get<std::string>(v_); }
  std::string& asString() { return std::get<std::string>(v_); }
  const Bytes& asBytes() const { return std::get<Bytes>(v_); }
  const Date& asDate() const { return std::get<Date>(v_); }
  const List& asList() const { return std::get<List>(v_); }
  List& asList() { return std::get<List>(v_); }
  const Map& asMap() const { return std::get<Map>(v_); }
  Map& asMap() { return std::get<Map>(v_); }
  const Other& asOther() const { return std::get<Other>(v_); }

  // True for JSON true or a number equal to 1: how requests spell a flag.
  bool isTrueFlag() const;
  // True for a number exactly equal to 0 or 1, which record fields treat as a boolean.
  bool isZeroOrOneNumber() const;

  const Storage& storage() const { return v_; }
  Storage& storage() { return v_; }

  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(v_);
  }
  Storage v_;
};

struct Map::Entry {
  std::string key;
  Value value;
  bool operator==(const Entry&) const = default;
};

// Defined here, where Map::Entry is complete.
inline Value::Value(std::nullptr_t) {}
inline Value::Value(Null) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int i) : v_(int64_t{i}) {}
inline Value::Value(int64_t i) : v_(i) {}
inline Value::Value(NumberText n) : v_(std::move(n)) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(Bytes b) : v_(std::move(b)) {}
inline Value::Value(Date d) : v_(d) {}
inline Value::Value(List l) : v_(std::move(l)) {}
inline Value::Value(Map m) : v_(std::move(m)) {}
inline Value::Value(Other o) : v_(std::move(o)) {}

inline double Value::numberAsDouble() const {
  if (isInt()) return static_cast<double>(asInt());
  if (isNumberText()) return std::strtod(asNumberText().c_str(), nullptr);
  return asDouble();
}

inline size_t Map::size() const { return entries_.size(); }
inline bool Map::empty() const { return entries_.empty(); }
inline void Map::reserve(size_t n) { entries_.reserve(n); }
inline std::vector<Map::Entry>::const_iterator Map::begin() const { return entries_.begin(); }
inline std::vector<Map::Entry>::const_iterator Map::end() const { return entries_.end(); }
inline std::vector<Map::Entry>::iterator Map::begin() { return entries_.begin(); }
inline std::vector<Map::Entry>::iterator Map::end() { return entries_.end(); }

// A value that may be absent ("nothing"), as an echoed `req` of a request without one.
using OptValue = std::optional<Value>;

}  // namespace ck
