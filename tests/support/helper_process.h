// Runs the built helper as a child with pipes, as a host would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace ck::testing {

// How the pipe on the helper's standard output is set up.
struct OutputPipe {
  bool nonBlocking = false;  // as some parents hand it down
  int capacity = 0;          // bytes the pipe holds; 0 leaves the system's default
  // Where the child's standard error goes (a new file, 0600); empty: the test's own.
  std::string errorFile = {};
  // The child starts with standard error closed, as some parents leave it.
  bool errorClosed = false;
};

// Which built executable runs.
enum class Executable { kHelper, kLocalCloudServer };

// The program a HelperProcess runs: a built one, or any other by its path
// (an installed copy), started in a working directory of its own when given.
struct Program {
  Program(Executable executable = Executable::kHelper);  // implicit: a built one names itself
  explicit Program(std::string programPath, std::string directory = "");

  std::string path;
  std::string workingDirectory;  // empty: the test's own
};

class HelperProcess {
 public:
  // `env` entries are added to (or, with nullopt, removed from) the test's environment.
  HelperProcess(std::vector<std::string> args,
                std::map<std::string, std::optional<std::string>> env = {}, OutputPipe output = {},
                Program program = Executable::kHelper);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  void write(const std::string& bytes);
  void closeInput();
  // Stops reading, as a host that has gone away would.
  void closeOutput();
  // Reads one output line (without its LF); nothing on timeout or end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads `n` lines, failing the test when fewer arrive.
  std::vector<std::string> readLines(size_t n,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Closes input, reads everything until the process ends, returns its exit status:
  // 128 + the signal's number when a signal ended it (a sanitizer's abort is not
  // the test's own SIGKILL), -1 when it did not end in time.
  int finish(std::string* rest = nullptr,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the process to end without reading any of its output or
  // closing its input; the exit status as finish() gives it.
  int waitForEnd(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  bool fillOutput(std::chrono::milliseconds timeout);
  int reap(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  bool outputEnded_ = false;
};

// The helper's next output line as a message: {"missing":true} when none came
// in time, {"unparsable":true} when it is not a JSON object.
Map nextReply(HelperProcess& helper, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace ck::testing
