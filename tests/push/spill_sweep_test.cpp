// The start-up sweep of a dead helper's spill files when the file system
// refuses a call: whatever it could not remove stays listed for the next
// sweep, so no note text is left where no sweep will find it.
#include "push/spill_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "base/uuid_text.h"
#include "push_test_support.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace ck {
namespace {

using testing::FaultyFileSystem;
using testing::FileFault;
using testing::filesIn;

TEST(SpillSweep, WhatAFailingCallKeepsTheNextSweepRemoves) {
  const std::string first = "cv-ck-" + newUUIDString() + ".txt";
  const std::string second = ".cv-ck-" + newUUIDString() + ".partial";
  const std::string owner = ".cv-ck-owner-" + newUUIDString();
  struct Case {
    const char* label;
    FileFault fault;
    std::vector<std::string> left;  // sorted
  };
  std::vector<std::string> everything{owner, first, second};
  std::sort(everything.begin(), everything.end());
  const Case cases[] = {
      {"the directory cannot be listed", {FileCall::kListDirectory, EIO}, everything},
      {"the owner file cannot be locked", {FileCall::kLock, ENOLCK, owner}, everything},
      {"a listed file cannot be removed", {FileCall::kRemove, EIO, first}, {owner, first}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir tmp;
    std::ofstream(tmp.file(first)) << "note text";
    std::ofstream(tmp.file(second)) << "note text";
    std::ofstream(tmp.file(owner)) << first << "\n" << second << "\n";

    FaultyFileSystem files;
    files.inject(c.fault);
    sweepDeadSpillFiles(files, tmp.path());
    EXPECT_EQ(files.failed(), 1);
    std::vector<std::string> left = filesIn(tmp.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);

    sweepDeadSpillFiles(systemFileSystem(), tmp.path());
    EXPECT_TRUE(filesIn(tmp.path()).empty());
  }
}

}  // namespace
}  // namespace ck
