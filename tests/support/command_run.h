// Runs a program (a path, or a name found on PATH) to its end, with empty input, and keeps what
// it printed: for tests that drive tools such as cmake, readelf or dpkg-deb.
#pragma once

#include <string>
#include <vector>

namespace ck::testing {

struct CommandRun {
  int status = -1;  // the exit status; -1 when it did not start or a signal ended it
  std::string out;
  std::string err;
};

CommandRun runCommand(const std::vector<std::string>& argv);

}  // namespace ck::testing
