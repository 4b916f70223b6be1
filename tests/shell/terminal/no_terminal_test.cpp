// The built program where there is no terminal to show the screen on (no
// controlling terminal, as from cron or a service; or a TERM that cannot be
// used): it ends with runtime error 162 before the viewer draws anything, so
// standard output holds only what came before and the report. Runs that end
// before a file matches need no terminal and end as they always do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "support/banner_text.h"
#include "support/detached_run.h"
#include "support/pty_harness.h"

namespace {

using detachedrun::Outcome;

// The program alone with `arguments`, without a terminal.
Outcome RunWithoutTerminal(const std::string& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {SKIMLORE_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return detachedrun::RunWithoutTerminal(directory, words);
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
    int exitCode;
  };
  const std::string missing = directory + "/missing.txt";
  const std::vector<Case> cases = {
      {{}, "\n" + harness::BannerText() + "\n\nAt least one filename must be specified!\n", 1},
      {{missing}, harness::BannerText() + "\n\nFile not found! - " + Upper(missing) + "\n", 2},
      {{directory + "/nodir/*.txt"},
       harness::BannerText() + "\n\nPath not found! - " + Upper(directory) + "/NODIR/*.TXT\n",
       3},
  };
  for (const Case& run : cases) {
    Outcome outcome = RunWithoutTerminal(directory, run.arguments);
    EXPECT_EQ(outcome.exitCode, run.exitCode) << run.out;
    EXPECT_EQ(outcome.out, run.out);
    EXPECT_NE(outcome.err, "") << "the refusal is said on standard error";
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
