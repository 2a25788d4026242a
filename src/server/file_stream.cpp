#include "server/file_stream.h"

#include <httplib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace ck::server {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

// Hands the sink up to one chunk from `offset`; false when the file has
// shrunk or cannot be read, which cuts the answer short.
bool sendChunk(int fd, size_t offset, size_t length, httplib::DataSink& sink) {
  // `length` is all that remains: a file of 150000 bytes goes out as 65536, 65536 and 18928.
  std::vector<char> buffer(std::min(length, kChunkBytes));
  ssize_t got;
  do {
    got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  return sink.write(buffer.data(), static_cast<size_t>(got));
}

}  // namespace

bool streamFile(FileSystem& files, const std::string& path, const std::string& contentType,
                httplib::Response& response) {
  std::shared_ptr<ReadableFile> file = files.openForReading(path, Links::kRefuse);
  if (!file || !file->status().regular) return false;
  auto size = static_cast<size_t>(file->status().size);
  if (size == 0) {
    response.set_content("", contentType);
    return true;
  }
  response.set_content_provider(size, contentType,
                                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                  return sendChunk(file->descriptor(), offset, length, sink);
                                });
  return true;
}

}  // namespace ck::server
