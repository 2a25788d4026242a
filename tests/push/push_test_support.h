// Small helpers shared by the push tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json_parse.h"
#include "base/value.h"
#include "support/json_line.h"

namespace ck::testing {

// A message from a test's own JSON literal; an empty map when it does not parse.
inline Map message(std::string json) {
  JsonObjectParser parser;
  return parser.parseObject(json).value_or(Map{});
}

inline std::vector<std::string> filesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

// The files in `directory` but the owner file that lists the spill files of a
// push in flight.
inline std::vector<std::string> spillFilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (std::string& name : filesIn(directory))
    if (name.rfind(".cv-ck-owner-", 0) != 0) names.push_back(std::move(name));
  return names;
}

inline std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Permission bits of `path`, or -1 when it cannot be read.
inline int modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace ck::testing
