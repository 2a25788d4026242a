// The web auth token file: one file per container and environment, written
// whole or not at all, readable by its owner only, and anything at its path
// that is not a one-line regular file of ours read as no token.
#include "cloud/web/auth_token_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace ck::cloud::web {
namespace {

using testing::contentsOf;
using testing::FaultyFileSystem;
using testing::FileFault;
using testing::namesIn;
using testing::TempDir;
using testing::writeFile;

TEST(AuthTokenFileName, OneFilePerContainerAndEnvironment) {
  EXPECT_EQ(authTokenFileName("iCloud.app.x", "production"),
            "web-auth-token-iCloud.app.x_production.txt");
  EXPECT_EQ(authTokenFileName("iCloud.app.x", "development"),
            "web-auth-token-iCloud.app.x_development.txt");
  // The slash and the colon each become an underscore while the dots stay, so "../a:b" turns into
  // ".._a_b" and the name cannot step out of the state directory.
  EXPECT_EQ(authTokenFileName("../a:b", "production"), "web-auth-token-.._a_b_production.txt");
  // The identifier is 309 characters long. The expected name keeps its first 171 (with "+" turned
  // into "_"), drops the environment and adds a dash and 64 hex digits: 15 + 171 + 1 + 64 + 4
  // makes 255 bytes, the usual limit for one file name on Linux.
  std::string longName = authTokenFileName("iCloud.x+" + std::string(300, 'z'), "production");
  EXPECT_EQ(longName, "web-auth-token-iCloud.x_" + std::string(162, 'z') +
                          "-b88153556e6790f38f8815d318d25beb3af9a097ad4ace8fdd4acba9a5010750.txt");
  TempDir dir;
  EXPECT_EQ(AuthTokenFile(dir.path(), "c", "production").path(),
            dir.file("web-auth-token-c_production.txt"));
}

TEST(AuthTokenFile, KeepsReplacesAndForgetsTheToken) {
  TempDir dir;
  AuthTokenFile file(dir.path(), "iCloud.app.x", "production");
  EXPECT_FALSE(file.current());
  ASSERT_TRUE(file.replace("first+token/=="));
  EXPECT_EQ(file.current(), "first+token/==");
  EXPECT_EQ(contentsOf(file.path()), "first+token/==\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so the mode must be exactly
  // 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  ASSERT_TRUE(file.replace("second"));
  EXPECT_EQ(file.current(), "second");
  // Another environment is another sign-in.
  EXPECT_FALSE(AuthTokenFile(dir.path(), "iCloud.app.x", "development").current());

  EXPECT_TRUE(file.forget());
  EXPECT_FALSE(file.current());
  // An empty directory shows that the two replaces left no helper file behind either.
  EXPECT_TRUE(namesIn(dir.path()).empty());
  // Forgetting when there is no file still counts as success, so callers need not check first.
  EXPECT_TRUE(file.forget());
}

TEST(AuthTokenFile, ReadsOnlyOneLineOfTokenText) {
  struct ReadRow {
    std::string bytes;
    std::optional<std::string> token;
  };
  // One line ending, "\n" or "\r\n", is stripped; a second one, or any control character left in
  // the text, voids the whole file. The row with a NUL gives its length because a plain literal
  // would end at "a". The last three rows pin the size limit: a token of kMaxAuthTokenFileBytes -
  // 1 plus its newline just fits, while one byte more of token is refused even without a newline.
  const ReadRow rows[] = {
      {"abc", "abc"},
      {"abc\n", "abc"},
      {"abc\r\n", "abc"},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"abc\n\n", std::nullopt},
      {"a\nb\n", std::nullopt},
      {"a\tb", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\x7f", std::nullopt},
      {std::string(kMaxAuthTokenFileBytes - 1, 't') + "\n",
       std::string(kMaxAuthTokenFileBytes - 1, 't')},
      {std::string(kMaxAuthTokenFileBytes, 't'), std::nullopt},
      {std::string(kMaxAuthTokenFileBytes, 't') + "\n", std::nullopt},
  };
  TempDir dir;
  AuthTokenFile file(dir.path(), "c", "production");
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.bytes.size() << " bytes: " << row.bytes.substr(0, 8));
    writeFile(file.path(), row.bytes);
    EXPECT_EQ(file.current(), row.token);
  }
}

