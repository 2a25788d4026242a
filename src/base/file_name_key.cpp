#include "base/file_name_key.h"

#include <utf8proc.h>

#include "base/sha256.h"

namespace ck {
namespace {

constexpr size_t kHashDigits = 64;

bool keptInFileName(utf8proc_int32_t scalar) {
  return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
         (scalar >= '0' && scalar <= '9') || scalar == '.' || scalar == '_' || scalar == '-';
}

// Appends `text` scalar by scalar, each one kept or turned into "_".
void appendCleaned(std::string& out, std::string_view text) {
  auto* at = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t scalar = -1;
    utf8proc_ssize_t length = utf8proc_iterate(at, left, &scalar);
    if (length <= 0) length = 1;  // a stray byte stands for one scalar
    out += keptInFileName(scalar) ? static_cast<char>(scalar) : '_';
    at += length;
    left -= length;
  }
}

// The cleaned name is ASCII, so cutting it by bytes cuts no character.
std::string shortenedName(const std::string& fullName, std::string_view prefix,
                          std::string_view suffix) {
  auto hash = sha256Hex(fullName);
  if (!hash) return fullName;  // too long to use: the caller's open or create fails
  size_t keep = kMaxFileNameBytes - prefix.size() - 1 - kHashDigits - suffix.size();
  std::string name(prefix);
  name.append(fullName, prefix.size(), keep).append("-").append(*hash).append(suffix);
  return name;
}

}  // namespace

std::string fileNameForKey(std::string_view prefix, std::string_view key, std::string_view suffix) {
  std::string name(prefix);
  name.reserve(prefix.size() + key.size() + suffix.size());
  appendCleaned(name, key);
  name += suffix;
  return name.size() <= kMaxFileNameBytes ? name : shortenedName(name, prefix, suffix);
}

}  // namespace ck
