#include "pull/token_file_name.h"

#include <utf8proc.h>

#include <filesystem>

#include "base/sha256.h"

namespace ck {
namespace {

bool keptInFileName(utf8proc_int32_t scalar) {
  return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
         (scalar >= '0' && scalar <= '9') || scalar == '.' || scalar == '_' || scalar == '-';
}

// Appends `text` scalar by scalar, each one kept or turned into "_".
void appendSanitised(std::string& out, std::string_view text) {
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

constexpr std::string_view kPrefix = "change-token-";
constexpr std::string_view kSuffix = ".bin";
// The longest file name the common file systems take, in bytes.
constexpr size_t kMaxFileNameBytes = 255;
constexpr size_t kHashDigits = 64;

// The sanitised name is ASCII, so cutting it by bytes cuts no character.
std::string shortenedName(const std::string& fullName) {
  auto hash = sha256Hex(fullName);
  if (!hash) return fullName;  // unusable as a file name: the pull fetches everything
  size_t keep = kMaxFileNameBytes - kPrefix.size() - 1 - kHashDigits - kSuffix.size();
  std::string name(kPrefix);
  name.append(fullName, kPrefix.size(), keep).append("-").append(*hash).append(kSuffix);
  return name;
}

}  // namespace

std::string tokenFileName(std::string_view containerID, std::string_view zoneName) {
  std::string key;
  key.reserve(containerID.size() + 1 + zoneName.size());
  key.append(containerID).append("+").append(zoneName);
  std::string name(kPrefix);
  appendSanitised(name, key);
  name += kSuffix;
  return name.size() <= kMaxFileNameBytes ? name : shortenedName(name);
}

std::string tokenFilePath(const std::string& stateDir, std::string_view containerID,
                          std::string_view zoneName) {
  return (std::filesystem::path(stateDir) / tokenFileName(containerID, zoneName)).string();
}

}  // namespace ck
