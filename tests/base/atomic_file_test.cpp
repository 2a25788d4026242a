// Replacing a whole file when one call of the way there fails: the old file
// stays as it was, the failure is reported, and no temporary file is left.
#include "base/atomic_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// Left to the system, the new file swaps places with the old one, which is
// then removed; where no swap can be made, or the old one cannot be removed,
// it is renamed as usual.
TEST(AtomicFile, LeftToTheSystemSwapsWithTheOldFile) {
  struct Case {
    const char* what;
    bool oldFileExists;
    std::optional<FileFault> fault;
    int renames;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"an old file", true, std::nullopt, 0, {"t.bin"}},
      {"no old file", false, std::nullopt, 1, {"t.bin"}},
      {"no swap possible", true, FileFault{FileCall::kExchange, EINVAL}, 1, {"t.bin"}},
      {"the old file not removed", true, FileFault{FileCall::kRemove, EIO, "", 1}, 1, {"t.bin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string path = dir.file("t.bin");
    if (c.oldFileExists) {
      ASSERT_TRUE(replaceFileAtomically(systemFileSystem(), path, "old"));
    }
    FaultyFileSystem files;
    if (c.fault) files.inject(*c.fault);
    ASSERT_TRUE(replaceFileAtomically(files, path, "new", Durability::kLeftToTheSystem));
    EXPECT_EQ(contentsOf(path), "new");
    EXPECT_EQ(files.calls(FileCall::kRename), c.renames);
    EXPECT_EQ(namesIn(dir.path()), c.names);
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
