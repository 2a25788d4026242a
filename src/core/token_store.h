// The stored change token of one container and zone. No failure stops a
// command: a file that cannot be read or decoded counts as no token, a failed
// write keeps the old file (the caller tells the log), a failed removal is
// ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/file_system.h"
#include "cloud/record.h"
#include "core/command_settings.h"

namespace ck {

// A token file is a few hundred bytes; anything past this bound is not one of
// ours and is not read.
inline constexpr size_t kMaxTokenFileBytes = 64 * 1024;

// Only a regular file of at most kMaxTokenFileBytes is read. Reads, writes
// and removes through `files`.
std::optional<cloud::ServerChangeToken> readStoredToken(const std::string& path,
                                                        FileSystem& files = systemFileSystem());
// False when the token could not be kept.
bool storeToken(const std::string& path, const cloud::ServerChangeToken& token,
                FileSystem& files = systemFileSystem());
void removeStoredToken(const std::string& path, FileSystem& files = systemFileSystem());

// The token file of the container, zone and state directory of one command.
std::string tokenPathFor(const CommandSettings& settings);

}  // namespace ck
