// Attachments a fetch downloads are claimed like spill files: a helper
// killed while it holds one leaves it to the next helper on the directory,
// which removes it; one that goes on removes its own, claim and all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cloud/web/downloaded_assets.h"
#include "push/spill_registry.h"
#include "push/spill_sweep.h"
#include "support/temp_dir.h"
#include "web_session_fixture.h"

namespace ck::cloud::web::testing {
namespace {

// Downloads write a few bytes to a new file, or fail leaving none.
class FileWritingClient final : public HttpClient {
 public:
  explicit FileWritingClient(bool fail) : fail_(fail) {}

  HttpAnswer send(HttpMethod, const std::string&, const std::string&,
                  const std::vector<std::string>&) override {
    return {};
  }
  HttpAnswer upload(const std::string&, const std::string&) override { return {}; }
  HttpAnswer download(const std::string&, const std::string& path) override {
    if (fail_) return HttpAnswer{makeCloudError(kNetworkUnavailable, "Offline."), 0, {}, ""};
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, "abc", 3) != 3) ADD_FAILURE() << "cannot write " << path;
    ::close(fd);
    return HttpAnswer{std::nullopt, 200, {}, ""};
  }

 private:
  const bool fail_;
};

const Map kAsset{{"downloadURL", "https://h/d/${f}"}};

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

class DownloadClaims : public ::testing::Test {
 protected:
  WebSession session(HttpClient& client) {
    return WebSession({"https://h", "iCloud.test", "development", "k"}, keeper_, client);
  }

  ck::testing::TempDir tmp_;
  MemoryTokenKeeper keeper_;
};

TEST_F(DownloadClaims, AKilledHelpersDownloadGoesWhenTheNextOneSweeps) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies holding the download, as a helper killed mid-pull does: no
    // destructor runs.
    FileWritingClient client(false);
    WebSession s = session(client);
    auto* registry = new SpillRegistry;
    auto* assets = new DownloadedAssets(s, tmp_.path(), registry);
    Result<AssetDownload> read = assets->download(kAsset);
    ::_exit(std::holds_alternative<AssetDownload>(read) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(namesIn(tmp_.path()).size(), 2u) << "the download and its owner file";

  sweepDeadSpillFiles(systemFileSystem(), tmp_.path());
  EXPECT_TRUE(namesIn(tmp_.path()).empty());
}

TEST_F(DownloadClaims, AHelperThatGoesOnRemovesItsDownloadsAndTheirClaims) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failed download" : "download");
    FileWritingClient client(fail);
    WebSession s = session(client);
    SpillRegistry registry;
    {
      DownloadedAssets assets(s, tmp_.path(), &registry);
      Result<AssetDownload> read = assets.download(kAsset);
      if (fail) {
        EXPECT_TRUE(std::holds_alternative<Error>(read));
      } else {
        ASSERT_TRUE(std::holds_alternative<AssetDownload>(read));
        std::optional<std::string> copy = std::get<AssetDownload>(read).localCopy;
        ASSERT_TRUE(copy);
        EXPECT_TRUE(std::filesystem::exists(*copy));
      }
    }
    EXPECT_TRUE(namesIn(tmp_.path()).empty());
  }
}

}  // namespace
}  // namespace ck::cloud::web::testing
