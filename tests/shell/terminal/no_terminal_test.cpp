// The built program where there is no terminal to show the screen on (no
// controlling terminal, as from cron or a service; or a TERM that cannot be
// used): it ends with runtime error 162 before the viewer draws anything, so
// standard output holds only what came before and the report. Runs that end
// before a file matches need no terminal and end as they always do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "support/banner_text.h"
#include "support/pty_harness.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the program in a session of its own (so no controlling terminal), with
// standard input from /dev/null and its output into files.
Outcome RunWithoutTerminal(const std::string& directory, const std::vector<std::string>& arguments) {
  std::string outPath = directory + "/stdout";
  std::string errPath = directory + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<std::string> words = {SKIMLORE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A usable TERM and locale: the missing terminal is the only thing wrong.
  std::string term = "TERM=xterm-256color";
  std::string locale = "LC_ALL=C.UTF-8";
  char* environment[] = {term.data(), locale.data(), nullptr};
  Outcome outcome;
  pid_t child = -1;
  int spawned = posix_spawn(&child, words[0].c_str(), &actions, &attributes, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return outcome;
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.out = harness::ReadFile(outPath);
  outcome.err = harness::ReadFile(errPath);
  return outcome;
}

class NoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = harness::MakeTempDirectory();
    harness::WriteFile(directory + "/long.txt", harness::NumberedLines(200, "Line "));
  }
  void TearDown() override { harness::RemoveTree(directory); }

  std::string Upper(std::string text) const {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
  }

  std::string directory;
};

TEST_F(NoTerminal, AMatchedFileEndsWith162BeforeTheViewerDrawsAnything) {
  // Two matches: the check comes before the first; nothing of either is shown.
  harness::WriteFile(directory + "/second.txt", harness::NumberedLines(5, "Second "));
  Outcome outcome = RunWithoutTerminal(directory, {directory + "/long.txt", directory + "/second.txt"});
  EXPECT_EQ(outcome.exitCode, 162);
  EXPECT_EQ(outcome.out, harness::BannerText() + "\n\nRuntime error 162 at 0000:0000.\n");
  EXPECT_EQ(outcome.err,
            "skimlore: no terminal to show the screen on (/dev/tty: No such device or address)\n");
}

TEST_F(NoTerminal, RunsThatEndBeforeAFileMatchesNeedNoTerminal) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const std::string missing = directory + "/missing.txt";
  const std::vector<Case> cases = {
      {{}, "\n" + harness::BannerText() + "\n\nAt least one filename must be specified!\n"},
      {{missing}, harness::BannerText() + "\n\nFile not found! - " + Upper(missing) + "\n"},
      {{directory + "/nodir/*.txt"},
       harness::BannerText() + "\n\nPath not found! - " + Upper(directory) + "/NODIR/*.TXT\n"},
  };
  for (const Case& run : cases) {
    Outcome outcome = RunWithoutTerminal(directory, run.arguments);
    EXPECT_EQ(outcome.exitCode, 0) << run.out;
    EXPECT_EQ(outcome.out, run.out);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST_F(NoTerminal, ATerminalWithoutAUsableTypeShowsNoViewerRows) {
  for (const char* term : {"TERM=", "TERM=no-such-terminal"}) {
    ptyharness::PtyProcess process;
    ASSERT_TRUE(ptyharness::StartInPty(process, {SKIMLORE_BINARY, directory + "/long.txt"},
                                       {term, "LC_ALL=C.UTF-8"}));
    EXPECT_EQ(ptyharness::WaitForExit(process), 162) << term;
    EXPECT_NE(process.output.find("Runtime error 162 at 0000:0000."), std::string::npos) << process.output;
    EXPECT_EQ(process.output.find("Line 1"), std::string::npos) << term << ": " << process.output;
    EXPECT_EQ(process.output.find("\x1b[?1049h"), std::string::npos) << "the terminal was taken over";
  }
}

}  // namespace
