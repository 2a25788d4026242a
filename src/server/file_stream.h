// A file as the body of an HTTP answer, streamed in chunks rather than read
// into memory.
#pragma once

#include <string>

#include "base/file_system.h"

namespace httplib {
struct Response;
}

namespace ck::server {

// Opens the regular file at `path` now, through `files` and never through a
// link, and makes it the body of `response`
// with its exact length: chunks are read as the client takes them, from
// the file opened here, so that removing the path meanwhile cuts nothing.
// False, with `response` untouched, when there is no such regular file.
bool streamFile(FileSystem& files, const std::string& path, const std::string& contentType,
                httplib::Response& response);

}  // namespace ck::server
