// The program without a terminal: posix_spawn in a new session, its output
// read back from files once it has ended.
#include "detached_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace detachedrun {

Outcome RunWithoutTerminal(const std::string& directory, std::vector<std::string> arguments) {
  std::string outPath = directory + "/stdout";
  std::string errPath = directory + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A usable TERM and locale: the missing terminal is the only thing wrong.
  std::string term = "TERM=xterm-256color";
  std::string locale = "LC_ALL=C.UTF-8";
  char* environment[] = {term.data(), locale.data(), nullptr};
  Outcome outcome;
  pid_t child = -1;
  int spawned = posix_spawn(&child, arguments[0].c_str(), &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return outcome;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.out = harness::ReadFile(outPath);
  outcome.err = harness::ReadFile(errPath);
  return outcome;
}

}  // namespace detachedrun
