// The stored change token: what counts as no token, and a replacement that a
// reader never sees half done.
#include "core/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/token_archive.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using cloud::ServerChangeToken;
using testing::TempDir;

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string archiveWithKey(const std::string& key, const std::string& value) {
  std::string out = "CKTOKEN\x01";
  auto u32 = [&](uint32_t n) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  };
  u32(1);
  u32(static_cast<uint32_t>(key.size()));
  out += key;
  u32(static_cast<uint32_t>(value.size()));
  out += value;
  return out;
}

struct NoTokenRow {
  std::string label;
  std::optional<std::string> fileBytes;  // nothing: no file at all
};

class UnusableTokenFile : public ::testing::TestWithParam<NoTokenRow> {};

TEST_P(UnusableTokenFile, CountsAsNoToken) {
  TempDir dir;
  std::string path = dir.file("change-token-c_z.bin");
  if (GetParam().fileBytes) writeFile(path, *GetParam().fileBytes);
  EXPECT_FALSE(readStoredToken(path).has_value());
}

std::string validArchive() { return encodeTokenArchive(ServerChangeToken{"abc"}); }

INSTANTIATE_TEST_SUITE_P(
    Rows, UnusableTokenFile,
    ::testing::Values(NoTokenRow{"absent", std::nullopt}, NoTokenRow{"zero_bytes", std::string()},
                      NoTokenRow{"garbage", std::string("not a token file at all")},
                      NoTokenRow{"wrong_key", archiveWithKey("tokens", "abc")},
                      NoTokenRow{"other_version", "CKTOKEN\x02" + validArchive().substr(8)},
                      NoTokenRow{"truncated", validArchive().substr(0, validArchive().size() - 1)},
                      NoTokenRow{"trailing_bytes", validArchive() + "x"},
                      NoTokenRow{"length_past_the_end",
                                 archiveWithKey("token", "abc").substr(0, 20)}),
    [](const auto& row) { return row.param.label; });

TEST(TokenStore, ReadsBackWhatItStored) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  // Opaque bytes, NUL and high bytes included.
  ServerChangeToken token{std::string("\0\xFF token \x80", 10)};
  storeToken(path, token);
  EXPECT_EQ(readStoredToken(path), token);
  // The layout the archive documents decodes to the same token.
  EXPECT_EQ(decodeTokenArchive(archiveWithKey("token", token.bytes)), token);
}

TEST(TokenStore, ReplacesTheOldTokenAndLeavesNothingBeside) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  storeToken(path, ServerChangeToken{"first"});
  storeToken(path, ServerChangeToken{"second"});
  EXPECT_EQ(readStoredToken(path), ServerChangeToken{"second"});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"t.bin"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A reader running beside the writer sees one complete token or the other,
// never a short or mixed file (which would read as no token).
TEST(TokenStore, AReaderNeverSeesAPartialReplacement) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  const ServerChangeToken small{"s"};
  // As large as a token file may be, so that a write takes many pieces.
  const ServerChangeToken large{std::string(kMaxTokenFileBytes - 64, 'L')};
  storeToken(path, small);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      auto token = readStoredToken(path);
      if (token != small && token != large) ++bad;
    }
  });
  for (int i = 0; i < 200; ++i) storeToken(path, i % 2 ? small : large);
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

// A store that fails on the way (the disk full while writing, the rename
// refused) is silent: the token read afterwards is the old one, or none, and
// no temporary file is left beside it.
TEST(TokenStore, AFailedStoreKeepsWhatWasThereAndLeavesNothingBeside) {
  const testing::FileFault faults[] = {
      {FileCall::kCreate, ENOSPC}, {FileCall::kWrite, ENOSPC}, {FileCall::kRename, EIO}};
  for (const auto& fault : faults) {
    SCOPED_TRACE(static_cast<int>(fault.call));
    for (bool hadToken : {false, true}) {
      TempDir dir;
      std::string path = dir.file("t.bin");
      if (hadToken) storeToken(path, ServerChangeToken{"old"});
      testing::FaultyFileSystem files;
      files.inject(fault);
      storeToken(path, ServerChangeToken{"new"}, files);
      EXPECT_EQ(files.failed(), 1);
      EXPECT_EQ(readStoredToken(path),
                hadToken ? std::optional(ServerChangeToken{"old"}) : std::nullopt);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()),
                hadToken ? 1 : 0);
    }
  }
}

// Reading stops at the size bound: a file one byte longer is not a token.
TEST(TokenStore, ReadsUpToTheSizeBound) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  std::string largest = encodeTokenArchive(ServerChangeToken{""});
  largest =
      encodeTokenArchive(ServerChangeToken{std::string(kMaxTokenFileBytes - largest.size(), 'x')});
  ASSERT_EQ(largest.size(), kMaxTokenFileBytes);
  writeFile(path, largest);
  EXPECT_TRUE(readStoredToken(path).has_value());
  writeFile(path, encodeTokenArchive(ServerChangeToken{std::string(kMaxTokenFileBytes, 'x')}));
  EXPECT_FALSE(readStoredToken(path).has_value());
}

// A path holding a NUL is refused whole: cut at the NUL it would name the
// file "victim", which must be neither read, replaced nor removed.
TEST(TokenStore, APathWithANulNamesNoFile) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  storeToken(victim, ServerChangeToken{"victim"});
  for (const std::string& path :
       {victim + std::string(1, '\0'), victim + std::string("\0/t.bin", 7)}) {
    EXPECT_FALSE(readStoredToken(path).has_value());
    storeToken(path, ServerChangeToken{"other"});
    removeStoredToken(path);
    EXPECT_EQ(readStoredToken(victim), ServerChangeToken{"victim"});
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// The final name may already be as long as a name can be: the temporary
// file beside it must not be longer.
TEST(TokenStore, StoresUnderTheLongestFileName) {
  TempDir dir;
  std::string path = dir.file(std::string(255, 'n'));
  storeToken(path, ServerChangeToken{"x"});
  EXPECT_EQ(readStoredToken(path), ServerChangeToken{"x"});
}

TEST(TokenStore, RemovingIsSilent) {
  TempDir dir;
  std::string path = dir.file("t.bin");
  removeStoredToken(path);  // no file: nothing happens
  storeToken(path, ServerChangeToken{"x"});
  removeStoredToken(path);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace ck
