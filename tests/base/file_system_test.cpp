// The system's side of the file-system seam, where production relies on
// more than the call's name: which files a lock opens, and how it fails;
// what a listing holds; how a path of directories is made.
#include "base/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using testing::TempDir;

FileSystem& files() { return systemFileSystem(); }

mode_t modeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(SystemLock, HoldsOtherProcessesOffUntilReleased) {
  TempDir dir;
  std::string path = dir.file("held.lock");
  auto shared =
      files().lock(path, LockOpening::kOpenOrCreate, LockKind::kShared, LockWait::kUntilFree);
  ASSERT_TRUE(shared);
  EXPECT_TRUE(files().lock(path, LockOpening::kOpenOrCreate, LockKind::kShared, LockWait::kNot));
  errno = 0;
  EXPECT_FALSE(
      files().lock(path, LockOpening::kOpenOrCreate, LockKind::kExclusive, LockWait::kNot));
  EXPECT_EQ(errno, EWOULDBLOCK);
  shared.reset();
  EXPECT_TRUE(files().lock(path, LockOpening::kOpenOrCreate, LockKind::kExclusive, LockWait::kNot));
}

TEST(SystemLock, ALockFileIsMadeOrNarrowedToItsOwnerOnly) {
  TempDir dir;
  ASSERT_TRUE(files().lock(dir.file("new.lock"), LockOpening::kOpenOrCreate, LockKind::kShared,
                           LockWait::kNot));
  EXPECT_EQ(modeOf(dir.file("new.lock")), 0600u);
  std::ofstream(dir.file("old.lock")) << "";
  ::chmod(dir.file("old.lock").c_str(), 0644);
  ASSERT_TRUE(files().lock(dir.file("old.lock"), LockOpening::kOpenOrCreate, LockKind::kShared,
                           LockWait::kNot));
  EXPECT_EQ(modeOf(dir.file("old.lock")), 0600u);
}

TEST(SystemLock, ANewFileIsAppendedToAndNeverTakesAnExistingOne) {
  TempDir dir;
  std::string path = dir.file("owner");
  auto owner = files().lock(path, LockOpening::kCreateNew, LockKind::kExclusive, LockWait::kNot);
  ASSERT_TRUE(owner);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(owner->append("a\n"));
  EXPECT_TRUE(owner->append("b\n"));
  errno = 0;
  EXPECT_FALSE(files().lock(path, LockOpening::kCreateNew, LockKind::kExclusive, LockWait::kNot));
  EXPECT_EQ(errno, EEXIST);
  auto reader = files().lock(path, LockOpening::kExisting, LockKind::kShared, LockWait::kNot);
  EXPECT_FALSE(reader) << "the owner holds it exclusively";
  owner.reset();
  reader = files().lock(path, LockOpening::kExisting, LockKind::kExclusive, LockWait::kNot);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->readUpTo(100), "a\nb\n");
}

// Someone else's file under an owner file's name is never locked or read,
// and nothing there is waited on.
TEST(SystemLock, AnExistingFileMustBeARegularFileItself) {
  struct Case {
    const char* label;
    void (*make)(const std::string& path, const std::string& elsewhere);
    int error;
  };
  const Case cases[] = {
      {"missing", [](const std::string&, const std::string&) {}, ENOENT},
      {"fifo", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); }, EPERM},
      {"directory",
       [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
       EPERM},
      {"symlink to a regular file",
       [](const std::string& p, const std::string& elsewhere) {
         std::ofstream(elsewhere) << "x";
         std::filesystem::create_symlink(elsewhere, p);
       },
       ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.make(dir.file("odd"), dir.file("elsewhere"));
    errno = 0;
    EXPECT_FALSE(files().lock(dir.file("odd"), LockOpening::kExisting, LockKind::kExclusive,
                              LockWait::kNot));
    EXPECT_EQ(errno, c.error);
  }
}

TEST(SystemListDirectory, GivesEveryNameButTheDotsOrNothing) {
  TempDir dir;
  std::ofstream(dir.file("a")) << "";
  std::filesystem::create_directory(dir.file(".b"));
  auto names = files().listDirectory(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".b", "a"}));
  errno = 0;
  EXPECT_FALSE(files().listDirectory(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(CreateDirectories, MakesWhatIsMissingAndReportsWhatStopsIt) {
  TempDir dir;
  EXPECT_EQ(createDirectories(files(), dir.file("a/b/c"), 0700), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
  EXPECT_EQ(modeOf(dir.file("a/b")), 0700u);
  EXPECT_EQ(createDirectories(files(), dir.file("a/b/c/"), 0700), 0) << "already there";

  std::ofstream(dir.file("file")) << "";
  EXPECT_EQ(createDirectories(files(), dir.file("file"), 0700), ENOTDIR);
  EXPECT_EQ(createDirectories(files(), dir.file("file/d"), 0700), ENOTDIR);

  testing::FaultyFileSystem failing;
  failing.inject({FileCall::kMakeDirectory, ENOSPC, "/x/y"});
  EXPECT_EQ(createDirectories(failing, dir.file("x/y/z"), 0700), ENOSPC);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("x")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x/y")));
}

}  // namespace
}  // namespace ck
