// Replacing a whole file when one call of the way there fails: the old file
// stays as it was, the failure is reported, and no temporary file is left.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using testing::FaultyFileSystem;
using testing::FileFault;

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> namesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

TEST(AtomicFile, AFailingCallKeepsTheOldFileAndLeavesNoTemporaryOne) {
  const FileFault faults[] = {
      {FileCall::kCreate, ENOSPC}, {FileCall::kWrite, ENOSPC}, {FileCall::kWrite, EIO},
      {FileCall::kSync, EIO},      {FileCall::kClose, EIO},    {FileCall::kRename, EIO},
  };
  for (const FileFault& fault : faults) {
    SCOPED_TRACE(::testing::Message()
                 << "call " << static_cast<int>(fault.call) << ": " << std::strerror(fault.error));
    testing::TempDir dir;
    std::string path = dir.file("t.bin");
    ASSERT_TRUE(replaceFileAtomically(systemFileSystem(), path, "old"));
    FaultyFileSystem files;
    files.inject(fault);
    EXPECT_FALSE(replaceFileAtomically(files, path, "new content"));
    EXPECT_EQ(files.failed(), 1);
    EXPECT_EQ(contentsOf(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t.bin"});
  }
}

// The content is on the disk before the new name points at it, unless the
// caller leaves that to the system.
TEST(AtomicFile, SyncsBeforeTheRenameWhenAsked) {
  for (auto [durability, syncs] :
       {std::pair{Durability::kSyncedBeforeClose, 1}, std::pair{Durability::kLeftToTheSystem, 0}}) {
    testing::TempDir dir;
    FaultyFileSystem files;
    ASSERT_TRUE(replaceFileAtomically(files, dir.file("t.bin"), "content", durability));
    EXPECT_EQ(files.calls(FileCall::kSync), syncs);
    EXPECT_EQ(files.calls(FileCall::kRename), 1);
    EXPECT_EQ(contentsOf(dir.file("t.bin")), "content");
  }
}

// A temporary name someone else's file already has is passed over, never
// written through or removed.
TEST(AtomicFile, ATakenTemporaryNameIsPassedOver) {
  testing::TempDir dir;
  FaultyFileSystem files;
  files.inject({FileCall::kCreate, EEXIST, "/.tmp-", 1});
  ASSERT_TRUE(replaceFileAtomically(files, dir.file("t.bin"), "content"));
  EXPECT_EQ(files.calls(FileCall::kCreate), 2);
  EXPECT_EQ(files.calls(FileCall::kRemove), 0);
  EXPECT_EQ(contentsOf(dir.file("t.bin")), "content");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t.bin"});
}

}  // namespace
}  // namespace ck
