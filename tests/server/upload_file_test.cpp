// The file an upload streams into, on a disk that fails one call: the upload
// is refused and no file of it is left, whichever call failed.
#include "server/upload_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck::server {
namespace {

using ck::testing::FaultyFileSystem;
using ck::testing::FileFault;
using ck::testing::TempDir;

// The expected checksum and size cover the parts joined in order, "abc", so 1 + 0 + 2 = 3 bytes.
// The empty append in the middle must report success and change neither.
TEST(UploadFile, KeepsTheBytesWithTheirChecksumInParts) {
  TempDir dir;
  UploadFile file(systemFileSystem(), dir.path(), dir.file("a.upload"));
  EXPECT_TRUE(file.append("a"));
  EXPECT_TRUE(file.append(""));
  EXPECT_TRUE(file.append("bc"));
  std::optional<UploadedAsset> asset = file.keep();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->size, 3);
  EXPECT_EQ(asset->fileChecksum, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_TRUE(std::filesystem::exists(asset->path));
}

TEST(UploadFile, AFailingCallRefusesTheUploadAndLeavesNothing) {
  const FileFault faults[] = {
      {FileCall::kCreate, ENOSPC},
      {FileCall::kWrite, ENOSPC, "", 2},
      {FileCall::kClose, EIO},
  };
  // A fresh directory and file system for each fault keep the count of failed calls and the
  // emptiness check about that fault alone.
  for (const FileFault& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.call));
    TempDir dir;
    FaultyFileSystem files;
    files.inject(fault);
    // Declared outside the try block so that it stays empty if anything in there throws, and can
    // still be checked once the UploadFile is gone.
    std::optional<UploadedAsset> asset;
    try {
      UploadFile file(files, dir.path(), dir.file("a.upload"));
      // A refusal may show as a false append, an empty keep or a system_error carrying the
      // injected errno; each way leads to the same checks below. The && stops at the first false
      // append.
      bool written = file.append("first") && file.append("second");
      if (written) asset = file.keep();
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), fault.error);
    }
    // Proves the planned fault was really hit; without it, a call that never ran could pass
    // unnoticed.
    EXPECT_EQ(files.failed(), 1);
    EXPECT_FALSE(asset);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// The upload directory, removed while the server runs, is made again.
TEST(UploadFile, MakesAMissingDirectoryAgainUnlessThatFails) {
  TempDir dir;
  std::string uploads = dir.file("uploads");
  {
    UploadFile file(systemFileSystem(), uploads, uploads + "/a.upload");
    EXPECT_TRUE(file.keep());
  }
  // Compared for equality, so a permission bit for group or others would fail as well.
  EXPECT_EQ(std::filesystem::status(uploads).permissions(), std::filesystem::perms::owner_all);

  FaultyFileSystem files;
  files.inject({FileCall::kMakeDirectory, EACCES});
  EXPECT_THROW(UploadFile(files, dir.file("gone"), dir.file("gone/a.upload")), std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

}  // namespace
}  // namespace ck::server
