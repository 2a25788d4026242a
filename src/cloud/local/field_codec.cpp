/*
 * Turns a record's fields into one blob and back, and measures them and lists their asset copies
 * for code that saves records. encodeFields and writeValue write what decodeFields and readValue
 * take apart through FieldReader, so both sides must keep the same order of bytes. A read past the
 * end, an unknown layout version or an unknown kind ends in damaged, which throws, so a caller
 * gets the whole field list or none of it.
 */
#include "cloud/local/field_codec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/byte_codec.h"
#include "cloud/local/store_failure.h"
#include "cloud/service_limits.h"

namespace ck::cloud::local {
namespace {

// Layout: a version byte, then per field: name (u32 length, bytes), a kind
// byte and its payload; numbers are eight little-endian bytes, texts u32
// length and bytes. Layout version 1.
constexpr uint8_t kLayoutVersion = 1;

// These numbers lie in stored blobs, so a kind must keep its number: renumbering would make
// records already saved decode as another type or fail.
enum Kind : uint8_t {
  kText = 1,
  kInt = 2,
  kDouble = 3,
  kDate = 4,
  kBytes = 5,
  kAsset = 6,
  kOther = 7,
  kWire = 8,  // type tag, then JSON text
};

[[noreturn]] void damaged(const char* what) {
  throw StoreFailure(StoreFailure::Code::kDamagedData, what);
}

// The stored blob read front to back; bytes that run out mean damage.
class FieldReader {
 public:
  explicit FieldReader(std::string_view blob) : in_(blob) {}
  bool done() const { return in_.atEnd(); }
  uint8_t byte() { return need(in_.u8()); }
  uint64_t u64() { return need(in_.u64()); }
  std::string text() { return std::string(need(in_.lengthPrefixed())); }

 private:
  // Unwraps one read of the blob; an empty result becomes the exception that damaged throws, so
  // the callers need no check of their own.
  template <typename T>
  static T need(std::optional<T> read) {
    if (!read) damaged("stored record fields are truncated");
    return *read;
  }
  ByteReader in_;
};

void writeValue(ByteWriter& w, const StoredValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          w.u8(kText);
          w.lengthPrefixed(v);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          w.u8(kInt);
          // The cast to unsigned here and back in readValue keeps the sign: -1 is written as eight
          // 0xFF bytes and comes back as -1.
          w.u64(static_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          w.u8(kDouble);
          // The bit pattern is stored, so the number comes back exactly, without rounding through
          // text.
          w.u64(std::bit_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<T, Date>) {
          w.u8(kDate);
          w.u64(std::bit_cast<uint64_t>(v.secondsSince1970));
        } else if constexpr (std::is_same_v<T, Bytes>) {
          w.u8(kBytes);
          w.lengthPrefixed(v.data);
        } else if constexpr (std::is_same_v<T, StoredAsset>) {
          w.u8(kAsset);
          w.lengthPrefixed(v.copyName);
        } else if constexpr (std::is_same_v<T, OtherField>) {
          w.u8(kOther);
          w.lengthPrefixed(v.description);
        } else {
          // A new alternative of StoredValue stops compilation here until it gets a branch.
          // readValue and valueBytes have no such guard and must be extended by hand.
          static_assert(std::is_same_v<T, StoredWire>);
          w.u8(kWire);
          w.lengthPrefixed(v.type);
          w.lengthPrefixed(v.json);
        }
      },
      value);
}

StoredValue readValue(FieldReader& r) {
  switch (r.byte()) {
    case kText:
      return r.text();
    case kInt:
      return static_cast<int64_t>(r.u64());
    case kDouble:
      return std::bit_cast<double>(r.u64());
    case kDate:
      return Date{std::bit_cast<double>(r.u64())};
    case kBytes:
      return Bytes{r.text()};
    case kAsset:
      return StoredAsset{r.text()};
    case kOther:
      return OtherField{r.text()};
    case kWire: {
      std::string type = r.text();
      return StoredWire{std::move(type), r.text()};
    }
    default:
      damaged("stored record fields hold an unknown kind");
  }
}

// Whatever reaches the last line is an int64_t, a double or a Date, all counted at the fixed size.
size_t valueBytes(const StoredValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return s->size();
  if (auto* b = std::get_if<Bytes>(&value)) return b->data.size();
  if (auto* o = std::get_if<OtherField>(&value)) return o->description.size();
  if (auto* w = std::get_if<StoredWire>(&value)) return w->type.size() + w->json.size();
  if (std::holds_alternative<StoredAsset>(value)) return 0;
  return kFixedValueBytes;
}

}  // namespace

// A single text field "a" holding "hi" takes 13 bytes: 1 for the version, 4 + 1 for the name, 1
// for the kind and 4 + 2 for the text.
std::string encodeFields(const StoredFields& fields) {
  ByteWriter w;
  w.u8(kLayoutVersion);
  for (const auto& [name, value] : fields) {
    w.lengthPrefixed(name);
    writeValue(w, value);
  }
  return w.take();
}

StoredFields decodeFields(std::string_view blob) {
  FieldReader r(blob);
  // An empty blob fails here as truncated: a record without fields is still one byte long.
  if (r.byte() != kLayoutVersion) damaged("stored record fields: unknown layout");
  StoredFields fields;
  while (!r.done()) {
    // The name needs a statement of its own: the arguments of one call may be evaluated in either
    // order, and the value could then be read first.
    std::string name = r.text();
    fields.emplace_back(std::move(name), readValue(r));
  }
  return fields;
}

size_t nonAssetBytes(const StoredFields& fields) {
  size_t total = 0;
  for (const auto& [name, value] : fields) {
    // Leaves out the asset field's name too. A text field "a" holding "hi" beside an asset gives 1
    // + 2 = 3.
    if (std::holds_alternative<StoredAsset>(value)) continue;
    total += name.size() + valueBytes(value);
  }
  return total;
}

std::vector<std::string> assetNames(const StoredFields& fields) {
  std::vector<std::string> names;
  for (const auto& [name, value] : fields)
    if (auto* asset = std::get_if<StoredAsset>(&value)) names.push_back(asset->copyName);
  return names;
}

}  // namespace ck::cloud::local
