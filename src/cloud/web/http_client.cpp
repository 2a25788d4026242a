/*
 * Performs blocking HTTP GETs and POSTs through libcurl, holding answers in memory or streaming
 * them to and from files. A public call first has the URL checked, then sets up a Transfer for
 * that one request and runs it; libcurl calls back into the Transfer for headers, body bytes and
 * upload bytes. Callbacks run inside run(), on the calling thread, and leave their results in the
 * Transfer's answer. Concurrent transfers share the connections, DNS entries and TLS sessions held
 * by Shared, under its locks. Failures are returned in HttpAnswer::failure, next to any status and
 * headers already received.
 */
#include "cloud/web/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/file_io.h"
#include "base/file_system.h"
#include "base/json_parse.h"
#include "base/mutex.h"
#include "cloud/web/service_url.h"
#include "cloud/web/transport_errors.h"

namespace ck::cloud::web {
namespace {

// The most an announced length reserves ahead: a larger answer grows as it arrives.
constexpr size_t kMaxBodyReserve = size_t{64} << 20;
// The part of a failed download's error body kept for its error text.
constexpr size_t kMaxErrorBodyBytes = size_t{1} << 20;

// Global setup must be finished before other libcurl calls, and clients may be built on several
// threads at once. The static flag makes later callers wait for the first and then skip it.
void initializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

// The sizes are compared first because std::equal reads as many characters of `b` as `a` has. The
// casts are needed because tolower is undefined for negative char values.
bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Text of nothing but spaces gives an empty view, so the last search always finds a character. For
// " abc\r\n" the first is at 1 and the last at 3, which keeps 3 characters.
std::string_view trimmed(std::string_view text) {
  const char* space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Reads errno, so call it right after the failed call, before anything else can change it.
Error systemError(int64_t code, const std::string& what) {
  return makeCloudError(code, what + ": " + std::strerror(errno));
}

// The hosts no proxy may carry: the environment's own list, and loopback,
// whose plain http would hand the query's tokens to the proxy in clear. Set
// as an option, the list replaces the environment's, hence both.
std::string hostsWithoutProxy() {
  std::string hosts = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"})
    if (const char* value = std::getenv(name); value && *value) return value + ("," + hosts);
  return hosts;
}

HttpAnswer failedAnswer(Error error) {
  HttpAnswer answer;
  answer.failure = std::move(error);
  return answer;
}

// An empty optional means the transfer may go ahead. The error text leaves the URL out.
std::optional<HttpAnswer> refusal(const std::string& url) {
  if (isUsableServiceURL(url)) return std::nullopt;
  return failedAnswer(makeCloudError(
      kInternalError,
      "Refused an address that is neither https:// nor plain http:// to this machine"));
}

// One transfer on a fresh easy handle of the client's share.
class Transfer {
 public:
  // `settings` is kept by reference and must outlive the transfer. If no handle can be made, the
  // constructor stops early and run() reports it.
  Transfer(const CurlSettings& settings, CURLSH* share) : settings_(settings) {
    easy_ = curl_easy_init();
    if (!easy_) return;
    curl_easy_setopt(easy_, CURLOPT_SHARE, share);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a process
    // with several threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as an ordinary answer with its 3xx status, which isSuccess() does not
    // count as success.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, noProxy_.c_str());
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count()));
    // Speed is in bytes per second and the time below in whole seconds, while the two timeouts
    // above are in milliseconds.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(settings.stallTimeout.count()));
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // A large POST would otherwise wait for "100 Continue" first.
    addHeader("Expect:");
  }
  ~Transfer() {
    curl_slist_free_all(headers_);
    if (easy_) curl_easy_cleanup(easy_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void addHeader(const char* line) { headers_ = curl_slist_append(headers_, line); }
  void wantHeaders(const std::vector<std::string>& names) { wanted_ = names; }
  // `body` must outlive run().
  void postJson(const std::string& body) {
    addHeader("Content-Type: application/json");
    // libcurl keeps this pointer without copying the bytes. The explicit size on the next line
    // lets a body contain zero bytes.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  // With POST set and no POSTFIELDS, libcurl fetches the body through onRead. The descriptor is
  // borrowed: the caller keeps it open until run() returns.
  void postFile(int fd, curl_off_t size) {
    addHeader("Content-Type: application/octet-stream");
    uploadFd_ = fd;
    uploadLeft_ = size;
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::onRead);
    curl_easy_setopt(easy_, CURLOPT_READDATA, this);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, size);
  }
  // A successful body goes to `file` instead of memory.
  void bodyInto(WritableFile& file) { file_ = &file; }

  // Runs once per Transfer, since the answer is moved out at the end. Headers and body options
  // must be set before it.
  HttpAnswer run(const std::string& url) {
    if (!easy_) return failedAnswer(makeCloudError(kInternalError, "No transfer could be made"));
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    CURLcode code = curl_easy_perform(easy_);
    answer_.status = static_cast<int>(status());
    // A callback that stops the transfer makes libcurl report only a general write or abort error,
    // so the precise reason recorded by the callback goes first.
    if (ownFailure_) {
      answer_.failure = std::move(ownFailure_);
    } else if (code != CURLE_OK) {
      answer_.failure = transportErrorOf(code, requestBytesSent() > 0);
    }
    return std::move(answer_);
  }

 private:
  long requestBytesSent() const {
    long bytes = 0;
    curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &bytes);
    return bytes;
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  static size_t onHeader(char* data, size_t, size_t size, void* self) {
    static_cast<Transfer*>(self)->takeHeader(std::string_view(data, size));
    return size;
  }
  // Also receives the status line and the blank line that ends the headers; lines without a colon
  // are skipped.
  void takeHeader(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    if (!file_ && sameHeaderName(line.substr(0, colon), "Content-Length"))
      reserveBody(trimmed(line.substr(colon + 1)));
    // Stored under the caller's spelling: if "X-Token" was asked for and "x-token: abc" arrives,
    // headers["X-Token"] is "abc".
    for (const std::string& name : wanted_)
      if (sameHeaderName(line.substr(0, colon), name))
        answer_.headers[name] = std::string(trimmed(line.substr(colon + 1)));
  }

  // A long answer grows its buffer once, not through a chain of copies, and
  // with room for the JSON reader, which then reads it where it lies.
  void reserveBody(std::string_view length) {
    size_t bytes = 0;
    // The whole text must be a number: "120" reserves 120 bytes plus the padding, while "12a" or
    // an overflowing number reserves nothing. The length is only a hint; takeBody() enforces the
    // real limit.
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), bytes);
    if (error == std::errc() && end == length.data() + length.size())
      answer_.body.reserve(std::min({bytes, settings_.maxBodyBytes, kMaxBodyReserve}) +
                           kJsonParsePadding);
  }

