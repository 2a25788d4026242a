// The shared uploads folder: a server starting removes what servers no
// longer running left there, and nothing of a server still serving nor any
// file that is not an upload's.
#include "server/upload_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/file_system.h"
#include "base/uuid_text.h"
#include "support/case_name.h"
#include "support/temp_dir.h"

namespace ck::server {
namespace {

using ck::testing::TempDir;

std::set<std::string> namesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.insert(entry.path().filename().string());
  return names;
}

void touch(const std::string& path) { std::ofstream(path) << "bytes"; }

std::string fileNameOf(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// The owner lock file of the server that made the upload at `path`.
std::string ownerFileOf(const std::string& uploadPath) {
  return "owner-" + uploadOwnerOf(fileNameOf(uploadPath)).value_or("?") + ".lock";
}

TEST(UploadDirectory, AStartingServerSweepsOnlyWhatServersThatAreGoneLeft) {
  TempDir dir;
  const std::string uploads = dir.file("uploads");
  FileSystem& files = systemFileSystem();
  // A server still serving, with an upload under way.
  UploadDirectory running(files, uploads);
  const std::string runningUpload = running.newUploadPath();
  touch(runningUpload);

  // A server that was killed: its owner file, no longer locked, and its uploads.
  const std::string dead = newUUIDString();
  touch(uploads + "/owner-" + dead + ".lock");
  touch(uploads + "/" + dead + "-" + newUUIDString() + ".upload");
  touch(uploads + "/" + dead + "-" + newUUIDString() + ".upload");
  // Uploads whose owner file is gone, and one of the layout that named no owner.
  touch(uploads + "/" + newUUIDString() + "-" + newUUIDString() + ".upload");
  touch(uploads + "/" + newUUIDString() + ".upload");
  // Files that are not uploads of any server.
  const std::set<std::string> others = {"notes.txt", "x.upload", "owner-x.lock",
                                        newUUIDString() + "-x.upload"};
  for (const std::string& name : others) touch(uploads + "/" + name);

  std::set<std::string> expected = others;
  expected.insert(fileNameOf(runningUpload));
  expected.insert(ownerFileOf(runningUpload));
  {
    UploadDirectory starting(files, uploads);
    const std::string startingOwnerFile = ownerFileOf(starting.newUploadPath());
    EXPECT_NE(startingOwnerFile, ownerFileOf(runningUpload));
    std::set<std::string> whileBothRun = expected;
    whileBothRun.insert(startingOwnerFile);
    EXPECT_EQ(namesIn(uploads), whileBothRun);
  }
  // A server that ends takes its owner file with it.
  EXPECT_EQ(namesIn(uploads), expected);
}

struct NameCase {
  std::string name;
  std::string fileName;
  std::optional<std::string> owner;
};

class UploadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(UploadName, NamesItsOwnerOnlyInTheFormServersGive) {
  EXPECT_EQ(uploadOwnerOf(GetParam().fileName), GetParam().owner);
}

const std::string kOwner = "0F6C3F9E-5B7A-4C1D-9E2F-3A4B5C6D7E8F";
const std::string kUpload = "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D";

INSTANTIATE_TEST_SUITE_P(Cases, UploadName,
                         ::testing::ValuesIn(std::vector<NameCase>{
                             {"owned", kOwner + "-" + kUpload + ".upload", kOwner},
                             {"earlier layout", kUpload + ".upload", ""},
                             {"no suffix", kOwner + "-" + kUpload, std::nullopt},
                             {"owner not a UUID", "x-" + kUpload + ".upload", std::nullopt},
                             {"upload not a UUID", kOwner + "-x.upload", std::nullopt},
                             {"lower case", "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d.upload",
                              std::nullopt},
                             {"owner file", "owner-" + kOwner + ".lock", std::nullopt},
                         }),
                         ck::testing::CaseName());

}  // namespace
}  // namespace ck::server