TEST(AuthTokenFile, RefusesToKeepWhatCouldNotBeReadBack) {
  // Each of these would break the round trip. "ab\r" would be stored as "ab\r\n" and come back as
  // "ab", and the longest one leaves no room for the newline that replace adds.
  const std::string refused[] = {"", "a\nb", "ab\r", "a\x01",
                                 std::string(kMaxAuthTokenFileBytes, 't')};
  TempDir dir;
  AuthTokenFile file(dir.path(), "c", "production");
  ASSERT_TRUE(file.replace("kept"));
  for (const std::string& token : refused) {
    // Only the size is traced, since the tokens hold control characters or are very long.
    SCOPED_TRACE(token.size());
    EXPECT_FALSE(file.replace(token));
    EXPECT_EQ(file.current(), "kept");
  }
}

TEST(AuthTokenFile, AFailingWriteKeepsTheOldToken) {
  // The new file takes the old one's place by a swap or, failing that, a rename.
  const std::vector<FileFault> cases[] = {
      {{FileCall::kCreate, ENOSPC}},
      {{FileCall::kWrite, ENOSPC}},
      {{FileCall::kClose, EIO}},
      {{FileCall::kExchange, EIO}, {FileCall::kRename, EIO}},
  };
  for (const std::vector<FileFault>& faults : cases) {
    SCOPED_TRACE(::testing::Message() << "first failing call " << static_cast<int>(faults[0].call)
                                      << ": " << std::strerror(faults[0].error));
    TempDir dir;
    // Stored through the ordinary file system, so the faults below can only hit the second write.
    ASSERT_TRUE(AuthTokenFile(dir.path(), "c", "production").replace("old"));
    FaultyFileSystem files;
    for (const FileFault& fault : faults) files.inject(fault);
    AuthTokenFile file(dir.path(), "c", "production", files);
    EXPECT_FALSE(file.replace("new"));
    // Every injected fault must really have been hit. In the last case that means the exchange
    // failed and the rename was then tried as well.
    EXPECT_EQ(files.failed(), static_cast<int>(faults.size()));
    EXPECT_EQ(file.current(), "old");
    // The half-made new file must be gone too, leaving just the old token's file.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"web-auth-token-c_production.txt"});
  }
}

TEST(AuthTokenFile, AFailingRemoveIsReported) {
  TempDir dir;
  FaultyFileSystem files;
  files.inject({FileCall::kRemove, EIO});
  AuthTokenFile file(dir.path(), "c", "production", files);
  // Storing has to succeed with the remove fault already in place, which leaves it for forget to
  // meet.
  ASSERT_TRUE(file.replace("kept"));
  EXPECT_FALSE(file.forget());
  EXPECT_EQ(file.current(), "kept");
}

// A token that cannot be read counts as none, and a turn whose lock cannot be
// taken is no turn; neither touches the file, which reads as before next time.
TEST(AuthTokenFile, AFailingReadOrLockLeavesTheTokenAsItWas) {
  TempDir dir;
  ASSERT_TRUE(AuthTokenFile(dir.path(), "c", "production").replace("kept"));
  {
    FaultyFileSystem files;
    files.inject({FileCall::kOpenForReading, EIO, ".txt"});
    AuthTokenFile file(dir.path(), "c", "production", files);
    EXPECT_EQ(file.current(), std::nullopt);
    // Shows that the missing token came from the failed open and not from a missing file.
    EXPECT_EQ(files.failed(), 1);
  }
  {
    FaultyFileSystem files;
    files.inject({FileCall::kLock, ENOLCK, ".lock"});
    AuthTokenFile file(dir.path(), "c", "production", files);
    EXPECT_EQ(file.takeTurn(), nullptr);
    EXPECT_EQ(files.failed(), 1);
    // Replacing does not depend on holding a turn, so it works even though the lock was refused.
    EXPECT_TRUE(file.replace("newer"));
  }
  EXPECT_EQ(AuthTokenFile(dir.path(), "c", "production").current(), "newer");
}

