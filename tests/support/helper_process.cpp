/*
 * Forks a child joined to the test by two pipes, then feeds its input and collects its output
 * under deadlines. Bytes read gather in pending_, from which readLine cuts lines and finish takes
 * whatever is left. Output is read only inside the calls that ask for it, so a child can fill its
 * pipe while the test does something else. reap sets pid_ to -1 once the child is collected, which
 * tells the destructor that no process is left to end.
 */
#include "support/helper_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "support/json_line.h"

namespace ck::testing {

Program::Program(Executable executable)
    : path(executable == Executable::kHelper ? CK_HELPER_PATH : CK_SERVER_PATH) {}

Program::Program(std::string programPath, std::string directory)
    : path(std::move(programPath)), workingDirectory(std::move(directory)) {}

HelperProcess::HelperProcess(std::vector<std::string> args,
                             std::map<std::string, std::optional<std::string>> env,
                             OutputPipe output, Program program) {
  int inPipe[2], outPipe[2];
  // With O_CLOEXEC the child keeps only the copies dup2 puts on 0 and 1. Otherwise it would
  // inherit the write end of its own input and see no end of file after closeInput.
  if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  if (output.capacity > 0 && ::fcntl(outPipe[1], F_SETPIPE_SZ, output.capacity) < 0)
    throw std::runtime_error("F_SETPIPE_SZ failed");
  // The flag belongs to the write end's open file, which the child shares.
  if (output.nonBlocking && ::fcntl(outPipe[1], F_SETFL, O_NONBLOCK) != 0)
    throw std::runtime_error("O_NONBLOCK failed");
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = ::fork();
  if (pid_ == 0) {
    // The helper starts with default signal handling, as hosts start it.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    if (output.errorClosed) ::close(2);
    if (!output.errorFile.empty()) {
      // Status 126 tells a failed redirection apart from the 127 of a failed chdir or exec.
      int err = ::open(output.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // The directory changes before execv, so a relative program path is resolved from the new one.
    if (!program.workingDirectory.empty() && ::chdir(program.workingDirectory.c_str()) != 0)
      ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(program.path.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
}

HelperProcess::~HelperProcess() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    int status;
    // A result of 0 means the child still runs; the blocking wait after the kill keeps it from
    // staying a zombie.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
}

// Loops because a pipe may take only part of the bytes. When the child no longer reads, the write
// fails with EPIPE, SIGPIPE being ignored, and the rest is dropped without a report.
void HelperProcess::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void HelperProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void HelperProcess::closeOutput() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
  // Keeps fillOutput off the closed descriptor; lines already in pending_ can still be read.
  outputEnded_ = true;
}

// Returns true only when bytes were added. False covers both a timeout and the end of output, and
// outputEnded_ tells which.
bool HelperProcess::fillOutput(std::chrono::milliseconds timeout) {
  if (outputEnded_) return false;
  pollfd p{out_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  size_t used = pending_.size();
  // Reads straight into the buffer's tail, then trims it: with 10 bytes held and 5 read, the size
  // goes from 10 to 1048586 to 15.
  pending_.resize(used + (1 << 20));
  ssize_t n = ::read(out_, pending_.data() + used, 1 << 20);
  pending_.resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
  if (n <= 0) {
    outputEnded_ = true;
    return false;
  }
  return true;
}

std::optional<std::string> HelperProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t scanned = 0;  // bytes of pending_ known to hold no line feed
  for (;;) {
    auto nl = pending_.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    scanned = pending_.size();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A partial line stays in pending_, where a later readLine or finish finds it.
    if (left.count() <= 0 || !fillOutput(left)) return std::nullopt;
  }
}

// The timeout applies to each line, not to the whole: three lines at 10 s each may take nearly 30
// s.
std::vector<std::string> HelperProcess::readLines(size_t n, std::chrono::milliseconds timeout) {
  std::vector<std::string> lines;
  while (lines.size() < n) {
    auto line = readLine(timeout);
    if (!line) {
      ADD_FAILURE() << "expected " << n << " lines, got " << lines.size();
      break;
    }
    lines.push_back(*line);
  }
  return lines;
}

int HelperProcess::finish(std::string* rest, std::chrono::milliseconds timeout) {
  closeInput();
  // One deadline covers both draining and reaping: if output ends after 4 s of 10, reap has 6 s
  // left. Draining comes first because a child blocked on a full pipe would not exit.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!outputEnded_ && std::chrono::steady_clock::now() < deadline)
    fillOutput(std::chrono::milliseconds(50));
  if (rest) *rest = pending_;
  pending_.clear();
  return reap(deadline);
}

int HelperProcess::waitForEnd(std::chrono::milliseconds timeout) {
  return reap(std::chrono::steady_clock::now() + timeout);
}

// Polls, as waitpid has no timeout of its own. An exit status of 3 gives 3, and SIGKILL, signal 9,
// gives 137. On -1 pid_ stays set, so the destructor still ends the child.
int HelperProcess::reap(std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    ::usleep(10000);
  }
  return -1;
}

Map nextReply(HelperProcess& helper, std::chrono::milliseconds timeout) {
  auto line = helper.readLine(timeout);
  if (!line) return Map{{"missing", true}};
  return parseLine(*line).value_or(Map{{"unparsable", true}});
}

}  // namespace ck::testing
