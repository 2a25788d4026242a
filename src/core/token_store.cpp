/*
 * Joins the archive format and the file naming to the file system: tokenPathFor gives the path,
 * and the other functions read, replace or remove the file there.
 */
#include "core/token_store.h"

#include "base/atomic_file.h"
#include "base/file_io.h"
#include "core/token_archive.h"
#include "core/token_file_name.h"

namespace ck {

std::optional<cloud::ServerChangeToken> readStoredToken(const std::string& path,
                                                        FileSystem& files) {
  auto bytes = readSmallRegularFile(files, path, kMaxTokenFileBytes);
  // A missing file and a damaged one look the same to the caller: both give nothing.
  if (!bytes) return std::nullopt;
  return decodeTokenArchive(*bytes);
}

bool storeToken(const std::string& path, const cloud::ServerChangeToken& token, FileSystem& files) {
  return replaceFileAtomically(files, path, encodeTokenArchive(token));
}

void removeStoredToken(const std::string& path, FileSystem& files) { files.remove(path); }

std::string tokenPathFor(const CommandSettings& settings) {
  return tokenFilePath(settings.stateDir, settings.containerID, settings.zoneID.zoneName);
}

}  // namespace ck