  // Returning less than `size` stops the transfer (CURLE_WRITE_ERROR), with
  // the reason kept in ownFailure_.
  static size_t onBody(char* data, size_t, size_t size, void* self) {
    return static_cast<Transfer*>(self)->takeBody(std::string_view(data, size)) ? size : 0;
  }
  bool takeBody(std::string_view bytes) {
    // The status is already known here, because headers arrive before the body. That decides
    // whether the bytes belong in the file or in the error text.
    if (file_ && isSuccess(status())) {
      if (file_->append(bytes)) return true;
      ownFailure_ = systemError(kInternalError, "The downloaded file could not be written");
      return false;
    }
    if (file_) {  // an error body: its start is enough to read it
      // Once the limit is reached, room is 0 and further bytes are dropped, yet the transfer goes
      // on, so the answer keeps its status without a transport failure.
      size_t room = kMaxErrorBodyBytes - std::min(kMaxErrorBodyBytes, answer_.body.size());
      answer_.body.append(bytes.substr(0, room));
      return true;
    }
    // A body of exactly maxBodyBytes is accepted; the piece that would pass it is not appended at
    // all.
    if (answer_.body.size() + bytes.size() > settings_.maxBodyBytes) {
      ownFailure_ =
          makeCloudError(kInternalError, "The cloud service's answer is longer than " +
                                             std::to_string(settings_.maxBodyBytes) + " bytes");
      return false;
    }
    answer_.body.append(bytes);
    return true;
  }

