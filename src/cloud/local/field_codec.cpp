#include "cloud/local/field_codec.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace ck::cloud::local {
namespace {

// Layout: a version byte, then per field: name (u32 length, bytes), a kind
// byte and its payload; numbers are eight little-endian bytes, texts u32
// length and bytes. Layout version 1.
constexpr uint8_t kLayoutVersion = 1;

enum Kind : uint8_t {
  kText = 1,
  kInt = 2,
  kDouble = 3,
  kDate = 4,
  kBytes = 5,
  kAsset = 6,
  kOther = 7,
};

class Writer {
 public:
  void byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void text(std::string_view s) {
    auto n = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(n >> (8 * i)));
    out_.append(s);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  uint8_t byte() {
    need(1);
    return static_cast<uint8_t>(in_[pos_++]);
  }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{byte()} << (8 * i);
    return v;
  }
  std::string text() {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t{byte()} << (8 * i);
    need(n);
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    return s;
  }

 private:
  void need(size_t n) const {
    if (in_.size() - pos_ < n) throw std::runtime_error("stored record fields are truncated");
  }
  std::string_view in_;
  size_t pos_ = 0;
};

void writeValue(Writer& w, const FieldValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          w.byte(kText);
          w.text(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          // The service has no boolean kind: a flag is the integer 0 or 1.
          w.byte(kInt);
          w.u64(v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          w.byte(kInt);
          w.u64(static_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          w.byte(kDouble);
          w.u64(std::bit_cast<uint64_t>(v));
        } else if constexpr (std::is_same_v<T, Date>) {
          w.byte(kDate);
          w.u64(std::bit_cast<uint64_t>(v.secondsSince1970));
        } else if constexpr (std::is_same_v<T, Bytes>) {
          w.byte(kBytes);
          w.text(v.data);
        } else if constexpr (std::is_same_v<T, Asset>) {
          w.byte(kAsset);
          w.text(v.fileURL.value_or(""));
        } else {
          static_assert(std::is_same_v<T, OtherField>);
          w.byte(kOther);
          w.text(v.description);
        }
      },
      value);
}

FieldValue readValue(Reader& r) {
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
      return Asset{r.text()};
    case kOther:
      return OtherField{r.text()};
    default:
      throw std::runtime_error("stored record fields hold an unknown kind");
  }
}

size_t valueBytes(const FieldValue& value) {
  if (auto* s = std::get_if<std::string>(&value)) return s->size();
  if (auto* b = std::get_if<Bytes>(&value)) return b->data.size();
  if (auto* o = std::get_if<OtherField>(&value)) return o->description.size();
  if (std::holds_alternative<Asset>(value)) return 0;
  return 8;
}

}  // namespace

std::string encodeFields(const StoredFields& fields) {
  Writer w;
  w.byte(kLayoutVersion);
  for (const auto& [name, value] : fields) {
    w.text(name);
    writeValue(w, value);
  }
  return w.take();
}

StoredFields decodeFields(std::string_view blob) {
  Reader r(blob);
  if (r.byte() != kLayoutVersion) throw std::runtime_error("stored record fields: unknown layout");
  StoredFields fields;
  while (!r.done()) {
    std::string name = r.text();
    fields.emplace_back(std::move(name), readValue(r));
  }
  return fields;
}

size_t nonAssetBytes(const StoredFields& fields) {
  size_t total = 0;
  for (const auto& [name, value] : fields) {
    if (std::holds_alternative<Asset>(value)) continue;
    total += name.size() + valueBytes(value);
  }
  return total;
}

std::vector<std::string> assetNames(const StoredFields& fields) {
  std::vector<std::string> names;
  for (const auto& [name, value] : fields)
    if (auto* asset = std::get_if<Asset>(&value); asset && asset->fileURL)
      names.push_back(*asset->fileURL);
  return names;
}

}  // namespace ck::cloud::local
