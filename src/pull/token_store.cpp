/*
 * Reads, writes and deletes the file that holds a server change token, at a path CloudKitCore
 * derives from its state directory, container and zone.
 */
#include "pull/token_store.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/cloudkit_core.h"
#include "pull/atomic_file.h"
#include "pull/token_archive.h"
#include "pull/token_file_name.h"

namespace ck {

std::optional<cloud::ServerChangeToken> readStoredToken(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened, as when no token was stored yet, reads as no token.
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return decodeTokenArchive(bytes);
}

void storeToken(const std::string& path, const cloud::ServerChangeToken& token) {
  replaceFileAtomically(path, encodeTokenArchive(token));
}

void removeStoredToken(const std::string& path) { std::remove(path.c_str()); }

std::string CloudKitCore::tokenFileURL() const {
  std::string dir, container, zone;
  {
    // The three settings are copied under one lock, and the path is built from the copies after
    // its release.
    std::lock_guard lock(settingsLock_);
    dir = stateDir_;
    container = containerID_;
    zone = zoneName_;
  }
  return tokenFilePath(dir, container, zone);
}

void CloudKitCore::dropToken() const { removeStoredToken(tokenFileURL()); }

}  // namespace ck