  static size_t onRead(char* buffer, size_t itemSize, size_t count, void* self) {
    return static_cast<Transfer*>(self)->readUpload(buffer, itemSize * count);
  }
  size_t readUpload(char* buffer, size_t room) {
    // Never reads past the size announced at the start, so bytes added to the file meanwhile are
    // not sent. Returning 0 tells libcurl the body is complete.
    size_t wanted = static_cast<size_t>(std::min<curl_off_t>(room, uploadLeft_));
    if (wanted == 0) return 0;
    ssize_t got;
    do {
      got = ::read(uploadFd_, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      uploadLeft_ -= got;
      return static_cast<size_t>(got);
    }
    // Bytes are still owed here, so end of file means the file shrank. Aborting is needed because
    // the announced length can no longer be met.
    ownFailure_ = got == 0
                      ? makeCloudError(kAssetFileModified,
                                       "The file being uploaded got shorter while it was sent")
                      : systemError(kInternalError, "The file being uploaded could not be read");
    return CURL_READFUNC_ABORT;
  }

  const CurlSettings& settings_;
  const std::string noProxy_ = hostsWithoutProxy();
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::vector<std::string> wanted_;
  WritableFile* file_ = nullptr;
  int uploadFd_ = -1;
  curl_off_t uploadLeft_ = 0;
  // Set by a callback just before it stops the transfer.
  std::optional<Error> ownFailure_;
  HttpAnswer answer_;
};

}  // namespace

// The share handle and a lock for each kind of data it shares.
struct CurlHttpClient::Shared {
  Shared() {
    initializeCurlOnce();
    share = curl_share_init();
    // With a null share, transfers still run, each with caches of its own.
    if (!share) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    // The callbacks get this address back, so a Shared must stay where it was built; the client
    // holds it by unique_ptr.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Runs before the locks are destroyed, as cleanup may still call them. No transfer may be using
  // the share by then.
  ~Shared() {
    if (share) curl_share_cleanup(share);
  }

  // The library pairs each lock with an unlock in calls of its own, which the
  // analysis cannot follow.
  static void lock(CURL*, curl_lock_data data, curl_lock_access,
                   void* self) NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) NO_THREAD_SAFETY_ANALYSIS {
    static_cast<Shared*>(self)->locks[data].unlock();
  }

  CURLSH* share = nullptr;
  // Indexed by curl_lock_data, so threads using different kinds of data do not wait for each
  // other.
  std::array<Mutex, CURL_LOCK_DATA_LAST> locks;
};

CurlHttpClient::CurlHttpClient(CurlSettings settings)
    : settings_(settings), shared_(std::make_unique<Shared>()) {}

// Defined here because unique_ptr needs the complete Shared to delete it.
CurlHttpClient::~CurlHttpClient() = default;

HttpAnswer CurlHttpClient::send(HttpMethod method, const std::string& url,
                                const std::string& jsonBody,
                                const std::vector<std::string>& wantedHeaders) {
  if (auto refused = refusal(url)) return *refused;
  Transfer transfer(settings_, shared_->share);
  transfer.wantHeaders(wantedHeaders);
  // For a GET, jsonBody is ignored.
  if (method == HttpMethod::kPost) transfer.postJson(jsonBody);
  return transfer.run(url);
}

HttpAnswer CurlHttpClient::upload(const std::string& url, const std::string& path) {
  if (auto refused = refusal(url)) return *refused;
  std::unique_ptr<ReadableFile> file =
      systemFileSystem().openForReading(path, Links::kFollow, Waits::kForWriter);
  if (!file)
    return failedAnswer(systemError(kAssetFileNotFound, "The file to upload cannot be opened"));
  if (!file->status().regular)
    return failedAnswer(makeCloudError(kAssetFileNotFound, "The file to upload is not a file"));
  Transfer transfer(settings_, shared_->share);
  // The size is the one seen at opening. `file` is declared before `transfer`, so the descriptor
  // outlives it.
  transfer.postFile(file->descriptor(), static_cast<curl_off_t>(file->status().size));
  return transfer.run(url);
}

HttpAnswer CurlHttpClient::download(const std::string& url, const std::string& path) {
  if (auto refused = refusal(url)) return *refused;
  FileSystem& files = systemFileSystem();
  std::unique_ptr<WritableFile> file = files.createNew(path);
  // Returns before the cleanup below, so a file already at `path` is not removed.
  if (!file)
    return failedAnswer(systemError(kInternalError, "The file to download into cannot be made"));
  HttpAnswer answer;
  {
    Transfer transfer(settings_, shared_->share);
    transfer.bodyInto(*file);
    answer = transfer.run(url);
  }
  bool whole = !answer.failure && isSuccess(answer.status);
  // A 2xx answer counts only once its bytes are synced and the file closed; a failure in either
  // turns it into a failed download. A 2xx answer with no body leaves an empty file.
  if (whole && !(file->sync() && file->close())) {
    answer.failure = systemError(kInternalError, "The downloaded file could not be saved");
    whole = false;
  }
  if (!whole) {
    // Closes the file before its name is removed.
    file.reset();
    files.remove(path);
  }
  return answer;
}

}  // namespace ck::cloud::web