// What may sit at the path besides our file. A link is not followed even to
// a good token: it could hand some other file's bytes to the network.
struct OddPath {
  std::string label;
  // A plain function pointer is enough because none of the lambdas capture; what they need comes
  // in as the two paths.
  void (*make)(const std::string& path, const std::string& elsewhere);
};

std::vector<OddPath> oddPaths() {
  return {
      {"directory",
       [](const std::string& p, const std::string&) { std::filesystem::create_directories(p); }},
      {"fifo", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); }},
      {"symlink to a token elsewhere",
       [](const std::string& p, const std::string& elsewhere) {
         // The target is a well-formed token file, so only the link itself can be the reason for
         // reading no token.
         writeFile(elsewhere, "someone-else\n");
         std::filesystem::create_symlink(elsewhere, p);
       }},
      {"symlink to /dev/zero",
       [](const std::string& p, const std::string&) {
         // This device never reaches an end of file, so a reader that followed the link and read
         // to the end would not return.
         std::filesystem::create_symlink("/dev/zero", p);
       }},
      {"dangling symlink",
       [](const std::string& p, const std::string& elsewhere) {
         // Nothing is written at the target here, which is what makes the link dangle.
         std::filesystem::create_symlink(elsewhere, p);
       }},
      {"too large",
       [](const std::string& p, const std::string&) {
         writeFile(p, std::string(kMaxAuthTokenFileBytes + 1, 't'));
       }},
  };
}

TEST(AuthTokenFile, AnythingButOurFileIsNoToken) {
  for (const OddPath& odd : oddPaths()) {
    SCOPED_TRACE(odd.label);
    TempDir dir;
    AuthTokenFile file(dir.path(), "c", "production");
    std::string elsewhere = dir.file("elsewhere");
    odd.make(file.path(), elsewhere);
    // For the fifo this also checks that reading returns at all: a plain blocking open for reading
    // would wait for a writer that never comes.
    EXPECT_FALSE(file.current());
  }
}

// A new token goes in place of a link, never through it.
TEST(AuthTokenFile, ReplacesALinkItselfAndLeavesItsTargetAlone) {
  TempDir dir;
  AuthTokenFile file(dir.path(), "c", "production");
  std::string elsewhere = dir.file("elsewhere");
  writeFile(elsewhere, "someone-else\n");
  std::filesystem::create_symlink(elsewhere, file.path());
  ASSERT_TRUE(file.replace("mine"));
  EXPECT_EQ(file.current(), "mine");
  // is_symlink looks at the path itself without following it, so this shows a regular file took
  // the link's place.
  EXPECT_FALSE(std::filesystem::is_symlink(file.path()));
  EXPECT_EQ(contentsOf(elsewhere), "someone-else\n");
  EXPECT_TRUE(file.forget());
  EXPECT_EQ(contentsOf(elsewhere), "someone-else\n");
}

TEST(AuthTokenFile, ADirectoryAtThePathIsNeitherReplacedNorRemoved) {
  TempDir dir;
  AuthTokenFile file(dir.path(), "c", "production");
  std::filesystem::create_directories(file.path());
  EXPECT_FALSE(file.replace("token"));
  EXPECT_FALSE(file.forget());
  EXPECT_TRUE(std::filesystem::is_directory(file.path()));
  // The one name is the directory itself; the refused replace left no new file beside it.
  EXPECT_EQ(namesIn(dir.path()).size(), 1u);
}

TEST(AuthTokenFile, AnUnusableStateDirectoryKeepsNothing) {
  TempDir dir;
  // The second path has a NUL inside, hence the explicit length of 2. Passed on as a C string it
  // would be cut to the existing directory, so it must be refused rather than shortened.
  const std::string stateDirs[] = {dir.file("missing"), dir.path() + std::string("\0x", 2)};
  for (const std::string& stateDir : stateDirs) {
    SCOPED_TRACE(stateDir.size());
    AuthTokenFile file(stateDir, "c", "production");
    EXPECT_FALSE(file.replace("token"));
    EXPECT_FALSE(file.current());
  }
  // Neither the missing directory nor any file was created along the way.
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

}  // namespace
}  // namespace ck::cloud::web
