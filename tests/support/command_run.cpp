/*
 * Spawns a child whose output goes to files in a temporary directory, waits for it to end, then
 * reads the files back, so a child that prints a lot never stalls on a full pipe.
 */
#include "support/command_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support/file_contents.h"
#include "support/temp_dir.h"

extern char** environ;

namespace ck::testing {

CommandRun runCommand(const std::vector<std::string>& argv) {
  TempDir dir;
  const std::string outPath = dir.file("out"), errPath = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn; the closing nullptr marks
  // the end of the list.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  CommandRun result;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int wait = 0;
  if (::waitpid(pid, &wait, 0) == pid && WIFEXITED(wait)) result.status = WEXITSTATUS(wait);
  result.out = contentsOf(outPath);
  result.err = contentsOf(errPath);
  return result;
}

}  // namespace ck::testing
